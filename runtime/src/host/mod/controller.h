// The game controller mapping: the sticks move the mouse cursor, the triggers
// and two face buttons act as mouse buttons, start and the d-pad as keys,
// and for a DOS program the sticks, triggers and four face buttons also
// appear at the PC game port.  Numbering is SDL3's.
#pragma once

#include <chrono>
#include <cstdint>

struct GuestContext;

// Axes 0..3 the sticks (left X, left Y, right X, right Y), 4 and 5 the left
// and right trigger; values -1..1 (triggers 0..1).
void gamepad_axis(GuestContext& c, uint8_t axis, float value);
void gamepad_button(GuestContext& c, uint8_t button, bool pressed);
// One step of the sticks' cursor motion, once per poll.
void gamepad_motion(GuestContext& c);
// The same step at a given instant (tests give their own clock).
void gamepad_motion_at(GuestContext& c, std::chrono::steady_clock::time_point now);
