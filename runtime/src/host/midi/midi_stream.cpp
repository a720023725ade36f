// The winmm MIDI stream: MIDIHDR buffers of MIDIEVENT records played in
// sample time into the synthesizer, and the notifications they produce.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"
#include "host/mod/services.h"

namespace {

// MIDIHDR fields and flags.
constexpr uint32_t HDR_DATA = 0, HDR_BYTES_RECORDED = 8, HDR_FLAGS = 16, HDR_OFFSET = 28;
constexpr uint32_t MHDR_DONE = 1, MHDR_INQUEUE = 4, MHDR_ISSTRM = 8;
// MIDIEVENT: delta time, stream id, event word, then a long event's bytes.
constexpr uint32_t EVENT_SIZE = 12;
constexpr uint32_t MEVT_F_CALLBACK = 0x40000000u, MEVT_F_LONG = 0x80000000u;
constexpr uint32_t MEVT_SHORTMSG = 0, MEVT_TEMPO = 1;
constexpr double TIME_SLACK = 1e-6;  // frames

MidiStream* stream_for(AudioState& a, uint32_t handle) {
    return a.midi_stream && a.midi_stream->handle == handle ? &*a.midi_stream : nullptr;
}

void queue_callback(AudioState& a, const MidiStream& s, uint32_t message, uint32_t header) {
    a.midi_callbacks.push_back({s.callback_type, s.callback, s.handle, message, header});
}

void mark_done(GuestContext& c, AudioState& a, const MidiStream& s, uint32_t header) {
    store_u32(c, header + HDR_FLAGS, (load_u32(c, header + HDR_FLAGS) & ~(MHDR_DONE | MHDR_INQUEUE)) | MHDR_DONE);
    queue_callback(a, s, MOM_DONE, header);
}

void render_synth(AudioState& a, std::size_t from, std::size_t frames) {
    if (a.synth && frames > 0) a.synth->render(a.render_left.data() + from, a.render_right.data() + from, frames);
}

double samples_per_tick(const MidiStream& s) {
    return s.tempo / 1000000.0 / std::max<uint32_t>(s.time_division, 1) * MIDI_SAMPLE_RATE;
}

// Advances the stream through one block of `frames` frames, rendering the
// synthesizer between events.
void play_stream(GuestContext& c, AudioState& a, MidiStream& s, std::size_t frames) {
    std::size_t v = 0;
    while (v < frames) {
        if (!s.playing || s.queue.empty()) {
            render_synth(a, v, frames - v);
            return;
        }
        const uint32_t header = s.queue.front();
        if (uint64_t(s.offset) + EVENT_SIZE > load_u32(c, header + HDR_BYTES_RECORDED)) {
            mark_done(c, a, s, header);
            s.queue.pop_front();
            s.offset = 0;
            s.pending_ticks.reset();
            continue;
        }
        const uint32_t event = load_u32(c, header + HDR_DATA) + s.offset;
        if (!s.pending_ticks) s.pending_ticks = load_u32(c, event);

        const double per_tick = samples_per_tick(s);
        if (per_tick * *s.pending_ticks >= 0.5) {
            // Rounding left over from earlier blocks must not push an event
            // that falls on a frame boundary one frame later.
            double wait = std::ceil(per_tick * *s.pending_ticks - TIME_SLACK);
            std::size_t n = wait < double(frames - v) ? static_cast<std::size_t>(wait) : frames - v;
            render_synth(a, v, n);
            s.pending_ticks = std::max(*s.pending_ticks - n / per_tick, 0.0);
            v += n;
            continue;
        }

        const uint32_t word = load_u32(c, event + 8);
        const uint32_t parameter = word & 0xFFFFFF;
        const uint32_t type = (word >> 24) & 0x3F;
        if ((word & MEVT_F_LONG) == 0) {
            if (type == MEVT_SHORTMSG && a.synth)
                a.synth->short_message(word & 0x0F, word & 0xF0, (word >> 8) & 0x7F, (word >> 16) & 0x7F);
            else if (type == MEVT_TEMPO)
                s.tempo = parameter != 0 ? parameter : 1;
        }
        if (word & MEVT_F_CALLBACK) {
            store_u32(c, header + HDR_OFFSET, s.offset);
            queue_callback(a, s, MOM_POSITIONCB, header);
        }
        uint64_t next = uint64_t(s.offset) + EVENT_SIZE;
        if (word & MEVT_F_LONG) next += (uint64_t(parameter) + 3) & ~uint64_t(3);
        // Past the data the header is finished; the offset must not wrap back into it.
        s.offset = static_cast<uint32_t>(std::min<uint64_t>(next, 0xFFFFFFFFu));
        s.pending_ticks.reset();
    }
}

}  // namespace

uint32_t open_midi_stream(GuestContext& c, uint32_t handle_out, uint32_t callback, uint32_t instance,
                          uint32_t open_flags) {
    AudioState& a = *c.host->audio;
    if (a.midi_stream) return MMSYSERR_ALLOCATED;
    if (!a.synth) a.synth = start_midi_synth(c.host->game_name);
    MidiStream s;
    s.handle = c.host->new_handle();
    s.callback = callback;
    s.instance = instance;
    s.callback_type = open_flags & 0x70000;
    store_u32(c, handle_out, s.handle);
    a.midi_stream = std::move(s);
    return MMSYSERR_NOERROR;
}

uint32_t close_midi_stream(GuestContext& c, uint32_t handle) {
    AudioState& a = *c.host->audio;
    MidiStream* s = stream_for(a, handle);
    if (s == nullptr) return MMSYSERR_INVALHANDLE;
    if (!s->queue.empty()) return MIDIERR_STILLPLAYING;
    a.midi_stream.reset();
    if (a.synth) a.synth->reset();
    return MMSYSERR_NOERROR;
}

uint32_t midi_stream_property(GuestContext& c, uint32_t handle, uint32_t record, uint32_t flags) {
    MidiStream* s = stream_for(*c.host->audio, handle);
    if (s == nullptr) return MMSYSERR_INVALHANDLE;
    uint32_t* field = flags & 1 ? &s->time_division : flags & 2 ? &s->tempo : nullptr;
    if (field == nullptr) return MMSYSERR_NOERROR;
    if (flags & 0x80000000u) {
        uint32_t value = load_u32(c, record + 4);
        *field = value != 0 ? value : 1;
    } else {
        store_u32(c, record + 4, *field);
    }
    return MMSYSERR_NOERROR;
}

uint32_t queue_midi_header(GuestContext& c, uint32_t handle, uint32_t header) {
    uint32_t flags = load_u32(c, header + HDR_FLAGS);
    store_u32(c, header + HDR_FLAGS, (flags & ~(MHDR_DONE | MHDR_INQUEUE | MHDR_ISSTRM)) | MHDR_INQUEUE | MHDR_ISSTRM);
    MidiStream* s = stream_for(*c.host->audio, handle);
    if (s == nullptr) return MMSYSERR_INVALHANDLE;
    s->queue.push_back(header);
    return MMSYSERR_NOERROR;
}

uint32_t set_midi_stream_playing(GuestContext& c, uint32_t handle, bool playing) {
    AudioState& a = *c.host->audio;
    MidiStream* s = stream_for(a, handle);
    if (s == nullptr) return MMSYSERR_INVALHANDLE;
    bool was = s->playing;
    s->playing = playing;
    if (was && !playing && a.synth) a.synth->all_notes_off(false);
    return MMSYSERR_NOERROR;
}

uint32_t stop_midi_stream(GuestContext& c, uint32_t handle, bool reset) {
    AudioState& a = *c.host->audio;
    MidiStream* s = stream_for(a, handle);
    if (s == nullptr) return MMSYSERR_INVALHANDLE;
    for (uint32_t header : s->queue) mark_done(c, a, *s, header);
    s->queue.clear();
    s->offset = 0;
    s->pending_ticks.reset();
    s->playing = false;
    if (a.synth) {
        a.synth->all_notes_off(true);
        if (reset)
            for (uint8_t channel = 0; channel < 16; ++channel) a.synth->reset_controllers(channel);
    }
    dispatch_midi_callbacks(c);
    return MMSYSERR_NOERROR;
}

float render_midi_stream(GuestContext& c, float* block, std::size_t count) {
    AudioState& a = *c.host->audio;
    const std::size_t frames = count / 2;
    if (a.render_left.size() < frames) a.render_left.resize(frames, 0.0f);
    if (a.render_right.size() < frames) a.render_right.resize(frames, 0.0f);

    if (!a.midi_stream) {
        if (a.synth && a.sequence) return play_sequence(a, block, frames);
        return 0.0f;
    }
    play_stream(c, a, *a.midi_stream, frames);
    if (!a.synth) return 0.0f;

    auto [left_volume, right_volume] = a.midi_out_volume.value_or(std::pair{1.0f, 1.0f});
    float peak = 0.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        float left = a.render_left[k] * 1.5f * left_volume;
        float right = a.render_right[k] * 1.5f * right_volume;
        block[2 * k] += left;
        block[2 * k + 1] += right;
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
    }
    return peak;
}

void dispatch_midi_callbacks(GuestContext& c) {
    AudioState& a = *c.host->audio;
    if (a.midi_callbacks.empty()) return;
    // Notifications queued while these are delivered wait for the next dispatch.
    std::vector<MidiCallback> rows = std::move(a.midi_callbacks);
    a.midi_callbacks.clear();
    const uint32_t instance = a.midi_stream ? a.midi_stream->instance : 0;
    for (const MidiCallback& row : rows) {
        if (row.target == 0) continue;
        if (row.callback_type == CALLBACK_WINDOW) {
            post_message(c, {row.message, row.stream, row.parameter});
        } else if (row.callback_type == CALLBACK_FUNCTION) {
            // A stdcall callback: it pops its own five arguments.
            const uint32_t ebx = c.ebx, ebp = c.ebp, esi = c.esi, edi = c.edi;
            guest_push(c, 0);
            guest_push(c, row.parameter);
            guest_push(c, instance);
            guest_push(c, row.message);
            guest_push(c, row.stream);
            guest_push(c, 0);
            run_guest_call(c, row.target);
            if (c.next_eip != 0)
                fmt::print("{:#x}, called by the runtime, went back to {:#x} instead\n", row.target, c.next_eip);
            c.ebx = ebx;
            c.ebp = ebp;
            c.esi = esi;
            c.edi = edi;
        }
    }
}
