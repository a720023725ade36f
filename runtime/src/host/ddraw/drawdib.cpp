// msvfw32.dll's DrawDib: 8- and 24-bit device-independent bitmaps drawn into
// the GDI frame, which the window shows until the next Flip.  The picture's
// rows and colour table are read in 64-bit address steps, cut at the top of
// the guest's memory; what lies beyond stays black.
#include <algorithm>
#include <cstdlib>

#include "cpu/guest_context.h"
#include "host/mod/imports.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"

namespace {

constexpr int64_t DIB_LIMIT = 4096;

uint16_t rgb565_of(uint8_t red, uint8_t green, uint8_t blue) {
    return uint16_t((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}


void DrawDibOpen(GuestContext& c) { hle_return(c, c.host->new_handle(), 0); }

// DrawDibDraw(hdd, hdc, xDst, yDst, dxDst, dyDst, lpbi, lpBits, xSrc, ySrc,
// dxSrc, dySrc, flags): only the picture is read; it is drawn from its
// top-left corner, unscaled.
void DrawDibDraw(GuestContext& c) {
    c.host->menu_pending = true;
    const bool drawn = dib_to_frame(c, stack_arg(c, 7), stack_arg(c, 8));
    hle_return(c, drawn ? 1 : 0, 13);
}

}  // namespace

bool dib_to_frame(GuestContext& c, uint32_t info, uint32_t bits) {
    const uint32_t header_size = load_u32(c, info);
    const int64_t width = int32_t(load_u32(c, info + 4));
    const int64_t height_field = int32_t(load_u32(c, info + 8));
    const uint16_t bit_count = load_u16(c, info + 14);
    // In 64 bits, so that INT_MIN has a magnitude too.
    const int64_t height = std::abs(height_field);
    if ((bit_count != 8 && bit_count != 24) || width < 1 || width > DIB_LIMIT || height == 0 || height > DIB_LIMIT)
        return false;

    std::array<uint16_t, 256> colours{};
    uint64_t table_entries = 0;
    const uint64_t table = uint64_t(info) + header_size;
    if (bit_count == 8) {
        const uint32_t used = load_u32(c, info + 32);
        table_entries = used == 0 || used > 256 ? 256 : used;
        for (uint64_t i = 0; i < table_entries; ++i) {
            const uint64_t at = table + 4 * i;
            if (at + 3 > GUEST_WINDOW_SIZE) break;
            colours[i] = rgb565_of(c.mem[at + 2], c.mem[at + 1], c.mem[at]);
        }
    }
    const uint64_t pixels = bits != 0 ? bits : table + 4 * table_entries;
    const uint64_t bytes_per_pixel = bit_count / 8;
    const uint64_t stride = (uint64_t(width) * bit_count / 8 + 3) & ~uint64_t(3);

    auto frame = std::make_unique<Rgb565Frame>();
    const uint64_t rows = std::min<uint64_t>(height, FRAME_HEIGHT);
    const uint64_t columns = std::min<uint64_t>(width, FRAME_WIDTH);
    for (uint64_t y = 0; y < rows; ++y) {
        // A positive height stores the bottom row first.
        const uint64_t stored = height_field > 0 ? uint64_t(height) - 1 - y : y;
        const uint64_t row = pixels + stored * stride;
        if (row >= GUEST_WINDOW_SIZE) continue;
        const uint64_t inside = clamp_guest_range(uint32_t(row), columns * bytes_per_pixel) / bytes_per_pixel;
        const uint8_t* p = c.mem + row;
        uint16_t* out = frame->pixels.data() + y * FRAME_WIDTH;
        if (bit_count == 8)
            for (uint64_t x = 0; x < inside; ++x) out[x] = colours[p[x]];
        else
            for (uint64_t x = 0; x < inside; ++x) out[x] = rgb565_of(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    }
    DdrawState& dd = *c.host->ddraw;
    dd.gdi_frame = std::move(frame);
    ++dd.frame_count;
    return true;
}

HleHandler resolve_msvfw32(std::string_view function) {
    if (function == "DrawDibOpen") return DrawDibOpen;
    if (function == "DrawDibBegin") return fixed_answer<1, 8>;
    if (function == "DrawDibDraw") return DrawDibDraw;
    if (function == "DrawDibClose") return fixed_answer<1, 1>;
    return nullptr;
}
