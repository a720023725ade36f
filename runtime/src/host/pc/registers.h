// Register parts as the interrupt services write them.
#pragma once

#include <cstdint>

// The low 16 bits (AX, BX, ...), keeping the upper half.
inline void set_low16(uint32_t& reg, uint32_t value) { reg = (reg & 0xFFFF0000u) | (value & 0xFFFFu); }
// The low byte (AL, BL, ...), keeping the rest.
inline void set_low8(uint32_t& reg, uint32_t value) { reg = (reg & 0xFFFFFF00u) | (value & 0xFFu); }
// The second byte (AH, BH, ...), keeping the rest.
inline void set_high8(uint32_t& reg, uint32_t value) { reg = (reg & 0xFFFF00FFu) | ((value & 0xFFu) << 8); }
inline uint8_t high8(uint32_t reg) { return static_cast<uint8_t>(reg >> 8); }
