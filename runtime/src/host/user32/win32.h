// Win32 state beside the core fields: dialogs, window timers, menus, TLS slots, accelerators, file searches.
#pragma once

struct Win32State {
    // Filled by its subsystem; until then the part has no state.
};
