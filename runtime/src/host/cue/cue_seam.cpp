// Seam until cue sheets land: no cue sheet is found and the music choice in
// INIT.CFG is left alone.
#include "host/cue/cue.h"

void find_game_cue(const std::filesystem::path&) {}
void choose_cd_music(std::string_view, const std::filesystem::path&) {}
