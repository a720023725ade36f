// The cue sheet of the game CD's audio tracks and the CD-music choice in the
// game's configuration.
#pragma once

#include <filesystem>
#include <string_view>

// Finds the cue sheet that describes the game CD's audio tracks for the game
// folder and keeps it for the CD services.
void find_game_cue(const std::filesystem::path& game_folder);
// Chooses CD audio in the game's INIT.CFG when the image has audio tracks.
void choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg);
