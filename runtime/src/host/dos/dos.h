// The DOS world: program segment prefix, file handles, DPMI descriptors, the
// INT 33h mouse.
#pragma once

#include <cstdint>
#include <string_view>

struct GuestContext;

struct DosState {
    // Filled by the DOS machine; until then the part has no state.
};

// Builds the DOS world for a DOS/4GW program, switches the machine tick on
// and opens the game window.
void dos_start(GuestContext& c, uint32_t initial_esp, std::string_view program_path, std::string_view arguments);
