// Files the game opens that are answered from memory: the sound-driver
// description files, which describe the runtime's own sound device, and the
// game's configuration when it names a video mode or a speech folder that
// isn't there.  The file on disk is never changed.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dos/dos_internal.h"
#include "host/kernel32/guest_file.h"
#include "host/mod/text.h"
#include "sys/host_file.h"

namespace {

constexpr std::string_view SOUND_DRIVER_TEXT =
    "DEVICE_NAME Recompiled runtime\r\n"
    "DRIVER_NAME RUNTIME\r\n"
    "IO_ADDR 220\r\n"
    "IRQ 7\r\n"
    "DMA_8_BIT 1\r\n"
    "DMA_16_BIT 5\r\n";
static_assert(SOUND_DRIVER_TEXT.size() == 100);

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

bool speech_folder_exists(GuestContext& c, char letter) {
    std::error_code ec;
    return std::filesystem::is_directory(map_guest_path(c, std::string("DATA.SFX\\SPEAK_") + letter), ec);
}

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

std::optional<std::vector<uint8_t>> memory_file_for(GuestContext& c, std::string_view path, uint8_t access) {
    const size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (ascii_iequals(name, "DIG.INI") || ascii_iequals(name, "MDI.INI"))
        return std::vector<uint8_t>(SOUND_DRIVER_TEXT.begin(), SOUND_DRIVER_TEXT.end());
    if (!ascii_iequals(name, "INIT.CFG") || (access & 3) != 0) return std::nullopt;

    auto read = read_whole_file(map_guest_path(c, path));
    const auto* whole = std::get_if<std::vector<uint8_t>>(&read);
    if (whole == nullptr) return std::nullopt;
    const std::string bytes(whole->begin(), whole->end());
    const bool speech0 = speech_folder_exists(c, 'D'), speech1 = speech_folder_exists(c, 'E');
    auto corrected = check_init_cfg_video_mode(bytes);
    if (auto speech = check_init_cfg_speech(corrected ? *corrected : bytes, speech0, speech1)) corrected = speech;
    if (!corrected) return std::nullopt;
    return std::vector<uint8_t>(corrected->begin(), corrected->end());
}
