// The Host's DirectInput part: keys and mouse buttons as DirectInput sees them.
#pragma once

struct DinputState {
    // Filled by its subsystem; until then the part has no state.
};
