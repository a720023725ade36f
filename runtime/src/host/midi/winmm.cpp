// winmm.dll for a Windows guest: MIDI output, which is the one MIDI stream,
// and the multimedia timers.
#include <algorithm>
#include <array>
#include <string_view>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/midi/midi.h"
#include "host/mod/host.h"
#include "host/timers/timers.h"

namespace {

constexpr uint32_t MHDR_PREPARED = 2;
constexpr uint32_t HDR_FLAGS = 16;

void midiOutGetNumDevs(GuestContext& c) { hle_return(c, 1, 0); }

void midiOutGetDevCapsA(GuestContext& c) {
    const uint32_t caps = stack_arg(c, 2), size = stack_arg(c, 3);
    const auto record = midi_out_caps();
    const uint32_t n = std::min<uint32_t>(size, record.size());
    for (uint32_t i = 0; i < n; ++i) store_u8(c, caps + i, record[i]);
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void midiOutGetVolume(GuestContext& c) {
    store_u32(c, stack_arg(c, 2), midi_out_volume_word(c.host->audio->midi_out_volume));
    hle_return(c, MMSYSERR_NOERROR, 2);
}

void midiOutSetVolume(GuestContext& c) {
    const uint32_t word = stack_arg(c, 2);
    c.host->audio->midi_out_volume = std::pair{(word & 0xFFFF) / 65535.0f, (word >> 16) / 65535.0f};
    hle_return(c, MMSYSERR_NOERROR, 2);
}

void midiOutPrepareHeader(GuestContext& c) {
    const uint32_t header = stack_arg(c, 2);
    store_u32(c, header + HDR_FLAGS, load_u32(c, header + HDR_FLAGS) | MHDR_PREPARED);
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void midiOutUnprepareHeader(GuestContext& c) {
    const uint32_t header = stack_arg(c, 2);
    store_u32(c, header + HDR_FLAGS, load_u32(c, header + HDR_FLAGS) & ~MHDR_PREPARED);
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void midiOutReset(GuestContext& c) {
    const uint32_t handle = stack_arg(c, 1);
    hle_return(c, stop_midi_stream(c, handle, true), 1);
}

void midiStreamOpen(GuestContext& c) {
    // The device id and the device count aren't read: the stream is the one device.
    const uint32_t result = open_midi_stream(c, stack_arg(c, 1), stack_arg(c, 4), stack_arg(c, 5), stack_arg(c, 6));
    hle_return(c, result, 6);
}

void midiStreamClose(GuestContext& c) {
    const uint32_t handle = stack_arg(c, 1);
    hle_return(c, close_midi_stream(c, handle), 1);
}

void midiStreamProperty(GuestContext& c) {
    const uint32_t result = midi_stream_property(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3));
    hle_return(c, result, 3);
}

void midiStreamOut(GuestContext& c) {
    const uint32_t result = queue_midi_header(c, stack_arg(c, 1), stack_arg(c, 2));
    hle_return(c, result, 3);
}

void midiStreamRestart(GuestContext& c) {
    const uint32_t handle = stack_arg(c, 1);
    hle_return(c, set_midi_stream_playing(c, handle, true), 1);
}

void midiStreamPause(GuestContext& c) {
    const uint32_t handle = stack_arg(c, 1);
    hle_return(c, set_midi_stream_playing(c, handle, false), 1);
}

void midiStreamStop(GuestContext& c) {
    const uint32_t handle = stack_arg(c, 1);
    hle_return(c, stop_midi_stream(c, handle, false), 1);
}

// add_timer and remove_timer read their arguments from the stack as the
// guest left it, so they run before the return pops them.
void timeSetEvent(GuestContext& c) {
    const uint32_t id = add_timer(c);
    hle_return(c, id, 5);
}

void timeKillEvent(GuestContext& c) {
    remove_timer(c);
    hle_return(c, 0, 1);  // also for an id that doesn't exist
}

struct Row {
    std::string_view name;
    HleHandler handler;
};
constexpr Row kWinmm[] = {
    {"midiOutGetNumDevs", midiOutGetNumDevs},
    {"midiOutGetDevCapsA", midiOutGetDevCapsA},
    {"midiOutGetVolume", midiOutGetVolume},
    {"midiOutSetVolume", midiOutSetVolume},
    {"midiOutPrepareHeader", midiOutPrepareHeader},
    {"midiOutUnprepareHeader", midiOutUnprepareHeader},
    {"midiOutReset", midiOutReset},
    {"midiStreamOpen", midiStreamOpen},
    {"midiStreamClose", midiStreamClose},
    {"midiStreamProperty", midiStreamProperty},
    {"midiStreamOut", midiStreamOut},
    {"midiStreamRestart", midiStreamRestart},
    {"midiStreamPause", midiStreamPause},
    {"midiStreamStop", midiStreamStop},
    {"timeSetEvent", timeSetEvent},
    {"timeKillEvent", timeKillEvent},
};

}  // namespace

std::array<uint8_t, 52> midi_out_caps() {
    std::array<uint8_t, 52> r{};
    constexpr std::string_view name = "SoundFont Synthesizer";
    std::copy(name.begin(), name.end(), r.begin() + 8);
    auto put_u16 = [&r](std::size_t at, uint16_t v) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put_u16(40, 7);       // MOD_SWSYNTH
    put_u16(42, 64);      // voices
    put_u16(44, 64);      // notes
    put_u16(46, 0xFFFF);  // all sixteen channels
    r[48] = 1 | 2 | 8;    // volume, left and right volume, streams
    return r;
}

uint32_t midi_out_volume_word(const std::optional<std::pair<float, float>>& volume) {
    if (!volume) return 0xFFFFFFFFu;
    auto word = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    return word(volume->first) | word(volume->second) << 16;
}

HleHandler resolve_winmm(std::string_view function) {
    for (const Row& r : kWinmm)
        if (r.name == function) return r.handler;
    return nullptr;
}
