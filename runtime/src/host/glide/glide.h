// The Host's Glide part: render state, textures, buffers; absent until the
// game opens Glide.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct GuestContext;

struct GlideState {
    // Filled by Glide; until then the part has no state.
};

struct RgbPicture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
};

// The Glide front buffer as RGB888 while Glide is open; none otherwise.
std::optional<RgbPicture> glide_capture_rgb(GuestContext& c);
