// The Host's sound part: mixer, channels, MIDI, music sequence and CD audio.
#pragma once

#include <string_view>

struct GuestContext;

struct AudioState {
    // Filled by the sound subsystem; until then the part has no state.
};

// Mixes the audio due since the last call into the output stream.
void mix_audio(GuestContext& c);

// The script's sound steps: "record:NAME[,SECONDS]" into the script's output
// folder, and "audio", which prints and resets the mixer's peaks.
void script_step_record(GuestContext& c, std::string_view arguments, std::string_view out_dir);
void script_step_audio(GuestContext& c);
