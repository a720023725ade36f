// The DS analysis: which units are translated for any DS (their DS-relative
// operands add the DS base, and every way out of them into code translated
// for a flat DS carries the DS check) and which for a flat DS.
#pragma once

#include <vector>

#include "decoder.h"
#include "discovery.h"

// One flag per unit of `d`, true for a unit translated for any DS: the unit
// of the image's entry point (the start-up code runs before DS is known),
// every unit that loads DS itself, and every unit that such a unit enters by
// a jump or by falling through.  With `flat_ds` false every unit is.
std::vector<bool> any_ds_units(CodeReader& code, const Discovery& d, bool flat_ds);

// True when the instruction loads DS.
bool loads_ds(const Insn& insn);
