// Reading the command line and the start-up environment into the settings
// the game starts with, and what start-up derives from them: the game-folder
// search, the command string, the environment handed to the game thread and
// the SAVEGAME folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/descriptor.h"
#include "loader/launch_settings.h"

// The first "--scale=" argument with a number, else RECOMP_SCALE's number,
// else 3; clamped to 1..6.
uint32_t scale_from(std::span<const std::string> arguments, const std::optional<std::string>& recomp_scale);
// The descriptor's default command words without renderer executables and
// language words.
std::vector<std::string> command_words(const GameDescriptor& d);
// One switch per row: off with "--mod-off=NAME", else on with
// "--mod-on=NAME", else the row's default (names in any case).
std::vector<bool> mod_switch_from_args(std::span<const ModOption> rows, std::span<const std::string> arguments);

// The settings the command line asks for; RECOMP_COMMAND's first word, when
// it names a renderer, chooses it over "--renderer=".  The game path is the
// first argument that doesn't begin with "--" (empty when there is none).
LaunchSettings settings_from_arguments(const GameDescriptor& d, std::span<const std::string> arguments,
                                       const std::optional<std::string>& recomp_scale,
                                       const std::optional<std::string>& recomp_command);
// Whether some argument names the game path.
bool game_path_given(std::span<const std::string> arguments);

// What the start makes of arguments it can't use.  `stop`: the line for
// the first one it can't go on with (an argument that isn't text, an
// option it doesn't know, a word after the game path that is no advanced
// key).  `notes`: a line for each value it passes over (a scale that is no
// number; a renderer, language, mod or drawing of no such name), after
// which the start goes on as without it.
struct ArgumentCheck {
    std::optional<std::string> stop;
    std::vector<std::string> notes;
};
ArgumentCheck check_arguments(const GameDescriptor& d, std::span<const std::string> arguments);
// Text for a message from bytes that may not be UTF-8: each byte of an
// invalid sequence as \xNN.
std::string shown_bytes(std::string_view bytes);
// The game path a path argument stands for: the folder of a file that is
// no disc image (the game's executable names its folder), else the path.
std::string game_path_for(std::string_view path);

// Where start-up looks for the game when no path is given, in order:
// "game", <program's folder>/game, <program's folder>/<files_folder> (when
// the descriptor names one), ".", the program's folder.  The program's own
// files come before the current folder and the program's, where a file of
// their name may be the program itself (demo.exe made from demo.exe).
std::vector<std::filesystem::path> game_folder_candidates(const std::optional<std::filesystem::path>& program,
                                                          std::string_view files_folder = {});
// The first candidate that holds some edition's executable, else "game".
std::filesystem::path search_game_folder(const GameDescriptor& d,
                                         const std::optional<std::filesystem::path>& program);

// The chosen executable (first when it names an edition's executable),
// the default command words, the language word and the keys of the advanced
// options that are passed as words, joined by single spaces.
std::string command_string(const GameDescriptor& d, const LaunchSettings& s);
// RECOMP_SCALE always; RECOMP_FULLSCREEN=1 for fullscreen; RECOMP_GLIDE=cpu
// for 3D by the processor unless RECOMP_GLIDE is set already.
void hand_over_environment(const LaunchSettings& s);
// Creates "SAVEGAME" in the game folder when the descriptor has disc
// folders and no entry of that name (in any case) exists; failures are
// ignored.
void make_savegame_folder(const GameDescriptor& d, const std::filesystem::path& folder);
// The same, giving the system's reason when the folder can't be made.
std::optional<std::string> make_savegame_folder_checked(const GameDescriptor& d, const std::filesystem::path& folder);
