// The DOS world: program segment prefix, file handles, DPMI descriptors, the
// INT 33h mouse.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/dos/mouse.h"

struct GuestContext;

struct DosState {
    DosMouse mouse;
    // The rest is filled by the DOS machine.
};

// Builds the DOS world for a DOS/4GW program, switches the machine tick on
// and opens the game window.
void dos_start(GuestContext& c, uint32_t initial_esp, std::string_view program_path, std::string_view arguments);
