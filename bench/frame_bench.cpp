// The conversion of the VGA and VESA picture into the 640x480 RGB565 frame,
// once per frame for each depth, beside SDL's converter on the same pixels:
// SDL_ConvertPixels for direct colour, a blit from a palette surface for
// 8 bits, and a nearest-neighbour scaled blit for the doubled 320x200 modes.
// bench/run-frames prints the ratios.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <random>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/vga/vga.h"
#include "sys/guest_memory.h"

namespace {

// The bits are the significant ones, not the storage: (bits + 7) / 8 gives the bytes of a pixel,
// so 15 takes two bytes just as 16 does.
struct Mode {
    uint16_t number;
    uint32_t width, height, bits;
};

// A benchmark's argument is an index into this table, so a mode added here is measured by both
// benchmarks without further change. Its format must also be known to sdl_format.
constexpr Mode MODES[] = {
    {0x101, 640, 480, 8},  {0x110, 640, 480, 15}, {0x111, 640, 480, 16}, {0x112, 640, 480, 24},
    {0x121, 640, 480, 32}, {0x13, 320, 200, 8},   {0x10E, 320, 200, 16},
};

// BGR24 names the order of the bytes in memory, while RGB888 names a packed 32-bit value; on a
// little-endian machine both therefore have blue in the first byte. The default case serves 32
// bits.
uint32_t sdl_format(uint32_t bits) {
    switch (bits) {
        case 8: return SDL_PIXELFORMAT_INDEX8;
        case 15: return SDL_PIXELFORMAT_RGB555;
        case 16: return SDL_PIXELFORMAT_RGB565;
        case 24: return SDL_PIXELFORMAT_BGR24;
        default: return SDL_PIXELFORMAT_RGB888;
    }
}

// A machine in the mode with random pixels and palette.
struct Machine {
    GuestContext c;
    explicit Machine(const Mode& m) {
        c.mem = reserve_guest_memory();
        c.host.reset(new Host("."));
        // The mode comes first, since the address the pixels are written to is read from the VGA
        // state afterwards.
        set_video_mode(c, m.number);
        // Seeded with the mode's number, so that both converters get the same palette and pixels
        // for a mode, in every run.
        std::mt19937 random(m.number);
        VgaState& v = *c.host->vga;
        // DAC components have six bits, 0 to 63; sdl() relies on this range when it widens them.
        for (auto& e : v.dac) e = {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
        const uint32_t bytes = m.width * m.height * ((m.bits + 7) / 8);
        for (uint32_t i = 0; i < bytes; ++i) c.mem[v.frame_address + i] = uint8_t(random());
    }
    const uint8_t* pixels() const { return c.mem + c.host->vga->frame_address; }
};

// The machine is built before the loop, so filling its memory isn't timed.
void ours(benchmark::State& state) {
    const Mode& m = MODES[state.range(0)];
    Machine machine(m);
    for (auto _ : state) {
        auto frame = frame_to_rgb565(machine.c);
        benchmark::DoNotOptimize(frame->pixels.data());
    }
    state.SetLabel(fmt::format("mode {:x}, {} bits", m.number, m.bits));
    state.SetItemsProcessed(state.iterations());
}

void sdl(benchmark::State& state) {
    const Mode& m = MODES[state.range(0)];
    Machine machine(m);
    const int bpp = int((m.bits + 7) / 8);
    // SDL wraps these pixels without copying them, so the machine must outlive the surface; the
    // const_cast is only for SDL's signature, as the surface is just read from.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(machine.pixels()), int(m.width),
                                                             int(m.height), int(m.bits == 15 ? 16 : bpp * 8),
                                                             int(m.width) * bpp, sdl_format(m.bits));
    if (m.bits == 8) {
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) {
            const auto& e = machine.c.host->vga->dac[i];
            // Six bits become eight by a shift, so the brightest component, 63, becomes 252 and
            // not 255.
            colours[i] = {uint8_t(e[0] << 2), uint8_t(e[1] << 2), uint8_t(e[2] << 2), 255};
        }
        SDL_SetPaletteColors(source->format->palette, colours, 0, 256);
    }
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    // A doubled picture is converted at its own size, then stretched.
    const bool doubled = m.width <= 320;
    // Made for every mode, but drawn to only for the doubled ones.
    SDL_Surface* small = SDL_CreateRGBSurfaceWithFormat(0, int(m.width), int(m.height), 16, SDL_PIXELFORMAT_RGB565);
    SDL_Rect place{0, (480 - int(m.height) * (doubled ? 2 : 1)) / 2, 640, int(m.height) * (doubled ? 2 : 1)};
    for (auto _ : state) {
        int result = 0;
        SDL_Surface* converted = doubled ? small : target;
        // SDL_ConvertPixels knows no palette, so 8 bits go through a surface blit. The
        // direct-colour branch writes from the first pixel of its destination and ignores the
        // place, which fits because the undoubled modes fill the whole target.
        if (m.bits == 8) result = SDL_BlitSurface(source, nullptr, converted, doubled ? nullptr : &place);
        else
            result = SDL_ConvertPixels(int(m.width), int(m.height), sdl_format(m.bits), machine.pixels(),
                                       int(m.width) * bpp, SDL_PIXELFORMAT_RGB565, converted->pixels, converted->pitch);
        if (result == 0 && doubled) result = SDL_BlitScaled(small, nullptr, target, &place);
        // SkipWithError doesn't leave the loop by itself, hence the break; the surfaces are still
        // freed below.
        if (result != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::DoNotOptimize(target->pixels);
    }
    SDL_FreeSurface(small);
    state.SetLabel(fmt::format("mode {:x}, {} bits", m.number, m.bits));
    state.SetItemsProcessed(state.iterations());
    SDL_FreeSurface(target);
    SDL_FreeSurface(source);
}

}  // namespace

// DenseRange includes both ends, so the last index is the table's size less one: 0 to 6 for seven
// modes.
BENCHMARK(ours)->DenseRange(0, std::size(MODES) - 1)->Name("frame_to_rgb565");
BENCHMARK(sdl)->DenseRange(0, std::size(MODES) - 1)->Name("sdl");
