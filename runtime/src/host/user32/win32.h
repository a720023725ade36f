// Win32 state beside the core fields: dialogs, window timers, menus, TLS slots, accelerators, file searches.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/dialog_box/dialog_box.h"
#include "host/user32/resources.h"
#include "host/video/menu.h"

struct Win32State {
    // Menu handle to the menu's top-level items; the window's menu is the
    // entry under the Host's `window_menu`.
    std::map<uint32_t, std::vector<MenuNode>> menus;
    // The table of the last LoadAcceleratorsA that found its resource.
    std::vector<AccelEntry> accelerators;
    // The dialogs now running, the topmost last.
    std::vector<OpenDialog> dialog_stack;
    // SetTimer's timers in creation order.
    std::vector<WindowTimer> window_timers;
    bool window_shown = false;  // the main window has been shown once
};
