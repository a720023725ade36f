// The PC machine: timer, interrupt controller, keyboard controller, BIOS tick.
#pragma once

#include <cstdint>

struct GuestContext;

struct PcState {
    // Filled by the PC machine; until then the part has no state.
};

// Queues a key for the keyboard interrupt: code is a set-1 scan code whose
// bit 7 marks an extended key.
void push_scancode(GuestContext& c, uint8_t code, bool pressed);
// The periodic PC work run by the timers while the machine tick is on.
void pc_tick(GuestContext& c);
