// The Host's DirectDraw part.
#pragma once

struct DdrawState {
    // Filled by its subsystem; until then the part has no state.
};
