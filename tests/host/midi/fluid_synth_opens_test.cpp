// FluidSynth over the built-in bank takes the bank from memory: no file is
// opened meanwhile.  Every file this process opens is seen by wrappers of
// the C library's open functions, which the program exports so that
// FluidSynth and the libraries under it call them: a way only Linux has.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/midi/midi.h"

// Every file this process opens while `counting` is set.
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

}  // namespace
