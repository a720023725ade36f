// A GuestContext in its start state with fresh guest memory and a Host for a
// game folder, for tests of the services that work on them.
#pragma once

#include <filesystem>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"

struct GuestFixture {
    explicit GuestFixture(const std::filesystem::path& game_folder = ".") {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(game_folder));
    }
    GuestContext c;
};

// Adds a routine to the context's routine map.
inline void add_routine(GuestContext& c, uint32_t address, GuestRoutine routine) { c.routines.insert(address, routine); }
