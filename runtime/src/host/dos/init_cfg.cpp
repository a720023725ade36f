// The corrections of the game's INIT.CFG that the DOS machine serves from
// memory: a video mode this runtime doesn't offer, a speech language whose
// folder is missing.  Pure text functions, so they can be fuzzed alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "host/dos/dos_internal.h"

namespace {

// Video modes the game may ask for: single bits inside this mask.
constexpr uint64_t OFFERED_VIDEO_MODES = 0x1AF;
constexpr uint64_t REPLACEMENT_VIDEO_MODE = 32;

// The run of ASCII digits at `at` and its value; none when the run is empty
// or its value exceeds `limit`.
struct DigitRun {
    size_t length;
    uint64_t value;
};
std::optional<DigitRun> digits_at(std::string_view text, size_t at, uint64_t limit) {
    size_t end = at;
    uint64_t value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        const uint64_t digit = uint64_t(text[end] - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++end;
    }
    if (end == at) return std::nullopt;
    return DigitRun{end - at, value};
}

std::string replaced(std::string_view text, size_t at, size_t length, std::string_view by) {
    std::string out(text.substr(0, at));
    out += by;
    out += text.substr(at + length);
    return out;
}

}  // namespace

std::optional<std::string> check_init_cfg_video_mode(std::string_view text) {
    constexpr std::string_view key = "LORESOLUTION_METHODE=";
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    auto run = digits_at(text, at + key.size(), 0xFFFFFFFFull);
    if (!run) return std::nullopt;
    const uint64_t v = run->value;
    if (v != 0 && (v & (v - 1)) == 0 && (v & OFFERED_VIDEO_MODES) != 0) return std::nullopt;
    fmt::print("INIT.CFG names video mode {}, which isn't offered here: the game is given {}\n", v,
               REPLACEMENT_VIDEO_MODE);
    return replaced(text, at + key.size(), run->length, fmt::format("{}", REPLACEMENT_VIDEO_MODE));
}

std::optional<std::string> check_init_cfg_speech(std::string_view text, bool speech0_exists, bool speech1_exists) {
    constexpr std::string_view key = "\nSPEAK=";
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    auto run = digits_at(text, at + key.size(), UINT64_MAX);
    if (!run) return std::nullopt;
    if ((run->value == 0 && speech0_exists) || (run->value == 1 && speech1_exists)) return std::nullopt;
    if (!speech0_exists && !speech1_exists) return std::nullopt;
    const unsigned given = speech0_exists ? 0 : 1;
    fmt::print("INIT.CFG names speech {}, whose folder isn't there: the game is given {}\n", run->value, given);
    return replaced(text, at + key.size(), run->length, fmt::format("{}", given));
}

