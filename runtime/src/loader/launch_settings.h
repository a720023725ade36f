// The settings a game is started with: built from the command line, handed to
// the launcher, and given back by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LaunchSettings {
    std::string game_path;       // game folder or disc image; empty: none given
    std::vector<bool> advanced;  // one switch per AdvancedOption row
    std::vector<bool> mods;      // one switch per ModOption row
    std::size_t renderer_index = 0;
    std::size_t language_index = 0;
    uint32_t scale = 3;  // 1 to 6
    bool fullscreen = false;
    bool processor_3d = false;  // 3D drawn by the processor, not the graphics card

    bool operator==(const LaunchSettings&) const = default;
};
