// Win32 state beside the core fields: dialogs, window timers, menus, TLS slots, accelerators, file searches.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/video/menu.h"

struct Win32State {
    // Menu handle to the menu's top-level items; the window's menu is the
    // entry under the Host's `window_menu`.
    std::map<uint32_t, std::vector<MenuNode>> menus;
};
