// Music through one SoundFont synthesizer over the built-in General MIDI bank,
// fed by the winmm MIDI stream or by the XMIDI sequence; the stream's guest
// notifications are collected while a block renders and delivered after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

struct GuestContext;
using HleHandler = void (*)(GuestContext&);

// The synthesizer, told by what the music needs of it.  FluidSynth serves in
// a run; tests put a recording fake in its place.
class Synthesizer {
public:
    virtual ~Synthesizer() = default;
    // One short message: channel 0-15, command (status & 0xF0), two data bytes.
    virtual void short_message(uint8_t channel, uint8_t command, uint8_t data1, uint8_t data2) = 0;
    // Immediate cuts the voices; otherwise they release.
    virtual void all_notes_off(bool immediate) = 0;
    // All voices off and every channel back to its start state.
    virtual void reset() = 0;
    // The effect of control change 121 on one channel.
    virtual void reset_controllers(uint8_t channel) = 0;
    // Renders `frames` frames, overwriting both blocks.
    virtual void render(float* left, float* right, std::size_t frames) = 0;
};

inline constexpr uint32_t MIDI_SAMPLE_RATE = 44100;

// The General MIDI bank built into the program; empty in a build without one.
std::span<const uint8_t> builtin_sound_bank();

// A FluidSynth synthesizer (44,100 Hz, 64 voices, reverb and chorus) over a
// bank read from memory through the synthesizer's loader callbacks; the bank
// must outlive it.  Null, with the reason in `error`, when the bank can't be
// read or the synthesizer can't start.
struct SynthStartError {
    bool bank = false;  // the bank couldn't be read; otherwise the synthesizer failed
    std::string text;
    bool library = false;  // FluidSynth itself couldn't be loaded
};
std::unique_ptr<Synthesizer> make_fluid_synth(std::span<const uint8_t> bank, SynthStartError& error);

// How many times FluidSynth opened the built-in bank and how many times it
// asked for anything else (a file name), since the process started.
struct SoundBankOpens {
    uint64_t bank = 0;
    uint64_t other = 0;
};
SoundBankOpens sound_bank_opens();

// Starts the synthesizer over the built-in bank; on failure prints why and
// gives null.  When FluidSynth itself can't be loaded, the line is shown in a
// box titled `title` too (once a process, and only to a run that is
// attended): the game goes on without music.
std::unique_ptr<Synthesizer> start_midi_synth(std::string_view title);

// MMSYSERR and MIDIERR results.
inline constexpr uint32_t MMSYSERR_NOERROR = 0;
inline constexpr uint32_t MMSYSERR_ALLOCATED = 4;
inline constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
inline constexpr uint32_t MIDIERR_STILLPLAYING = 65;

inline constexpr uint32_t MOM_DONE = 0x3C9;
inline constexpr uint32_t MOM_POSITIONCB = 0x3CA;
inline constexpr uint32_t CALLBACK_WINDOW = 0x10000;
inline constexpr uint32_t CALLBACK_FUNCTION = 0x30000;

// The one winmm MIDI stream.
struct MidiStream {
    std::optional<double> pending_ticks;  // ticks still to wait before the event at `offset`
    std::deque<uint32_t> queue;           // MIDIHDR addresses, oldest first
    uint32_t handle = 0;
    uint32_t callback = 0;
    uint32_t instance = 0;
    uint32_t callback_type = 0;  // fdwOpen & 0x70000
    uint32_t time_division = 96;
    uint32_t tempo = 500000;     // microseconds per quarter note
    uint32_t offset = 0;         // of the next MIDIEVENT in the front header's data
    bool playing = false;
};

// A notification waiting for delivery to the guest.
struct MidiCallback {
    uint32_t callback_type = 0;
    uint32_t target = 0;
    uint32_t stream = 0;
    uint32_t message = 0;
    uint32_t parameter = 0;  // the MIDIHDR address
};

// Stream operations of the winmm handlers; results are MMSYSERR codes.
uint32_t open_midi_stream(GuestContext& c, uint32_t handle_out, uint32_t callback, uint32_t instance,
                          uint32_t open_flags);
uint32_t close_midi_stream(GuestContext& c, uint32_t handle);
// MIDIPROP_TIMEDIV (1) or MIDIPROP_TEMPO (2), with MIDIPROP_SET (bit 31) or get.
uint32_t midi_stream_property(GuestContext& c, uint32_t handle, uint32_t record, uint32_t flags);
uint32_t queue_midi_header(GuestContext& c, uint32_t handle, uint32_t header);
uint32_t set_midi_stream_playing(GuestContext& c, uint32_t handle, bool playing);
// midiStreamStop (reset false) and midiOutReset (reset true).
uint32_t stop_midi_stream(GuestContext& c, uint32_t handle, bool reset);

// Adds one block of music (`count` interleaved f32 values) from the stream,
// or from the sequence when no stream is open; gives the music peak.
float render_midi_stream(GuestContext& c, float* block, std::size_t count);
// Delivers the notifications queued so far, as window messages or as guest
// calls of the stream's callback function.
void dispatch_midi_callbacks(GuestContext& c);

// winmm.dll's MIDI output and multimedia timer functions by exact name.
HleHandler resolve_winmm(std::string_view function);
// The MIDIOUTCAPSA record of the one MIDI output device.
std::array<uint8_t, 52> midi_out_caps();
// midiOutGetVolume's word: left in the low 16 bits, right in the high;
// full on both sides before any midiOutSetVolume.
uint32_t midi_out_volume_word(const std::optional<std::pair<float, float>>& volume);
