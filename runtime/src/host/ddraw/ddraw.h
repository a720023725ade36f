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
#include <string_view>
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

// The emulated ddraw.dll and msvfw32.dll functions by exact name; null for
// names the runtime doesn't serve.
HleHandler resolve_ddraw(std::string_view function);
HleHandler resolve_msvfw32(std::string_view function);

// A rectangle as the guest gives it: left, top, right, bottom, unsigned.
struct DdrawRect {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The surface of a guest surface object; any other object is the fatal
// error "no surface at {object:#x}".
SurfaceInfo& surface_info(DdrawState& state, uint32_t object);
// Copies the source rectangle of `source` to (x, y) of `destination`, one
// row after the other, left to right, cut at both surfaces' edges; with the
// key, source pixels equal to it (8-bit ones widened) are skipped.  Bytes
// per pixel may differ: an 8-bit pixel is widened, a 16-bit one narrowed to
// its low byte.
void blit_rect(GuestContext& c, const SurfaceInfo& destination, uint32_t x, uint32_t y, const SurfaceInfo& source,
               const DdrawRect& rect, bool use_key, uint16_t key);
// Fills the rectangle, cut at the surface, with the colour's low byte or low
// 16 bits.
void fill_rect(GuestContext& c, const SurfaceInfo& surface, const DdrawRect& rect, uint32_t colour);
// Entries start.. of a known palette from the guest's PALETTEENTRY array;
// nothing for any other object.
void set_palette_entries(DdrawState& state, GuestContext& c, uint32_t palette, uint32_t start, uint32_t count,
                         uint32_t entries);
// The 108-byte DDSURFACEDESC and the 32-byte DDPIXELFORMAT of a surface of
// that size and depth.
void write_surface_desc(GuestContext& c, uint32_t address, uint32_t width, uint32_t height,
                        uint32_t bytes_per_pixel, uint32_t memory);
void write_pixel_format(GuestContext& c, uint32_t address, uint32_t bytes_per_pixel);
// Draws an 8- or 24-bit DIB (BITMAPINFOHEADER at `info`, pixels at `bits`
// or behind the colour table when 0) into a new GDI frame from its top-left
// corner; false, and nothing changed, for a picture of another kind.
bool dib_to_frame(GuestContext& c, uint32_t info, uint32_t bits);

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
