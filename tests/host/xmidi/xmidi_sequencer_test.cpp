// The music sequence in output frames (367.5 a tick), through a synthesizer
// that records when each message arrives.
#include <cmath>

#include "host/audio/sound_fixture.h"
#include "host/midi/fake_synth.h"

namespace {

XmidiEvent note(uint32_t t, uint8_t status, uint8_t key, uint8_t velocity, uint32_t duration) {
    return {t, true, status, key, velocity, duration};
}
XmidiEvent message(uint32_t t, uint8_t status, uint8_t a, uint8_t b = 0) { return {t, false, status, a, b, 0}; }

class Sequencer : public SoundTest {
protected:
    Sequencer() { audio().synth = std::make_unique<FakeSynth>(log); }

    void load(std::vector<XmidiEvent> events, uint32_t total) { sequence_load(c, XmidiSong{std::move(events), total}); }
    MusicSequence& seq() { return *audio().sequence; }

    std::vector<SynthCall> log;
};

// A note of two ticks on channel 1 and a program change half way.
std::vector<XmidiEvent> two_ticks() { return {note(0, 0x91, 60, 100, 2), message(1, 0xC1, 5)}; }

TEST_F(Sequencer, EventsFallOnTheFirstFrameAtOrAfterTheirTime) {
    load(two_ticks(), 2);
    EXPECT_EQ(sequence_status(c), std::pair(false, true));  // loaded: not yet playing
    sequence_restart(c);
    EXPECT_EQ(sequence_status(c), std::pair(true, false));
    mix_frames(500);
    mix_frames(1000);
    std::vector<SynthCall> want = {
        {0, "reset"}, {0, "90 1 60 100"}, {368, "c0 1 5 0"}, {735, "80 1 60 0"}, {735, "release"}};
    EXPECT_EQ(log, want);
    EXPECT_EQ(sequence_status(c), std::pair(false, true));  // finished
    EXPECT_TRUE(seq().running);
}

TEST_F(Sequencer, LoopCounts) {
    struct Case {
        bool limited;
        uint32_t loops_left;
        int note_ons;
        bool ended;
    } cases[] = {
        {true, 0, 1, true},    // count 1: once
        {true, 1, 2, true},    // count 2: twice
        {false, 0, 10, false}, // count 0: without end
    };
    for (const Case& l : cases) {
        log.clear();
        load(two_ticks(), 2);
        seq().loop_limited = l.limited;
        seq().loops_left = l.loops_left;
        sequence_restart(c);
        mix_frames(735 * 10 - 1);
        int ons = 0;
        for (const SynthCall& call : log) ons += call.what.starts_with("90");
        EXPECT_EQ(ons, l.note_ons) << l.loops_left;
        EXPECT_EQ(seq().ended, l.ended) << l.loops_left;
    }
}

TEST_F(Sequencer, EmptySongEndsAtOnce) {
    load({}, 0);
    sequence_restart(c);
    mix_frames(10);
    EXPECT_TRUE(seq().running);
    EXPECT_TRUE(seq().ended);
    EXPECT_EQ(sequence_status(c), std::pair(false, true));
}

TEST_F(Sequencer, PauseHoldsThePlaceAndResumeGoesOn) {
    load({note(0, 0x90, 60, 100, 1), note(4, 0x90, 62, 100, 1)}, 5);
    sequence_restart(c);
    mix_frames(400);
    sequence_pause(c, true);
    EXPECT_EQ(log.back(), (SynthCall{400, "release"}));
    double position = seq().position;
    mix_frames(4000);
    EXPECT_EQ(seq().position, position);
    EXPECT_EQ(sequence_status(c), std::pair(false, false));
    sequence_pause(c, false);
    mix_frames(2000);
    // The second note falls at tick 4, counted in frames that played.
    EXPECT_EQ(log.back().what, "release");
    bool second = false;
    for (const SynthCall& call : log)
        if (call.what == "90 0 62 100") second = call.frame >= 4400 + 1070 && call.frame <= 4400 + 1071;
    EXPECT_TRUE(second);
}

TEST_F(Sequencer, EndStopsAndReleases) {
    load(two_ticks(), 2);
    sequence_restart(c);
    mix_frames(10);
    sequence_end(c);
    EXPECT_EQ(log.back().what, "release");
    EXPECT_TRUE(seq().note_offs.empty());
    EXPECT_EQ(sequence_status(c), std::pair(false, true));
}

TEST_F(Sequencer, FadeAndVolume) {
    load({note(0, 0x90, 60, 100, 100000)}, 100000);
    sequence_restart(c);
    sequence_set_volume(c, 0.0f, 1000);  // from 1.0: a step of 1/44100 a frame
    EXPECT_FLOAT_EQ(seq().fade->step, 1.0f / 44100);
    mix_frames(22050);
    EXPECT_NEAR(seq().volume, 0.5f, 1e-3);
    EXPECT_NEAR(captured()[2 * 22049], 0.1f * 1.5f * 0.5f, 1e-4);
    mix_frames(21900);  // 44,100 frames in all, less single-precision slack
    EXPECT_GT(seq().volume, 0.0f);
    EXPECT_TRUE(seq().fade);
    mix_frames(600);
    EXPECT_EQ(seq().volume, 0.0f);
    EXPECT_FALSE(seq().fade);

    sequence_set_volume(c, 2.0f, 0);  // kept within 0..1, at once
    EXPECT_EQ(seq().volume, 1.0f);
    sequence_set_volume(c, 1.0f, 1000);  // no distance: the smallest step
    EXPECT_EQ(seq().fade->step, 0x1p-23f);
    mix_frames(1);
    EXPECT_FALSE(seq().fade);
}

TEST_F(Sequencer, NewSongSilencesTheOldOne) {
    load({note(0, 0x90, 60, 100, 1000)}, 1000);
    sequence_set_volume(c, 0.25f, 0);
    sequence_restart(c);
    mix_frames(100);
    log.clear();
    load(two_ticks(), 2);
    ASSERT_EQ(log.size(), 17u);
    EXPECT_EQ(log.front().what, "controllers 0");  // the hold pedal lets go
    EXPECT_EQ(log.back().what, "release");
    EXPECT_EQ(seq().volume, 0.25f);  // the volume carries over
    EXPECT_EQ(sequence_status(c), std::pair(false, true));
}

TEST_F(Sequencer, WithoutSynthesizerNothingAdvances) {
    load(two_ticks(), 2);
    audio().synth.reset();
    sequence_restart(c);
    mix_frames(1000);
    EXPECT_EQ(seq().position, 0.0);
    EXPECT_FLOAT_EQ(captured()[0], 0.0f);
}

TEST_F(Sequencer, OperationsWithoutASongDoNothing) {
    sequence_restart(c);
    sequence_pause(c, true);
    sequence_end(c);
    sequence_set_volume(c, 0.5f, 10);
    EXPECT_FALSE(audio().sequence);
    EXPECT_EQ(sequence_status(c), std::pair(false, true));
    EXPECT_TRUE(log.empty());
}

}  // namespace
