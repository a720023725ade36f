// For tests that play several runs in one process: the game's cue sheet is
// unset again, as at the start of a run.
#pragma once

void forget_game_cue();
