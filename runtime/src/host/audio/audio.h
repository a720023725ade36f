// The Host's sound part: mixer, channels, MIDI, music sequence and CD audio.
// Everything is mixed on the game thread into one stereo f32 stream at
// 44,100 frames a second, pushed by time: each mix covers the wall-clock time
// since the previous one.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/midi/midi.h"
#include "host/xmidi/xmidi.h"

struct GuestContext;
struct SDL_AudioStream;
struct CdAudio;  // a run of CD tracks being played (host/audio/cd_audio.h)

inline constexpr uint32_t MIX_RATE = 44100;
// The most one mix covers; longer gaps are dropped, not caught up.
inline constexpr uint32_t MIX_MAX_FRAMES = MIX_RATE / 4;

// One sample channel: PCM data in guest memory and how it plays.  Volume and
// pan are in hundredths of a decibel; positions and lengths in bytes.
struct SoundChannel {
    double frequency = 0;  // frames per second
    double volume = 0;     // 0 full, -10000 the floor
    double pan = 0;        // negative attenuates the right side, positive the left
    double position = 0;
    uint32_t address = 0;  // 0: no data
    uint32_t length = 0;
    uint32_t channel_count = 0;
    uint32_t bits = 0;  // 8 unsigned, else 16 signed little-endian
    uint32_t ref_count = 0;
    uint32_t loops_left = 0;
    bool playing = false;
    bool looping = false;
};

// The recording of the final mix that the script asked for.  Samples are kept
// as the 16-bit values the file will hold.
struct WavRecording {
    std::filesystem::path path;
    uint64_t frames_wanted = 0;
    std::vector<int16_t> samples;  // interleaved left, right
};

// The longest recording: its data size and the RIFF size (data + 36) must fit
// the header's 32-bit fields.
inline constexpr uint64_t WAV_MAX_FRAMES = (0xFFFFFFFFull - 36) / 4;

using PutAudioStreamData = bool (*)(SDL_AudioStream* stream, const void* data, int length);

struct AudioState {
    AudioState();
    ~AudioState();
    AudioState(const AudioState&) = delete;
    AudioState& operator=(const AudioState&) = delete;

    std::optional<MidiStream> midi_stream;
    std::vector<MidiCallback> midi_callbacks;
    std::vector<float> render_left, render_right;  // the synthesizer's scratch blocks
    std::unique_ptr<Synthesizer> synth;            // started when first needed
    std::optional<MusicSequence> sequence;
    std::optional<std::pair<float, float>> midi_out_volume;  // none: 1.0 both
    std::optional<WavRecording> recording;

    // The end of the last mixed block is `mix_origin` + `frames_since_origin`
    // frames: counting frames keeps the fraction of a frame that each mix
    // leaves over, so the stream keeps pace with the clock.
    std::chrono::steady_clock::time_point mix_origin;
    uint64_t frames_since_origin = 0;

    std::map<uint32_t, SoundChannel> channels;  // by DirectSound object or Miles sample handle
    std::unique_ptr<CdAudio> cd;                // none: no CD audio plays; dropping it stops the CD

    SDL_AudioStream* stream = nullptr;
    PutAudioStreamData put_stream_data = nullptr;
    uint32_t sound_vtable = 0, sound_buffer_vtable = 0;
    float sound_peak = 0;  // sample channels, since the script last read it
    float music_peak = 0;  // CD and synthesizer
    uint32_t cd_volume = 0xFFFF;
    bool device_tried = false;
};

// Opens the output stream on the first call; silent when RECOMP_HEADLESS is
// set, SDL3 is missing or its audio doesn't start.
void open_audio_device(AudioState& audio);

// Mixes the audio due since the last call into the output stream.
void mix_audio(GuestContext& c);
// The same at a given instant, for tests that drive the clock.
void mix_audio_at(GuestContext& c, std::chrono::steady_clock::time_point now);
// Starts counting mixed time from `now`.
void restart_mix_clock(AudioState& audio, std::chrono::steady_clock::time_point now);

// Adds the CD audio of a block of `frames` frames and gives its peak.
float mix_cd_audio(GuestContext& c, float* block, std::size_t frames);
// Plays CD tracks `first` up to, not including, `end`: from the game's cue
// sheet when there is one, else from the descriptor's Ogg Vorbis track
// files.  Without a source for the first track nothing plays and the
// completion message is posted at once.  Each later track of the run plays
// its pregap first, as a drive plays every sector it passes.
void play_cd_tracks(GuestContext& c, uint32_t first, uint32_t end);
// The number of the highest Ogg Vorbis track file; 0 when there is none.
uint32_t count_cd_tracks(GuestContext& c);

// Sample channels, keyed by the Miles sample handle.
void sample_setup(GuestContext& c, uint32_t handle, uint32_t address, uint32_t length, uint32_t channels,
                  uint32_t bits, uint32_t rate);
void sample_set_rate(GuestContext& c, uint32_t handle, uint32_t rate);
// Linear volume 0..1 and pan -1..1.
void sample_set_volume_pan(GuestContext& c, uint32_t handle, float volume, float pan);
// Loop count 0 plays without end, n plays n times.
void sample_play(GuestContext& c, uint32_t handle, uint32_t loop_count);
void sample_stop(GuestContext& c, uint32_t handle);
bool sample_is_playing(GuestContext& c, uint32_t handle);
void sample_release(GuestContext& c, uint32_t handle);

// Records `seconds` of the final mix into `path`, replacing any recording
// in progress.
void start_recording(AudioState& audio, std::filesystem::path path, double seconds);
// Appends a clamped block to the recording and writes the file once it holds
// the wanted length.
void record_block(AudioState& audio, const float* block, std::size_t count);

// The script's sound steps: "record:NAME[,SECONDS]" into the script's output
// folder, and "audio", which prints and resets the mixer's peaks.
void script_step_record(GuestContext& c, std::string_view arguments, std::string_view out_dir);
void script_step_audio(GuestContext& c);

// DirectSound: "dsound.dll" serves DirectSoundCreate, whose objects' vtables
// are built on its first call.
void DirectSoundCreate(GuestContext& c);
HleHandler resolve_dsound(std::string_view function);
// How IDirectSoundBuffer::Lock splits `bytes` at `offset` of a buffer of
// `length` bytes: the offset taken modulo the length, the part up to the end
// and the part from the start when the range wraps.
struct LockParts {
    uint32_t offset = 0, first = 0, second = 0;
    bool wraps = false;
};
LockParts lock_parts(uint32_t length, uint32_t offset, uint32_t bytes);

// The mixer and MCI functions of "audio.dll" by exact name, and its
// mciGetErrorStringA.
HleHandler resolve_winmm_mixer(std::string_view function);
void mciGetErrorStringA(GuestContext& c);
// The MIXERCONTROLA record of the CD line's volume control.
std::array<uint8_t, 148> cd_volume_control();
// The first track not to play for MCI_PLAY's from and to: at least the one after `from`.
uint32_t mci_play_end(uint32_t from, uint32_t to);
