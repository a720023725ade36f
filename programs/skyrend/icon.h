// The window icon: 64 x 64 pixels, 4 bytes each (R, G, B, A), top row first.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int ICON_SIZE = 64;
extern const std::array<uint8_t, ICON_SIZE * ICON_SIZE * 4> skyrend_icon;
