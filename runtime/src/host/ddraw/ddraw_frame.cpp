// Reading the 2D picture state: the GDI frame and the primary surface as the
// captures see them.
#include <cstring>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/video/capture.h"
#include "sys/guest_memory.h"

std::array<std::array<uint8_t, 3>, 256> palette_rgb(const DdrawState& state) {
    if (auto found = state.palettes.find(state.current_palette);
        state.current_palette != 0 && found != state.palettes.end())
        return found->second.entries;
    std::array<std::array<uint8_t, 3>, 256> grey{};
    for (unsigned i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return grey;
}

std::optional<RgbPicture> ddraw_gdi_frame_rgb(GuestContext& c) {
    const DdrawState& state = *c.host->ddraw;
    if (!state.gdi_frame) return std::nullopt;
    return RgbPicture{FRAME_WIDTH, FRAME_HEIGHT, rgb565_to_rgb888(state.gdi_frame->pixels)};
}

std::optional<RgbPicture> ddraw_primary_rgb(GuestContext& c) {
    const DdrawState& state = *c.host->ddraw;
    auto found = state.surfaces.find(state.primary);
    if (state.primary == 0 || found == state.surfaces.end()) return std::nullopt;
    const SurfaceInfo& s = found->second;
    const uint64_t pixels = uint64_t(s.width) * s.height;
    // The surface's memory as the guest gave it, cut at the end of its memory.
    const uint64_t bytes = clamp_guest_range(s.memory, pixels * s.bytes_per_pixel);
    const uint64_t whole = bytes / s.bytes_per_pixel;
    const uint8_t* memory = guest_ptr(c, s.memory);
    RgbPicture picture{s.width, s.height, {}};
    if (s.bytes_per_pixel == 1) {
        auto palette = palette_rgb(state);
        std::vector<uint8_t> flat(768);
        for (unsigned i = 0; i < 256; ++i) std::copy(palette[i].begin(), palette[i].end(), flat.begin() + 3 * i);
        picture.rgb = indexed_to_rgb888(std::span(memory, size_t(whole)), flat);
    } else {
        std::vector<uint16_t> words(static_cast<size_t>(whole));
        std::memcpy(words.data(), memory, size_t(whole) * 2);
        picture.rgb = rgb565_to_rgb888(words);
    }
    picture.rgb.resize(size_t(pixels) * 3, 0);
    return picture;
}

uint64_t ddraw_frame_count(GuestContext& c) { return c.host->ddraw->frame_count; }
