// The Host's Glide part: render state, textures, buffers; absent until the game opens Glide.
#pragma once

struct GlideState {
    // Filled by its subsystem; until then the part has no state.
};
