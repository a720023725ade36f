// x87 operations that take more than a line of generated code.  The x87
// registers are doubles in `fpu_st`; ST(i) is element (fpu_top + i) & 7.
#pragma once

#include <cstdint>

#include "cpu/guest_context.h"

double load_f80(GuestContext& c, uint32_t address);
void store_f80(GuestContext& c, uint32_t address, double value);
// Rounds to an integer by the rounding field of the control word.
double fpu_rndint(const GuestContext& c, double value);
// Rounded by the control word and range-checked; out of range or NaN gives
// the integer indefinite (the top bit alone).
uint16_t fist16(const GuestContext& c, double value);
uint32_t fist32(const GuestContext& c, double value);
uint64_t fist64(const GuestContext& c, double value);
void fxam(GuestContext& c);
void fprem(GuestContext& c);
void fscale(GuestContext& c);
