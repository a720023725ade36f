// Where the launcher's settings file lives: "settings.ini" beside the
// program when that file is absent or the launcher's own, else
// "launcher.ini" in SDL's preference folder.  A file of another program
// that happens to have the same name is never read nor overwritten.
#include <variant>

#include <fmt/format.h>

#include "host/launcher/launcher_internal.h"
#include "host/mod/guest_strings.h"
#include "sys/environment.h"
#include "sys/host_file.h"
#include "sys/host_path.h"
#include "sys/sdl.h"

namespace {

// The file's text when it can be read and is UTF-8, without the byte-order
// mark a Windows editor may put first.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
    if (data == nullptr) return std::nullopt;
    std::string text(data->begin(), data->end());
    if (!is_valid_utf8(text)) return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace

std::optional<std::filesystem::path> local_settings_path() {
    std::optional<std::filesystem::path> folder = program_folder();
    if (!folder) return std::nullopt;
    std::filesystem::path path = *folder / "settings.ini";
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        if (error && error != std::errc::no_such_file_or_directory) return std::nullopt;
        return path;
    }
    // The header line may end as any line of the file may: with a line feed,
    // a carriage return before it ignored.
    std::optional<std::string> text = read_text(path);
    if (!text || !text->starts_with(SETTINGS_HEADER)) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(SETTINGS_HEADER.size());
    if (!rest.starts_with("\n") && !rest.starts_with("\r\n")) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> pref_settings_path(const GameDescriptor& d) {
    void* library = sdl_library();
    if (library == nullptr) return std::nullopt;
    auto get_pref_path = reinterpret_cast<SDL_GetPrefPath_fn>(require_sdl_symbol(library, "SDL_GetPrefPath"));
    auto free = reinterpret_cast<SDL_free_fn>(require_sdl_symbol(library, "SDL_free"));
    const std::string app = fmt::format("{} Tarn", d.title);
    char* folder = get_pref_path("Recompiled Games", app.c_str());
    if (folder == nullptr) return std::nullopt;
    std::string text = folder;
    free(folder);
    return path_from_utf8(utf8_from_bytes(text)) / "launcher.ini";
}

void read_launcher_settings(const GameDescriptor& d, const CommandLineFacts& facts, LaunchSettings& s) {
    std::optional<std::string> text;
    if (auto local = local_settings_path()) text = read_text(*local);
    if (!text)
        if (auto pref = pref_settings_path(d)) text = read_text(*pref);
    if (text) read_settings_text(d, *text, facts, s);
}

void write_launcher_settings(const GameDescriptor& d, const LaunchSettings& s) {
    const std::string text = settings_text(d, s, shown_path(s.game_path));
    if (auto local = local_settings_path(); local && replace_file_contents(*local, text)) return;
    if (auto pref = pref_settings_path(d)) replace_file_contents(*pref, text);
}
