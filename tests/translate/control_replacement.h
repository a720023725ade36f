// The hand-written routine that replaces the translation of ctl_replaced in
// the control module, as the Miles and Glide routines replace the game's.
#pragma once

#include "cpu/cpu.h"

void control_replacement(GuestContext& c);
