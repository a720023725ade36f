// FluidSynth over the built-in bank: a note sounds after its attack and dies
// away after its release, all notes off cuts at once, and what isn't a
// SoundFont is refused.  (That the bank comes from memory, with no file
// opened, fluid_synth_opens_test.cpp shows on Linux.)
#include <fluidsynth.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/midi/midi.h"

namespace {

std::unique_ptr<Synthesizer> synth_over_builtin_bank() {
    SynthStartError error;
    auto synth = make_fluid_synth(builtin_sound_bank(), error);
    EXPECT_TRUE(synth) << error.text;
    return synth;
}

double rms(const std::vector<float>& left, const std::vector<float>& right) {
    double sum = 0;
    for (std::size_t i = 0; i < left.size(); ++i) sum += left[i] * left[i] + right[i] * right[i];
    return std::sqrt(sum / (2.0 * left.size()));
}

double render_rms(Synthesizer& synth, double seconds) {
    std::vector<float> left(static_cast<std::size_t>(seconds * MIDI_SAMPLE_RATE)), right(left.size());
    synth.render(left.data(), right.data(), left.size());
    return rms(left, right);
}

TEST(FluidSynthBank, NoteSoundsAndDiesAway) {
    auto synth = synth_over_builtin_bank();
    ASSERT_TRUE(synth);
    EXPECT_LT(render_rms(*synth, 0.1), 1e-6);  // silence before any note

    synth->short_message(0, 0xC0, 0, 0);  // piano
    synth->short_message(0, 0x90, 60, 110);
    double attack = render_rms(*synth, 0.3);
    EXPECT_GT(attack, 0.005);

    synth->short_message(0, 0x80, 60, 0);
    render_rms(*synth, 3.0);
    double released = render_rms(*synth, 0.2);
    EXPECT_LT(released, attack / 100);
}

TEST(FluidSynthBank, AllNotesOffCutsAtOnce) {
    // The same held note, then all notes off: cut on one synthesizer,
    // released on the other.
    std::unique_ptr<Synthesizer> cut = synth_over_builtin_bank(), released = synth_over_builtin_bank();
    ASSERT_TRUE(cut && released);
    double held = 0;
    for (Synthesizer* synth : {cut.get(), released.get()}) {
        synth->short_message(0, 0xC0, 19, 0);  // church organ: it holds while the key is down
        synth->short_message(0, 0x90, 60, 110);
        held = render_rms(*synth, 0.5);
    }
    cut->all_notes_off(true);
    released->all_notes_off(false);
    // Cut: the voices stop within a hundredth of a second and what is left
    // is the reverb's tail of what sounded (how long that lasts is the
    // reverb's: FluidSynth 2.6's rings longer than 2.3's), well below the
    // note and below the release, which still sounds.
    EXPECT_LT(render_rms(*cut, 0.02), held / 3);
    EXPECT_GT(render_rms(*released, 0.02), held / 2);
    render_rms(*cut, 0.2);
    EXPECT_LT(render_rms(*cut, 0.3), held / 5);
}

TEST(FluidSynthBank, ABankThatIsNoSoundFontIsRefused) {
    std::vector<uint8_t> junk(4096, 0x5A);
    SynthStartError error;
    EXPECT_FALSE(make_fluid_synth(junk, error));
    EXPECT_TRUE(error.bank);
    EXPECT_FALSE(error.text.empty());
}

}  // namespace
