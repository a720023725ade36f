// SDL's pixel converter as the oracle for the frame conversion: SDL2's on
// Linux, SDL3's on Windows (which has no SDL2).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using Dac = std::array<std::array<uint8_t, 3>, 256>;

// The pixels converted to RGB565 by SDL: 8 bits through the DAC (6 bits a
// component), 15, 16, 24 and 32 bits directly.
std::vector<uint16_t> sdl_rgb565(const uint8_t* source, int width, int height, int bits, const Dac& dac);
