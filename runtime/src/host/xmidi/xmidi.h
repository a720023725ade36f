// XMIDI songs: one sequence read out of the IFF image the game loaded, and
// the music sequence that plays it through the synthesizer at 120 ticks a
// second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct GuestContext;
struct AudioState;

inline constexpr double XMIDI_TICKS_PER_SECOND = 120.0;
inline constexpr double XMIDI_FRAMES_PER_TICK = 44100.0 / XMIDI_TICKS_PER_SECOND;  // 367.5

// Images claiming more than this per chunk are refused.
inline constexpr uint32_t XMIDI_MAX_CHUNK = 0x400000;

struct XmidiEvent {
    uint32_t time = 0;  // ticks from the start of the song
    bool note = false;  // a note (data1 key, data2 velocity, duration) or a plain message
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint32_t duration = 0;  // ticks, notes only

    bool operator==(const XmidiEvent&) const = default;
};

struct XmidiSong {
    std::vector<XmidiEvent> events;  // in file order
    uint32_t total_ticks = 0;        // the later of the last event and the latest note end
};

struct ScheduledNoteOff {
    double due = 0;  // ticks
    uint8_t channel = 0;
    uint8_t key = 0;
};

struct VolumeFade {
    float target = 0;
    float step = 0;  // change per output frame
};

struct MusicSequence {
    std::vector<XmidiEvent> events;
    uint32_t total_ticks = 0;
    std::vector<ScheduledNoteOff> note_offs;  // in the order the notes started
    bool loop_limited = true;                 // false: repeats without end
    uint32_t loops_left = 0;
    uint64_t next_event = 0;
    double position = 0;  // ticks
    std::optional<VolumeFade> fade;
    float volume = 1.0f;
    bool running = false;
    bool ended = true;
};

// Reads sequence `number` (0 = first) of an image held in `image`; none when
// the image or that sequence can't be read.  The walk stays inside `image`.
std::optional<XmidiSong> read_xmidi(std::span<const uint8_t> image, uint32_t number);
// The same for an image in guest memory at `address`.
std::optional<XmidiSong> xmidi_sequence(GuestContext& c, uint32_t address, uint32_t number);

// Installs the song, not running and marked ended until restarted.
void sequence_load(GuestContext& c, XmidiSong song);
void sequence_restart(GuestContext& c);
void sequence_pause(GuestContext& c, bool paused);
void sequence_end(GuestContext& c);
// Volume 0..1, fading linearly over `fade_ms` (0: at once).
void sequence_set_volume(GuestContext& c, float volume, uint32_t fade_ms);
// (playing, ended); (false, true) without a sequence.
std::pair<bool, bool> sequence_status(GuestContext& c);

// Plays one block of `frames` frames of the sequence into the synthesizer
// and adds it into the interleaved block; gives the peak added.  Needs both
// the synthesizer and the sequence.
float play_sequence(AudioState& audio, float* block, std::size_t frames);
