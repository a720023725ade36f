// FluidSynth over the built-in bank: the bank comes from memory, and a note
// sounds after its attack and dies away after its release.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "host/midi/midi.h"

// Every file this process opens while `counting` is set, seen by wrappers of
// the C library's open functions (this program exports them, so FluidSynth
// and the libraries under it call these).
namespace {
std::atomic<bool> counting{false};
std::mutex opened_mutex;
std::vector<std::string> opened;

void note_open(const char* path) {
    if (!counting || path == nullptr) return;
    // The system's own tables (processor counts and the like) are not files
    // of the program.
    for (const char* system : {"/proc/", "/sys/", "/dev/"})
        if (std::strncmp(path, system, std::strlen(system)) == 0) return;
    std::lock_guard lock(opened_mutex);
    opened.emplace_back(path);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    unsigned mode = va_arg(ap, unsigned);
    va_end(ap);
    note_open(path);
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    unsigned mode = va_arg(ap, unsigned);
    va_end(ap);
    note_open(path);
    return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    unsigned mode = va_arg(ap, unsigned);
    va_end(ap);
    note_open(path);
    return next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    note_open(path);
    return next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    note_open(path);
    return next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}
}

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

TEST(FluidSynthBank, LoadsFromMemoryWithoutOpeningAFile) {
    ASSERT_FALSE(builtin_sound_bank().empty()) << "this build has no built-in bank";
    SoundBankOpens before = sound_bank_opens();
    counting = true;
    auto synth = synth_over_builtin_bank();
    counting = false;
    SoundBankOpens after = sound_bank_opens();
    EXPECT_GE(after.bank, before.bank + 1);
    EXPECT_EQ(after.other, before.other);
    std::lock_guard lock(opened_mutex);
    EXPECT_TRUE(opened.empty()) << "opened " << opened.front();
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

TEST(FluidSynthBank, OpenWrappersSeeTheLibrarysOwnOpens) {
    // The check above means something only if a file FluidSynth opens itself
    // is seen: its own file loader on a bank that isn't there.
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    const char* path = "/tmp/recomp-no-such-bank.sf2";
    counting = true;
    EXPECT_EQ(fluid_synth_sfload(synth, path, 1), FLUID_FAILED);
    counting = false;
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    std::lock_guard lock(opened_mutex);
    EXPECT_NE(std::find(opened.begin(), opened.end(), path), opened.end());
    opened.clear();
}

TEST(FluidSynthBank, AllNotesOffCutsAtOnce) {
    auto synth = synth_over_builtin_bank();
    ASSERT_TRUE(synth);
    synth->short_message(0, 0xC0, 19, 0);  // church organ: it holds while the key is down
    synth->short_message(0, 0x90, 60, 110);
    double held = render_rms(*synth, 0.5);
    synth->all_notes_off(true);
    // Cut: the voices stop at once and only a short reverb tail is left,
    // which has died down a fifth of a second later.
    render_rms(*synth, 0.2);
    EXPECT_LT(render_rms(*synth, 0.3), held / 20);
}

TEST(FluidSynthBank, ABankThatIsNoSoundFontIsRefused) {
    std::vector<uint8_t> junk(4096, 0x5A);
    SynthStartError error;
    EXPECT_FALSE(make_fluid_synth(junk, error));
    EXPECT_TRUE(error.bank);
    EXPECT_FALSE(error.text.empty());
}

}  // namespace
