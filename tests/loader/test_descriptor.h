// A small descriptor shaped like the game's: four editions, two executable
// names, one edition with a second file, a renderer that names no
// executable, and disc folders.  Each digest is the SHA-256 of a short text,
// so fixtures make matching files by writing that text.
#pragma once

#include <string_view>

#include "loader/descriptor.h"

namespace test_game {

inline constexpr std::string_view kNew3d = "abc";
inline constexpr std::string_view kOld3d = "3d-old";
inline constexpr std::string_view kSoft = "soft";
inline constexpr std::string_view kSoftDe = "soft-de";
inline constexpr std::string_view kHelper = "dll";

inline constexpr EditionFile kFiles[] = {
    {"GAME3D.EXE", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "3D patched", 0x1000000, true},
    {"GAME3D.EXE@old", "47b4a78f31ee4d1b18b19b4d20ff206aa4f11f9bf1fff53fef3bcbbe9cb6d043", "3D CD", 0x2000000, true},
    {"GAME.EXE", "f5f445528f4a0134354c891fbd95fd0734d25cb2c9206c4684545ae49b14d29b", "Soft patched", 0x3000000, true},
    {"GAME.EXE@de", "08c171f7f45f00612103437eadf7969cea3c47c1d9de5f2d5d611b60a1105416", "Soft German", 0x4000000, true},
    {"DATA/HELPER.DLL", "0343b13708cd52d33ecbb1043b5ae145e73a532bdccf7de6925db5cce6054fd3", "", 0x5000000, false},
};
inline constexpr RoutineTable kTables[5] = {};
inline constexpr Renderer kRenderers[] = {{"GAME3D.EXE", "3D"}, {"GAME.EXE", "Soft"}, {"plain", "Plain"}};
inline constexpr Language kLanguages[] = {{"english", "English"}, {"deutsch", "Deutsch"}};
inline constexpr AdvancedOption kAdvanced[] = {
    {"nohires", 0, "advanced: No high resolutions"},
    {"poked", 0x2000100, "advanced: Stored in memory"},
    {"nosound", 0, "advanced: No sound"},
};
inline constexpr ModOption kMods[] = {{"Widescreen", "Wide screen", false, false}, {"fixes", "Fixes", true, true}};
inline constexpr std::string_view kDiscFolders[] = {"DISC/ROOT", "DISC"};
inline constexpr uint32_t kTracks[] = {0, 1000, 2000};

inline constexpr GameDescriptor kDescriptor{
    .title = "Testgame",
    .version = "1.0",
    .description = "Testgame by Nobody: the test CD",
    .default_command = "GAME3D.EXE -quick",
    .advanced_options = kAdvanced,
    .renderers = kRenderers,
    .languages = kLanguages,
    .mod_options = kMods,
    .edition_files = kFiles,
    .routine_tables = kTables,
    .icon = {},
    .cd_audio_sources = {},
    .registry_defaults = {},
    .volume_label = "TESTCD",
    .disc_folders = kDiscFolders,
    .cd_track_starts = kTracks,
    .rebuild_hint = "build it with the test files",
    .edition_marks = {},
    .edition_mark_offsets = {},
    .files_folder = {},
};

}  // namespace test_game
