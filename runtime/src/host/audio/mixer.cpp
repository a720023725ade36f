// The mixer: sample channels, CD audio and music into one block per pump,
// then the recording, the output stream and the MIDI notifications.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/audio/cd_audio.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "sys/guest_memory.h"
#include "sys/process.h"

namespace {

using std::chrono::steady_clock;

// One sample of the channel's data, or 0 when it doesn't lie wholly inside
// the data.  Addresses are 64-bit and the data's end is cut at the top of the
// guest window, so nothing outside guest memory is read.
float channel_sample(const GuestContext& c, uint64_t at, uint64_t bytes_per_sample, uint64_t data_end) {
    uint64_t width = bytes_per_sample == 1 ? 1 : 2;
    if (at + std::max(bytes_per_sample, width) > data_end) return 0.0f;
    uint32_t a = static_cast<uint32_t>(at);
    if (width == 1) return (static_cast<int>(load_u8(c, a)) - 128) / 128.0f;
    return static_cast<int16_t>(load_u16(c, a)) / 32768.0f;
}

// Adds one channel's share of the block; gives the raw peak of what it read.
float mix_channel(const GuestContext& c, SoundChannel& ch, float* block, std::size_t frames) {
    // A volume above 0 (DirectSound stores SetVolume's value unchecked)
    // plays at full volume: a gain above 1 would clip the whole mix.
    double gain = std::pow(10.0, std::clamp(ch.volume, -10000.0, 0.0) / 2000.0);
    float left_gain = static_cast<float>(gain * std::pow(10.0, -std::max(ch.pan, 0.0) / 2000.0));
    float right_gain = static_cast<float>(gain * std::pow(10.0, std::min(ch.pan, 0.0) / 2000.0));

    const uint64_t channel_count = ch.channel_count;
    const uint64_t frame_size = std::max<uint64_t>(1, channel_count * ch.bits / 8);
    const uint64_t bytes_per_sample = ch.bits / 8;
    const uint64_t stride = bytes_per_sample * channel_count;
    const uint64_t right_offset = channel_count >= 2 ? 1 : 0;
    const uint64_t data_end = ch.address + clamp_guest_range(ch.address, ch.length);

    double p = ch.position / static_cast<double>(frame_size);
    const double n = ch.length / static_cast<double>(frame_size);
    const double step = ch.frequency / MIX_RATE;
    float peak = 0.0f;

    for (std::size_t k = 0; k < frames; ++k) {
        if (p >= n) {
            if (ch.looping) {
                p -= n;
            } else if (ch.loops_left > 0) {
                --ch.loops_left;
                p -= n;
            } else {
                // A finished channel rests at the start of its data.
                ch.playing = false;
                ch.position = 0;
                return peak;
            }
        }
        uint64_t f = p < 0 ? 0 : p > 4294967295.0 ? 4294967295u : static_cast<uint64_t>(p);
        float left = channel_sample(c, ch.address + f * stride, bytes_per_sample, data_end);
        float right =
            channel_sample(c, ch.address + (f * channel_count + right_offset) * bytes_per_sample,
                           bytes_per_sample, data_end);
        block[2 * k] += left * left_gain;
        block[2 * k + 1] += right * right_gain;
        peak = std::max(peak, std::fabs(left));
        p += step;
    }
    ch.position = p * static_cast<double>(frame_size);
    return peak;
}

// Frames due at `now`: the mixed time so far is whole frames, so the part of
// a frame that a mix leaves over counts towards the next one.
uint64_t frames_due(const AudioState& a, steady_clock::time_point now) {
    if (now <= a.mix_origin) return 0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - a.mix_origin).count();
    unsigned __int128 total = static_cast<unsigned __int128>(ns) * MIX_RATE / 1000000000u;
    if (total <= a.frames_since_origin) return 0;
    unsigned __int128 due = total - a.frames_since_origin;
    return due > MIX_MAX_FRAMES + 1 ? MIX_MAX_FRAMES + 1 : static_cast<uint64_t>(due);
}

}  // namespace

AudioState::AudioState() : mix_origin(steady_clock::now()) {}
AudioState::~AudioState() = default;

void restart_mix_clock(AudioState& audio, steady_clock::time_point now) {
    audio.mix_origin = now;
    audio.frames_since_origin = 0;
}

void mix_audio(GuestContext& c) { mix_audio_at(c, steady_clock::now()); }

void mix_audio_at(GuestContext& c, steady_clock::time_point now) {
    AudioState& a = *c.host->audio;
    open_audio_device(a);

    uint64_t frames = frames_due(a, now);
    if (frames == 0) return;
    if (frames > MIX_MAX_FRAMES) {
        // A long stall: mix a quarter of a second and drop the rest.
        frames = MIX_MAX_FRAMES;
        restart_mix_clock(a, now);
    } else {
        a.frames_since_origin += frames;
        if (a.frames_since_origin >= MIX_RATE) {
            a.mix_origin += std::chrono::seconds(1);
            a.frames_since_origin -= MIX_RATE;
        }
    }

    std::vector<float> block(frames * 2, 0.0f);

    float sound = 0.0f;
    for (auto& [key, ch] : a.channels)
        if (ch.playing && ch.address != 0) sound = std::max(sound, mix_channel(c, ch, block.data(), frames));
    a.sound_peak = std::max(a.sound_peak, sound);

    float cd = mix_cd_audio(c, block.data(), frames);
    float music = render_midi_stream(c, block.data(), block.size());
    a.music_peak = std::max({a.music_peak, music, cd});

    // NaN, which no source should make, is silenced rather than passed on.
    for (float& v : block) v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);

    // Only a script records: a recording it asked for that couldn't be
    // written fails the run.
    if (!record_block(a, block.data(), block.size())) process_exit(EXIT_SCRIPT_FILE_NOT_SAVED);
    if (a.put_stream_data != nullptr && a.stream != nullptr)
        a.put_stream_data(a.stream, block.data(), static_cast<int>(block.size() * sizeof(float)));
    dispatch_midi_callbacks(c);
}
