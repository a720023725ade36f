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

// What presentation shows of Glide's front buffer while Glide is open.
struct GlideFrontBuffer {
    uint32_t gl_texture = 0;          // the OpenGL renderer's front colour texture; 0 when the processor draws
    const uint32_t* pixels = nullptr;  // the processor's front colour buffer: BGRA words, top row first
    unsigned width = 0, height = 0;    // the render size
};
// None while Glide is not open.
std::optional<GlideFrontBuffer> glide_front_buffer(GuestContext& c);

// The Glide front buffer as RGB888 while Glide is open; none otherwise.
std::optional<RgbPicture> glide_capture_rgb(GuestContext& c);

// The figures of Glide's frames that the script's checks and its frame-rate
// report read.
struct GlideFrameStats {
    uint64_t swaps = 0;         // buffer swaps since Glide opened: the Glide frame counter
    uint64_t blended_last = 0;  // 2D pixels blended over the 3D picture in the last frame
    uint64_t copied_last = 0;   // 2D pixels copied over the 3D picture in the last frame
    // Totals since the last report.
    double seconds_drawing = 0, seconds_on_2d = 0, locks_2d = 0;
    double seconds_scanning_2d = 0, layer_mode_changes = 0, longest_frame_seconds = 0;
};
// None while Glide is not open.
std::optional<GlideFrameStats> glide_frame_stats(GuestContext& c);
// Sets the totals of GlideFrameStats back to 0 after a report has read them.
void reset_glide_report_totals(GuestContext& c);
