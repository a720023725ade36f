// The game window; absent until it opens.
#pragma once

struct GameWindow {
    // Filled by its subsystem; until then the part has no state.
};
