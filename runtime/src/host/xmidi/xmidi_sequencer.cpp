// The music sequence: plays an XMIDI song through the synthesizer in output
// frames, cutting each block at the frame boundaries where events and
// note-offs fall.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"

namespace {

constexpr double NEVER = std::numeric_limits<double>::infinity();

MusicSequence* loaded(GuestContext& c) {
    auto& s = c.host->audio->sequence;
    return s ? &*s : nullptr;
}

void silence(AudioState& a, MusicSequence& s) {
    if (a.synth) a.synth->all_notes_off(false);
    s.note_offs.clear();
}

// Plays what is due at the sequence's position; gives false when there is
// nothing more to do before time moves on, with `rest` cut to the frames
// until the next thing that is due.
bool step(Synthesizer& synth, MusicSequence& s, std::size_t& rest) {
    double next_off = NEVER;
    for (const ScheduledNoteOff& n : s.note_offs) next_off = std::min(next_off, n.due);
    double next_event = s.next_event < s.events.size() ? s.events[s.next_event].time : NEVER;
    double stop = std::min({next_off, next_event, static_cast<double>(s.total_ticks)});

    if (stop > s.position) {
        // The slack keeps rounding of the position from moving a frame-exact
        // time one frame later.
        double frames = std::max(std::ceil((stop - s.position) * XMIDI_FRAMES_PER_TICK - 1e-6), 1.0);
        if (frames < static_cast<double>(rest)) rest = static_cast<std::size_t>(frames);
        return false;
    }
    if (s.position >= next_off) {
        std::erase_if(s.note_offs, [&](const ScheduledNoteOff& n) {
            if (n.due > s.position) return false;
            synth.short_message(n.channel, 0x80, n.key, 0);
            return true;
        });
        return true;
    }
    if (s.position >= next_event) {
        const XmidiEvent& e = s.events[s.next_event++];
        uint8_t channel = e.status & 0x0F;
        if (e.note) {
            synth.short_message(channel, 0x90, e.data1, e.data2);
            s.note_offs.push_back({s.position + e.duration, channel, e.data1});
        } else {
            synth.short_message(channel, e.status & 0xF0, e.data1, e.data2);
        }
        return true;
    }
    // The end of the song: another pass, or the end.
    synth.all_notes_off(false);
    s.note_offs.clear();
    bool finished = false;
    if (s.loop_limited) {
        if (s.loops_left == 0)
            finished = true;
        else
            --s.loops_left;
    }
    if (finished || s.total_ticks == 0) {
        s.ended = true;
        return false;
    }
    s.position = 0;
    s.next_event = 0;
    return true;
}

}  // namespace

void sequence_load(GuestContext& c, XmidiSong song) {
    AudioState& a = *c.host->audio;
    if (!a.synth) a.synth = start_midi_synth(c.host->game_name);
    float volume = 1.0f;
    if (a.sequence) {
        volume = a.sequence->volume;
        // The old song's notes would otherwise sound on under the new one,
        // held by its hold pedal or never released at all.
        if (a.synth) {
            for (uint8_t channel = 0; channel < 16; ++channel) a.synth->reset_controllers(channel);
            a.synth->all_notes_off(false);
        }
    }
    MusicSequence s;
    s.events = std::move(song.events);
    s.total_ticks = song.total_ticks;
    s.volume = volume;
    a.sequence = std::move(s);
}

void sequence_restart(GuestContext& c) {
    MusicSequence* s = loaded(c);
    if (s == nullptr) return;
    AudioState& a = *c.host->audio;
    if (a.synth) a.synth->reset();
    s->next_event = 0;
    s->position = 0;
    s->note_offs.clear();
    s->running = true;
    s->ended = false;
}

void sequence_pause(GuestContext& c, bool paused) {
    MusicSequence* s = loaded(c);
    if (s == nullptr) return;
    s->running = !paused;
    if (paused) silence(*c.host->audio, *s);
}

void sequence_end(GuestContext& c) {
    MusicSequence* s = loaded(c);
    if (s == nullptr) return;
    s->running = false;
    silence(*c.host->audio, *s);
    s->ended = true;
}

void sequence_set_volume(GuestContext& c, float volume, uint32_t fade_ms) {
    MusicSequence* s = loaded(c);
    if (s == nullptr) return;
    float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (fade_ms == 0) {
        s->volume = v;
        s->fade.reset();
        return;
    }
    float frames = static_cast<float>(fade_ms) * 44100.0f / 1000.0f;
    s->fade = VolumeFade{v, std::max(std::fabs(v - s->volume) / frames, 0x1p-23f)};
}

std::pair<bool, bool> sequence_status(GuestContext& c) {
    MusicSequence* s = loaded(c);
    if (s == nullptr) return {false, true};
    return {s->running && !s->ended, s->ended};
}

float play_sequence(AudioState& a, float* block, std::size_t frames) {
    MusicSequence& s = *a.sequence;
    Synthesizer& synth = *a.synth;
    for (std::size_t w = 0; w < frames;) {
        std::size_t rest = frames - w;
        if (s.running && !s.ended) {
            while (step(synth, s, rest)) {
            }
        }
        if (s.running && !s.ended) s.position += rest / XMIDI_FRAMES_PER_TICK;
        // Rendered also when stopped, so released notes fade out.
        synth.render(a.render_left.data() + w, a.render_right.data() + w, rest);
        w += rest;
    }

    float peak = 0.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        if (s.fade) {
            const VolumeFade& f = *s.fade;
            s.volume = s.volume < f.target ? std::min(s.volume + f.step, f.target)
                                           : std::max(s.volume - f.step, f.target);
            if (s.volume == f.target) s.fade.reset();
        }
        float gain = s.volume * 1.5f;
        float left = a.render_left[k] * gain, right = a.render_right[k] * gain;
        block[2 * k] += left;
        block[2 * k + 1] += right;
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
    }
    return peak;
}
