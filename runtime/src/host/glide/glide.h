// Glide 2 as the rest of the runtime sees it: the handlers of the game's
// Glide calls by name, the picture Glide shows, and the figures of its
// frames.  The Host's Glide part is absent until the game opens Glide.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct GuestContext;
struct GlideState;  // host/glide/glide_state.h
using HleHandler = void (*)(GuestContext&);

// The handler of a stdcall-decorated Glide name ("_grDrawTriangle@12"),
// matched exactly; a name outside the 50 that ends in "@N", N a multiple of 4
// up to 64, gets a stub that returns 0 and removes N bytes of arguments.
// None for anything else.
HleHandler glide_export_handler(std::string_view name);
// The same, matching the 50 names without regard to ASCII case, as the 3dfx
// editions' call gate looks them up from their table of upper-case names.
HleHandler glide_proc_address(std::string_view name);

struct RgbPicture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
};

// What presentation shows of Glide's front buffer while Glide is open.  The
// pixels stay valid until the next Glide call.
struct GlideFrontBuffer {
    uint32_t gl_texture = 0;          // the OpenGL renderer's front colour texture; 0 when the processor draws
    const uint32_t* pixels = nullptr;  // the processor's front colour buffer: BGRA words, top row first
    unsigned width = 0, height = 0;    // the render size: 640x480 times the scale
};
// None while Glide is not open.
std::optional<GlideFrontBuffer> glide_front_buffer(GuestContext& c);

// The Glide front buffer as RGB888 at the render size while Glide is open;
// none otherwise, or when the OpenGL renderer's read-back fails.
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
