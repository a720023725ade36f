// The game window; absent until it opens.
#pragma once

struct GameWindow {
    bool stats_overlay = false;  // the statistics overlay that F10 toggles
    // The rest is filled by the window.
};
