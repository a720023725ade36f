// Checks that a game folder holds the files the generated code was made
// from, and the game's configuration file INIT.CFG set up for the controller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "loader/descriptor.h"

// None when the folder holds every file of its edition with the expected
// digest; else the report for the user, naming the missing files and those
// from a different version.
std::optional<std::string> check_game_files(const GameDescriptor& d, const std::filesystem::path& folder);
// None when the disc image holds this game in a known version; else the
// reason for the user.
std::optional<std::string> check_disc_image(const GameDescriptor& d, std::string_view image);
// Where disc images are unpacked: "game" beside the program.
std::filesystem::path unpack_folder();

using ConfigKey = std::pair<std::string_view, std::string_view>;
// The keys INIT.CFG gets so that the game reads the runtime's controller as
// its joystick.
std::span<const ConfigKey> controller_config_keys();
// Rewrites each line whose key (before its first "=", trimmed) is in the
// table, ignoring ASCII case, to KEY=VALUE with the line's own ending; every
// other byte stays as it was.  Keys no line names are not added.
std::string set_config_keys(std::string_view text, std::span<const ConfigKey> table);
// After a disc image was unpacked: CD music (when `cd_music`: its disc.cue
// was written and reads back) and the controller in the folder's INIT.CFG.
// The lines printed name the file below `shown_folder`, where it will be
// (the folder is an unpacking's work folder).  The error when the file
// can't be read or written.
std::optional<std::string> fix_init_cfg(const std::filesystem::path& folder, const std::filesystem::path& shown_folder,
                                        bool cd_music);
// The same in place, with CD music when the image's sheet has audio tracks.
std::optional<std::string> fix_init_cfg(std::string_view image, const std::filesystem::path& folder);
// Unpacks the image into the folder (unpack_disc) and finishes it in the
// work folder, so that the folder counts as complete only with all of it:
// disc.cue, INIT.CFG set up, SAVEGAME.  A finish that can't be written fails
// the unpacking; a sheet that gives no CD music says so in a line.
std::optional<std::string> unpack_game_disc(const GameDescriptor& d, std::string_view image,
                                            const std::filesystem::path& folder,
                                            const std::function<void(uint64_t done, uint64_t total)>& progress);
// Writes the image's disc.cue again into a folder that already holds its
// files, saying in a line when that gives no CD music or fails.
void renew_disc_cue(const GameDescriptor& d, std::string_view image, const std::filesystem::path& folder);
