// The PC machine: timer, interrupt controller, keyboard controller, BIOS tick.
#pragma once

struct PcState {
    // Filled by its subsystem; until then the part has no state.
};
