// The Host's sound part: mixer, channels, MIDI, music sequence and CD audio.
#pragma once

struct AudioState {
    // Filled by its subsystem; until then the part has no state.
};
