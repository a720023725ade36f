// The Host's DirectDraw part: the 2D picture state every program shares (the
// present buffer, the GDI frame, the 2D frame count and the pacing instants)
// and the surfaces and palettes that presentation and captures read.  The
// DirectDraw objects that create surfaces and palettes build on it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "host/glide/glide.h"
#include "host/video/frame.h"

struct GuestContext;

struct SurfaceInfo {
    uint32_t width = 0, height = 0;
    uint32_t memory = 0;    // guest address of the top-left pixel; rows width x bytes apart
    uint32_t attached = 0;  // the attached surface object, 0 for none
    uint32_t bytes_per_pixel = 2;  // 1 or 2
    uint16_t colour_key = 0;
};

struct DdrawPalette {
    std::array<std::array<uint8_t, 3>, 256> entries{};  // red, green, blue
};

struct DdrawState {
    std::vector<uint16_t> present_buffer;    // the last 2D picture built for presentation
    std::unique_ptr<Rgb565Frame> gdi_frame;  // drawn by DrawDibDraw; none until then
    std::chrono::steady_clock::time_point last_paced = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point pacing_target = last_paced;
    std::map<uint32_t, SurfaceInfo> surfaces;  // by guest surface object
    std::map<uint32_t, DdrawPalette> palettes;  // by guest palette object
    uint64_t frame_count = 0;  // advanced by every Flip and every DIB drawn
    uint32_t primary = 0;      // the primary surface object, 0 for none
    uint32_t vtables[5] = {0, 0, 0, 0, 0};
    uint32_t bits_per_pixel = 16;
    uint32_t current_palette = 0;
};

// The current palette's 256 colours, or the grey ramp (i, i, i) without one.
std::array<std::array<uint8_t, 3>, 256> palette_rgb(const DdrawState& state);

// The GDI frame (pictures drawn through DrawDibDraw) as RGB888; none while
// nothing was drawn there.
std::optional<RgbPicture> ddraw_gdi_frame_rgb(GuestContext& c);
// The primary surface as RGB888 (8-bit surfaces through the current palette);
// none without a primary surface.
std::optional<RgbPicture> ddraw_primary_rgb(GuestContext& c);
// The 2D frame count: advanced by each Flip and each picture drawn into the
// GDI frame.
uint64_t ddraw_frame_count(GuestContext& c);
