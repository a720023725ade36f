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

}  // namespace

bool speech_folder_exists(GuestContext& c, char letter) {
    std::error_code ec;
    const auto folder = map_guest_path(c, std::string("DATA.SFX\\SPEAK_") + letter);
    return folder && std::filesystem::is_directory(*folder, ec);
}

std::optional<std::vector<uint8_t>> memory_file_for(GuestContext& c, std::string_view path, uint8_t access) {
    const size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (ascii_iequals(name, "DIG.INI") || ascii_iequals(name, "MDI.INI"))
        return std::vector<uint8_t>(SOUND_DRIVER_TEXT.begin(), SOUND_DRIVER_TEXT.end());
    if (!ascii_iequals(name, "INIT.CFG") || (access & 3) != 0) return std::nullopt;

    const auto file = map_guest_path(c, path);
    if (!file) return std::nullopt;
    auto read = read_whole_file(*file);
    const auto* whole = std::get_if<std::vector<uint8_t>>(&read);
    if (whole == nullptr) return std::nullopt;
    const std::string bytes(whole->begin(), whole->end());
    const bool speech0 = speech_folder_exists(c, 'D'), speech1 = speech_folder_exists(c, 'E');
    auto corrected = check_init_cfg_video_mode(bytes);
    if (auto speech = check_init_cfg_speech(corrected ? *corrected : bytes, speech0, speech1)) corrected = speech;
    if (!corrected) return std::nullopt;
    return std::vector<uint8_t>(corrected->begin(), corrected->end());
}
