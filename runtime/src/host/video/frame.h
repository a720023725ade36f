// One 640x480 RGB565 picture: rows of 640 pixels, top row first, packed
// (pitch 1,280 bytes); red in bits 11-15, green 5-10, blue 0-4.
#pragma once

#include <array>
#include <cstdint>

inline constexpr unsigned FRAME_WIDTH = 640;
inline constexpr unsigned FRAME_HEIGHT = 480;

struct Rgb565Frame {
    std::array<uint16_t, FRAME_WIDTH * FRAME_HEIGHT> pixels{};
};
