#include "miles/miles.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/audio/audio.h"
#include "host/audio/riff_wave.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"

namespace {

// Process-wide, as the game's library keeps it.  The lock is never held
// across a call into the mixer.
struct MilesState {
    std::map<uint32_t, SampleParams> samples;
    uint32_t master_volume = 127;
    uint32_t sequence_block = 0;  // handed out, never read
};

std::mutex miles_mutex;
MilesState& state() {
    static MilesState s;
    return s;
}

void miles_return(GuestContext& c, uint32_t result) { hle_return(c, result, 0); }

template <typename... Args>
void trace(const GuestContext& c, fmt::format_string<Args...> text, Args&&... args) {
    if (c.trace_services) fmt::print("  miles {}\n", fmt::format(text, std::forward<Args>(args)...));
}

// A cleared 1024-byte guest block: the driver, a sample or the sequence.
uint32_t new_handle_block(GuestContext& c) {
    uint32_t block = guest_alloc(c, 1024);
    guest_memset(c, block, 1024, 0);
    return block;
}

// Changes the parameters of the sample named by argument 1 and stores them.
template <typename Change>
SampleParams change_sample(GuestContext& c, Change change) {
    const uint32_t sample = stack_arg(c, 1);
    SampleParams p = miles_sample_params(sample);
    change(p);
    miles_store_sample_params(sample, p);
    return p;
}

// Sets the sample's channel up from its parameters and starts it.
void start_channel(GuestContext& c, uint32_t handle, const SampleParams& p) {
    sample_setup(c, handle, p.address, p.length, p.channels, p.bits, p.rate);
    miles_apply_volume(c, handle, p);
    sample_play(c, handle, p.loop_count);
}

// A new data range for a sample that the game has started restarts it; the
// same range again leaves it playing where it is.
void replace_data(GuestContext& c, uint32_t handle, const SampleParams& before, const SampleParams& after) {
    miles_store_sample_params(handle, after);
    if (after.playing && (after.address != before.address || after.length != before.length))
        start_channel(c, handle, after);
}

}  // namespace

SampleParams miles_sample_params(uint32_t handle) {
    std::lock_guard lock(miles_mutex);
    auto it = state().samples.find(handle);
    return it != state().samples.end() ? it->second : SampleParams{};
}

void miles_store_sample_params(uint32_t handle, const SampleParams& params) {
    std::lock_guard lock(miles_mutex);
    state().samples[handle] = params;
}

uint32_t miles_master_volume() {
    std::lock_guard lock(miles_mutex);
    return state().master_volume;
}

void miles_reset_state() {
    std::lock_guard lock(miles_mutex);
    state() = MilesState{};
}

void miles_apply_volume(GuestContext& c, uint32_t handle, const SampleParams& params) {
    const uint32_t master = miles_master_volume();
    float volume = std::min<uint32_t>(params.volume, 127) / 127.0f * (std::min<uint32_t>(master, 127) / 127.0f);
    float pan = std::clamp((static_cast<float>(std::min<uint32_t>(params.pan, 127)) - 64.0f) / 63.0f, -1.0f, 1.0f);
    sample_set_volume_pan(c, handle, volume, pan);
}

void miles_open_driver(GuestContext& c) {
    uint32_t driver = new_handle_block(c);
    store_u32(c, stack_arg(c, 1), driver);
    trace(c, "driver {:#x}", driver);
    miles_return(c, 0);
}

void miles_allocate_sequence(GuestContext& c) {
    uint32_t block = new_handle_block(c);
    {
        std::lock_guard lock(miles_mutex);
        state().sequence_block = block;
    }
    miles_return(c, block);
}

void miles_load_sequence(GuestContext& c) {
    const uint32_t image = stack_arg(c, 2), number = stack_arg(c, 3);
    std::optional<XmidiSong> song = xmidi_sequence(c, image, number);
    if (!song) {
        fmt::print("  Miles: the song at {:#x} can't be read\n", image);
        return miles_return(c, 0);
    }
    trace(c, "song {} at {:#x}: {} events, {:.0f} seconds", number, image, song->events.size(),
          song->total_ticks / XMIDI_TICKS_PER_SECOND);
    sequence_load(c, std::move(*song));
    miles_return(c, 1);
}

void miles_start_sequence(GuestContext& c) {
    sequence_restart(c);
    miles_return(c, 0);
}

void miles_pause_sequence(GuestContext& c) {
    sequence_pause(c, true);
    miles_return(c, 0);
}

void miles_resume_sequence(GuestContext& c) {
    auto [playing, ended] = sequence_status(c);
    if (!playing && !ended) sequence_pause(c, false);
    miles_return(c, 0);
}

void miles_end_sequence(GuestContext& c) {
    sequence_end(c);
    miles_return(c, 0);
}

void miles_set_sequence_volume(GuestContext& c) {
    int32_t volume = std::clamp(static_cast<int32_t>(stack_arg(c, 2)), 0, 127);
    int32_t fade = static_cast<int32_t>(stack_arg(c, 3));
    sequence_set_volume(c, volume / 127.0f, fade > 0 ? static_cast<uint32_t>(fade) : 0);
    miles_return(c, 0);
}

void miles_set_sequence_loop_count(GuestContext& c) {
    if (auto& s = c.host->audio->sequence) {
        uint32_t count = stack_arg(c, 2);
        s->loop_limited = count != 0;
        s->loops_left = count - 1;
    }
    miles_return(c, 0);
}

void miles_allocate_sample(GuestContext& c) {
    uint32_t sample = new_handle_block(c);
    miles_store_sample_params(sample, SampleParams{});
    miles_return(c, sample);
}

void miles_release_sample(GuestContext& c) {
    uint32_t sample = stack_arg(c, 1);
    sample_release(c, sample);
    {
        std::lock_guard lock(miles_mutex);
        state().samples.erase(sample);
    }
    miles_return(c, 0);
}

void miles_init_sample(GuestContext& c) {
    uint32_t sample = stack_arg(c, 1);
    sample_stop(c, sample);
    miles_store_sample_params(sample, SampleParams{});
    miles_return(c, 0);
}

void miles_set_sample_file(GuestContext& c) {
    const uint32_t sample = stack_arg(c, 1), file = stack_arg(c, 2);
    std::optional<WaveData> wave = read_riff_wave(c, file);
    if (!wave || wave->format_tag != 1 || (wave->bits != 8 && wave->bits != 16) || wave->channels == 0) {
        trace(c, "{:#x} can't play the file at {:#x}", sample, file);
        return miles_return(c, 0);
    }
    const SampleParams before = miles_sample_params(sample);
    SampleParams after = before;
    after.address = wave->data_address;
    after.length = wave->length;
    after.channels = wave->channels;
    after.bits = wave->bits;
    after.rate = wave->rate;
    replace_data(c, sample, before, after);
    miles_return(c, 1);
}

void miles_set_sample_address(GuestContext& c) {
    const uint32_t sample = stack_arg(c, 1);
    const SampleParams before = miles_sample_params(sample);
    SampleParams after = before;
    after.address = stack_arg(c, 2);
    after.length = stack_arg(c, 3);
    replace_data(c, sample, before, after);
    miles_return(c, 0);
}

void miles_start_sample(GuestContext& c) {
    const uint32_t sample = stack_arg(c, 1);
    SampleParams p = change_sample(c, [](SampleParams& p) { p.playing = true; });
    start_channel(c, sample, p);
    trace(c, "{:#x} plays {} bytes at {:#x}, {} a second, volume {} pan {}", sample, p.length, p.address, p.rate,
          p.volume, p.pan);
    miles_return(c, 0);
}

void miles_end_sample(GuestContext& c) {
    sample_stop(c, stack_arg(c, 1));
    change_sample(c, [](SampleParams& p) { p.playing = false; });
    miles_return(c, 0);
}

void miles_set_sample_rate(GuestContext& c) {
    const uint32_t rate = stack_arg(c, 2);
    change_sample(c, [&](SampleParams& p) { p.rate = rate; });
    sample_set_rate(c, stack_arg(c, 1), rate);
    miles_return(c, 0);
}

void miles_set_sample_volume(GuestContext& c) {
    const uint32_t volume = stack_arg(c, 2) & 0xFFFF;
    miles_apply_volume(c, stack_arg(c, 1), change_sample(c, [&](SampleParams& p) { p.volume = volume; }));
    miles_return(c, 0);
}

void miles_set_sample_pan(GuestContext& c) {
    const uint32_t pan = stack_arg(c, 2) & 0xFFFF;
    miles_apply_volume(c, stack_arg(c, 1), change_sample(c, [&](SampleParams& p) { p.pan = pan; }));
    miles_return(c, 0);
}

void miles_set_sample_loop_count(GuestContext& c) {
    const uint32_t count = stack_arg(c, 2);
    change_sample(c, [&](SampleParams& p) { p.loop_count = count; });  // used at the next start
    miles_return(c, 0);
}

void miles_sample_status(GuestContext& c) {
    const uint32_t sample = stack_arg(c, 1);
    bool playing = miles_sample_params(sample).playing && sample_is_playing(c, sample);
    miles_return(c, playing ? 4 : 2);
}

void miles_set_master_volume(GuestContext& c) {
    std::vector<std::pair<uint32_t, SampleParams>> samples;
    {
        std::lock_guard lock(miles_mutex);
        state().master_volume = stack_arg(c, 2);
        samples.assign(state().samples.begin(), state().samples.end());
    }
    for (const auto& [handle, params] : samples) miles_apply_volume(c, handle, params);
    miles_return(c, 0);
}
