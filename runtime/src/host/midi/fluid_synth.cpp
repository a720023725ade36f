// The synthesizer through FluidSynth, over a bank read from memory: the bank
// goes in through the SoundFont loader's file callbacks, so no file is opened.
#include <fluidsynth.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "host/midi/midi.h"
#include "host/video/message_box.h"
#include "sys/library.h"

// The built-in bank, linked in from its own object where the program wants
// it, which hands it over as the program starts; without that object both
// stay null.
namespace {
const uint8_t* sound_bank_begin = nullptr;
const uint8_t* sound_bank_end = nullptr;
}  // namespace

extern "C" void recomp_use_sound_bank(const uint8_t* begin, const uint8_t* end) {
    sound_bank_begin = begin;
    sound_bank_end = end;
}

std::span<const uint8_t> builtin_sound_bank() {
    if (sound_bank_begin == nullptr || sound_bank_end == nullptr) return {};
    return {sound_bank_begin, sound_bank_end};
}

namespace {

// FluidSynth's functions, loaded with the library when the first
// synthesizer starts.
#define FLUID_FUNCTIONS(X) \
    X(fluid_set_log_function) \
    X(new_fluid_settings) \
    X(delete_fluid_settings) \
    X(fluid_settings_setnum) \
    X(fluid_settings_setint) \
    X(new_fluid_synth) \
    X(delete_fluid_synth) \
    X(new_fluid_defsfloader) \
    X(fluid_sfloader_set_callbacks) \
    X(fluid_synth_add_sfloader) \
    X(fluid_synth_sfload) \
    X(fluid_synth_noteoff) \
    X(fluid_synth_noteon) \
    X(fluid_synth_key_pressure) \
    X(fluid_synth_cc) \
    X(fluid_synth_program_change) \
    X(fluid_synth_channel_pressure) \
    X(fluid_synth_pitch_bend) \
    X(fluid_synth_all_sounds_off) \
    X(fluid_synth_all_notes_off) \
    X(fluid_synth_system_reset) \
    X(fluid_synth_write_float)

struct FluidLibrary {
#define FLUID_POINTER(name) decltype(&::name) name = nullptr;
    FLUID_FUNCTIONS(FLUID_POINTER)
#undef FLUID_POINTER
};

const FluidLibrary* fluid = nullptr;

// Loads the library once; gives false with the reason when it can't.
bool load_fluid(std::string& why) {
    static FluidLibrary library;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* reason = "";
        void* handle = open_library(FLUIDSYNTH_LIBRARY, reason);
        if (!handle) {
            failure = fmt::format("FluidSynth can't be loaded ({})", reason);
        } else {
#define FLUID_LOAD(name)                                                                            \
    library.name = reinterpret_cast<decltype(library.name)>(library_symbol(handle, #name));      \
    if (!library.name && failure.empty()) failure = "this FluidSynth has no " #name;
            FLUID_FUNCTIONS(FLUID_LOAD)
#undef FLUID_LOAD
        }
        if (failure.empty()) fluid = &library;
    }
    why = failure;
    return fluid != nullptr;
}

// The name the bank is loaded by; only the memory callbacks know it.
constexpr const char* BANK_NAME = "&built-in General MIDI bank";

// The loader callbacks carry no user data, so the bank being loaded is
// handed over here, one load at a time.
std::mutex load_mutex;
std::span<const uint8_t> loading_bank;
std::atomic<uint64_t> bank_opens{0}, other_opens{0};

// FluidSynth's error lines of the load in progress.
std::string load_errors;

struct BankFile {
    std::span<const uint8_t> bytes;
    fluid_long_long_t position = 0;
};

void* bank_open(const char* name) {
    if (name == nullptr || std::strcmp(name, BANK_NAME) != 0) {
        ++other_opens;
        return nullptr;
    }
    ++bank_opens;
    return new BankFile{loading_bank};
}

int bank_read(void* buffer, fluid_long_long_t count, void* handle) {
    auto* f = static_cast<BankFile*>(handle);
    auto size = static_cast<fluid_long_long_t>(f->bytes.size());
    if (count < 0 || count > size - f->position) return FLUID_FAILED;
    std::memcpy(buffer, f->bytes.data() + f->position, static_cast<std::size_t>(count));
    f->position += count;
    return FLUID_OK;
}

int bank_seek(void* handle, fluid_long_long_t offset, int origin) {
    auto* f = static_cast<BankFile*>(handle);
    auto size = static_cast<fluid_long_long_t>(f->bytes.size());
    fluid_long_long_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? f->position : size;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return FLUID_FAILED;
    if (offset < -base || offset > size - base) return FLUID_FAILED;
    f->position = base + offset;
    return FLUID_OK;
}

fluid_long_long_t bank_tell(void* handle) { return static_cast<BankFile*>(handle)->position; }

int bank_close(void* handle) {
    delete static_cast<BankFile*>(handle);
    return FLUID_OK;
}

void keep_error(int, const char* message, void*) {
    if (!load_errors.empty()) load_errors += "; ";
    load_errors += message;
}
void drop_message(int, const char*, void*) {}
void print_error(int, const char* message, void*) { fmt::print("the MIDI synthesizer: {}\n", message); }

// Errors while loading are kept for the failure message; later ones are
// diagnostics of their own.
void log_errors(fluid_log_function_t errors) {
    fluid->fluid_set_log_function(FLUID_PANIC, errors, nullptr);
    fluid->fluid_set_log_function(FLUID_ERR, errors, nullptr);
    fluid->fluid_set_log_function(FLUID_WARN, drop_message, nullptr);
    fluid->fluid_set_log_function(FLUID_INFO, drop_message, nullptr);
    fluid->fluid_set_log_function(FLUID_DBG, drop_message, nullptr);
}

class FluidSynth final : public Synthesizer {
public:
    FluidSynth(fluid_settings_t* settings, fluid_synth_t* synth) : settings_(settings), synth_(synth) {}
    ~FluidSynth() override {
        fluid->delete_fluid_synth(synth_);
        fluid->delete_fluid_settings(settings_);
    }

    void short_message(uint8_t channel, uint8_t command, uint8_t data1, uint8_t data2) override {
        switch (command) {
        case 0x80: fluid->fluid_synth_noteoff(synth_, channel, data1); break;
        case 0x90: fluid->fluid_synth_noteon(synth_, channel, data1, data2); break;
        case 0xA0: fluid->fluid_synth_key_pressure(synth_, channel, data1, data2); break;
        case 0xB0: fluid->fluid_synth_cc(synth_, channel, data1, data2); break;
        case 0xC0: fluid->fluid_synth_program_change(synth_, channel, data1); break;
        case 0xD0: fluid->fluid_synth_channel_pressure(synth_, channel, data1); break;
        case 0xE0: fluid->fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7); break;
        default: break;
        }
    }
    void all_notes_off(bool immediate) override {
        if (immediate)
            fluid->fluid_synth_all_sounds_off(synth_, -1);
        else
            fluid->fluid_synth_all_notes_off(synth_, -1);
    }
    void reset() override { fluid->fluid_synth_system_reset(synth_); }
    void reset_controllers(uint8_t channel) override { fluid->fluid_synth_cc(synth_, channel, 121, 0); }
    void render(float* left, float* right, std::size_t frames) override {
        // FluidSynth takes an int count; a block is at most a quarter second.
        while (frames > 0) {
            int n = static_cast<int>(std::min<std::size_t>(frames, 1 << 20));
            fluid->fluid_synth_write_float(synth_, n, left, 0, 1, right, 0, 1);
            left += n;
            right += n;
            frames -= static_cast<std::size_t>(n);
        }
    }

private:
    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
};

}  // namespace

SoundBankOpens sound_bank_opens() { return {bank_opens.load(), other_opens.load()}; }

std::unique_ptr<Synthesizer> make_fluid_synth(std::span<const uint8_t> bank, SynthStartError& error) {
    std::lock_guard lock(load_mutex);
    std::string why;
    if (!load_fluid(why)) {
        error = {false, why, true};
        return nullptr;
    }
    load_errors.clear();
    log_errors(keep_error);
    struct PrintLater {
        ~PrintLater() { log_errors(print_error); }
    } print_later;

    fluid_settings_t* settings = fluid->new_fluid_settings();
    if (settings == nullptr) {
        error = {false, "no memory for its settings"};
        return nullptr;
    }
    fluid->fluid_settings_setnum(settings, "synth.sample-rate", MIDI_SAMPLE_RATE);
    fluid->fluid_settings_setint(settings, "synth.polyphony", 64);
    fluid->fluid_settings_setint(settings, "synth.reverb.active", 1);
    fluid->fluid_settings_setint(settings, "synth.chorus.active", 1);
    fluid->fluid_settings_setint(settings, "audio.period-size", 64);
    fluid_synth_t* synth = fluid->new_fluid_synth(settings);
    if (synth == nullptr) {
        error = {false, load_errors.empty() ? "FluidSynth refused its settings" : load_errors};
        fluid->delete_fluid_settings(settings);
        return nullptr;
    }
    auto result = std::make_unique<FluidSynth>(settings, synth);

    fluid_sfloader_t* loader = fluid->new_fluid_defsfloader(settings);
    if (loader == nullptr) {
        error = {true, "no memory for its loader"};
        return nullptr;
    }
    fluid->fluid_sfloader_set_callbacks(loader, bank_open, bank_read, bank_seek, bank_tell, bank_close);
    fluid->fluid_synth_add_sfloader(synth, loader);

    loading_bank = bank;
    int id = fluid->fluid_synth_sfload(synth, BANK_NAME, 1);
    loading_bank = {};
    if (id == FLUID_FAILED) {
        error = {true, load_errors.empty() ? "it isn't a SoundFont bank" : load_errors};
        return nullptr;
    }
    return result;
}

std::unique_ptr<Synthesizer> start_midi_synth(std::string_view title) {
    std::span<const uint8_t> bank = builtin_sound_bank();
    if (bank.empty()) {
        fmt::print("the MIDI sound bank can't be read: this build has no built-in bank\n");
        return nullptr;
    }
    SynthStartError error;
    std::unique_ptr<Synthesizer> synth = make_fluid_synth(bank, error);
    if (!synth) {
        if (error.bank)
            fmt::print("the MIDI sound bank can't be read: {}\n", error.text);
        else
            fmt::print("the MIDI synthesizer can't start: {}\n", error.text);
        std::fflush(stdout);
        static std::atomic<bool> shown{false};
        if (error.library && !shown.exchange(true))
            show_library_box(title, fmt::format("the MIDI synthesizer can't start: {}", error.text));
    }
    return synth;
}
