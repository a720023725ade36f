// The Glide call gate of the 3dfx editions.  The game calls Glide through a
// table of call slots, each a 5-byte call of one common routine, the gate;
// beside the slots it keeps a table of pointers to the Glide names in
// capitals, in slot order.  The gate's routine-table row names
// glide_gate_entry<gate>, which finds the slot that was called, reads its
// name and runs Glide's handler of that name as if the game had called it
// directly.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// The gates of the two 3dfx editions.
inline constexpr uint32_t SK_3DFX_GLIDE_GATE = 0x10C3B60u;
inline constexpr uint32_t SK_3DFX_1_1_GLIDE_GATE = 0x20C1FB0u;

// Entered with the slot's return address on top of the guest stack and,
// below it, the return address of the game's call into the slot and the
// Glide function's arguments.  The handler returns straight to the game, so
// the translated slot's own return check fails and it unwinds at once.
void glide_gate(GuestContext& c, uint32_t gate);

// The gate's routine: no trace hook, so a routine profile counts the Glide
// calls by their own names instead.
template <uint32_t Gate>
void glide_gate_entry(GuestContext& c) {
    glide_gate(c, Gate);
}
