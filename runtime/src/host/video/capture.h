// Screen read-back: the game's current picture as it drew it, and what the
// window shows, both as RGB888 (red, green, blue; top row first, no
// gap between rows), for the script's checks and pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/glide/glide.h"

struct GuestContext;
struct GameWindow;

// The picture of a Windows program or of Glide: the GDI frame, else the Glide
// front buffer, else the DirectDraw primary surface.  A DOS program's VGA
// picture is not read here.
std::optional<RgbPicture> capture_screen_rgb(GuestContext& c);

// What the game window shows, at the window's pixel size, bars and overlay
// included: the last picture drawn again and read back.  None for a window
// of no pixels, or when SDL's renderer can't read back.
std::optional<RgbPicture> read_window_rgb(GameWindow& window);
// What has been drawn into the window's back buffer since it was last
// shown, read back the same way (a runtime-drawn view before it is shown).
std::optional<RgbPicture> read_drawn_window_rgb(GameWindow& window);

// Exact integer widening: 31 gives 255, 16 gives 131 for red and blue, and
// 32 gives 129 for green.
std::vector<uint8_t> rgb565_to_rgb888(std::span<const uint16_t> pixels);
// The top byte is dropped; little-endian BGRA bytes read as these words.
std::vector<uint8_t> xrgb8888_to_rgb888(std::span<const uint32_t> pixels);
// Each index byte becomes its palette entry (three bytes each); an index past
// the end of the palette reads as black.
std::vector<uint8_t> indexed_to_rgb888(std::span<const uint8_t> indices, std::span<const uint8_t> palette_rgb);
