// The game controller mapping: sticks move the cursor, buttons become mouse
// buttons and keys, and for a DOS program the game port.
#pragma once

#include <cstdint>

struct GuestContext;

void gamepad_axis(GuestContext& c, uint8_t axis, float value);
void gamepad_button(GuestContext& c, uint8_t button, bool pressed);
// One step of the sticks' cursor motion.
void gamepad_motion(GuestContext& c);
