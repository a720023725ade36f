// VGA and VESA video: mode, DAC palette, frame buffer and banks.
#pragma once

struct VgaState {
    // Filled by its subsystem; until then the part has no state.
};
