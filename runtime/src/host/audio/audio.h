// The Host's sound part: mixer, channels, MIDI, music sequence and CD audio.
#pragma once

struct GuestContext;

struct AudioState {
    // Filled by the sound subsystem; until then the part has no state.
};

// Mixes the audio due since the last call into the output stream.
void mix_audio(GuestContext& c);
