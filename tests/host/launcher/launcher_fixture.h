// A descriptor for the launcher's tests: two editions whose digests are the
// SHA-256 of a short text (fixtures make matching files by writing that
// text), a renderer for each (one "Software"), two languages, advanced
// options on both pages and mods on both pages.  Also the folders a test
// points the launcher at: APPIMAGE and XDG_DATA_HOME inside a temporary
// folder, so the settings files land there (on Windows SDL's preference
// folder is the user's application data, which no variable moves: see
// LauncherPlace).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/launcher/launcher_internal.h"
#include "loader/descriptor.h"
#include "support/host_paths.h"
#include "support/scoped_env.h"
#include "support/scoped_sdl_env.h"
#include "support/temp_folder.h"

namespace launcher_test {

inline constexpr std::string_view kAlpha = "alpha";  // TARNA.EXE's text
inline constexpr std::string_view kBeta = "beta";    // TARNB.EXE's text

inline constexpr EditionFile kFiles[] = {
    {"TARNA.EXE", "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8", "Edition A", 0x1000000, true},
    {"TARNB.EXE", "f44e64e75f3948e9f73f8dfa94721c4ce8cbb4f265c4790c702b2d41cfbf2753", "Edition B", 0x2000000, true},
};
inline constexpr RoutineTable kTables[2] = {};
inline constexpr Renderer kRenderers[] = {{"TARNA.EXE", "Glide"}, {"TARNB.EXE", "Software"}};
inline constexpr Language kLanguages[] = {{"english", "English"}, {"deutsch", "Deutsch"}};
inline constexpr AdvancedOption kAdvanced[] = {
    {"nosound", 0, "No sound"},
    {"fastcd", 0, "advanced:  Fast CD "},
    {"poked", 0x2000100, "advanced: Stored in memory"},
};
inline constexpr ModOption kMods[] = {{"tint", "Warm colours", false, false}, {"debug", "Debug overlay", true, true}};

inline constexpr GameDescriptor kDescriptor{
    .title = "Tarntest",
    .version = "2.0",
    .description = "the launcher's test game",
    .default_command = "TARNA.EXE",
    .advanced_options = kAdvanced,
    .renderers = kRenderers,
    .languages = kLanguages,
    .mod_options = kMods,
    .edition_files = kFiles,
    .routine_tables = kTables,
    .icon = {},
    .cd_audio_sources = {},
    .registry_defaults = {},
    .volume_label = "",
    .disc_folders = {},
    .cd_track_starts = {},
    .rebuild_hint = "build the tests again",
    .edition_marks = {},
    .edition_mark_offsets = {},
    .files_folder = {},
};

// Settings as the start builds them for this descriptor.
inline LaunchSettings default_settings(std::string game_path = {}) {
    LaunchSettings s;
    s.game_path = std::move(game_path);
    s.advanced = {false, false, false};
    s.mods = {false, true};
    return s;
}

// A temporary folder with the program in "app" (APPIMAGE names app/tarn) and
// SDL's preference folders in "data" where SDL takes them from XDG_DATA_HOME
// (Linux).  Where it doesn't (Windows: the user's roaming application data),
// the preference folder's launcher.ini is removed at the start and the end,
// and the tests that use it take turns (a resource lock, CMakeLists.txt).
class LauncherPlace {
public:
    LauncherPlace()
        : appimage_("APPIMAGE", (temp / "app" / "tarn").string()), data_("XDG_DATA_HOME", (temp / "data").string()) {
        temp.folder("app");
        temp.folder("data");
        launcher_ini_ = pref_settings_path(kDescriptor).value_or(temp / "no preference folder" / "launcher.ini");
        std::error_code ec;
        // Asking SDL made the folder: in "data" it is made again, by whoever
        // writes there first (a test's child of another user too).
        if (is_within(launcher_ini_, temp.path())) std::filesystem::remove_all(temp / "data" / "Recompiled Games", ec);
        else std::filesystem::remove(launcher_ini_, ec);
    }
    ~LauncherPlace() {
        std::error_code ec;
        if (!is_within(launcher_ini_, temp.path())) std::filesystem::remove(launcher_ini_, ec);
    }
    LauncherPlace(const LauncherPlace&) = delete;
    LauncherPlace& operator=(const LauncherPlace&) = delete;
    std::filesystem::path app() const { return temp / "app"; }
    std::filesystem::path settings_ini() const { return temp / "app" / "settings.ini"; }
    // The file in SDL's preference folder, as the launcher finds it.
    const std::filesystem::path& launcher_ini() const { return launcher_ini_; }
    // A game folder holding the editions named (their files' texts).
    std::filesystem::path game(std::string_view name, bool a, bool b) const {
        std::filesystem::path folder = temp.folder(name);
        if (a) temp.write(std::string(name) + "/TARNA.EXE", kAlpha);
        if (b) temp.write(std::string(name) + "/TARNB.EXE", kBeta);
        return folder;
    }

    TempFolder temp;

private:
    ScopedEnv appimage_;
    ScopedSdlEnv data_;  // SDL's preference folder follows it
    std::filesystem::path launcher_ini_;
};

// Fills the file system the folder is on with a file "filler" as large as
// it takes; false when the file can't be made.
inline bool fill_disk(const std::filesystem::path& folder) {
    const std::string block(4096, 'x');
    std::FILE* filler = std::fopen((folder / "filler").string().c_str(), "wb");
    if (filler == nullptr) return false;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
    return true;
}

}  // namespace launcher_test
