// The DOS world: program segment prefix, file handles, DPMI descriptors, the INT 33h mouse.
#pragma once

struct DosState {
    // Filled by its subsystem; until then the part has no state.
};
