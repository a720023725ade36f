// Sample channels of the Miles replacement routines, keyed by sample handle.
// Volume and pan arrive linear and are kept in hundredths of a decibel, so
// that the mixer's gain 10^(volume / 2000) is the linear volume again.
#include <algorithm>
#include <cmath>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"

namespace {

SoundChannel& channel(GuestContext& c, uint32_t handle) { return c.host->audio->channels[handle]; }

constexpr double FLOOR = -10000.0;

}  // namespace

void sample_setup(GuestContext& c, uint32_t handle, uint32_t address, uint32_t length, uint32_t channels,
                  uint32_t bits, uint32_t rate) {
    SoundChannel& ch = channel(c, handle);
    ch.address = address;
    ch.length = length;
    ch.channel_count = std::max<uint32_t>(channels, 1);
    ch.bits = bits;
    ch.frequency = std::max<uint32_t>(rate, 1);
    ch.position = 0;
    ch.ref_count = 1;
    ch.loops_left = 0;
    ch.playing = false;
    ch.looping = false;
}

void sample_set_rate(GuestContext& c, uint32_t handle, uint32_t rate) {
    channel(c, handle).frequency = std::max<uint32_t>(rate, 1);
}

void sample_set_volume_pan(GuestContext& c, uint32_t handle, float volume, float pan) {
    SoundChannel& ch = channel(c, handle);
    ch.volume = volume > 0 ? std::max(2000.0 * std::log10(static_cast<double>(volume)), FLOOR) : FLOOR;
    // The far side gets the linear gain 1 - |pan|; the near side stays full.
    float far = std::max(1.0f - std::fabs(pan), 0.0001f);
    if (std::isnan(far)) far = 1.0f;
    double x = std::max(2000.0 * std::log10(static_cast<double>(far)), FLOOR);
    ch.pan = pan > 0 ? -x : x;
}

void sample_play(GuestContext& c, uint32_t handle, uint32_t loop_count) {
    open_audio_device(*c.host->audio);
    SoundChannel& ch = channel(c, handle);
    ch.position = 0;
    ch.looping = loop_count == 0;
    ch.loops_left = loop_count == 0 ? 0 : loop_count - 1;
    ch.playing = ch.address != 0 && ch.length != 0;
}

void sample_stop(GuestContext& c, uint32_t handle) { channel(c, handle).playing = false; }

bool sample_is_playing(GuestContext& c, uint32_t handle) {
    const auto& channels = c.host->audio->channels;
    auto it = channels.find(handle);
    return it != channels.end() && it->second.playing;
}

void sample_release(GuestContext& c, uint32_t handle) { c.host->audio->channels.erase(handle); }
