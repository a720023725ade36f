// Builders for menu trees that tests compare against or hand to the views.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/video/menu.h"

inline MenuNode menu_item(std::string label, uint32_t id, std::string accelerator = "", bool greyed = false,
                          bool ticked = false) {
    MenuNode n;
    n.label = std::move(label);
    n.accelerator = std::move(accelerator);
    n.id = id;
    n.greyed = greyed;
    n.ticked = ticked;
    return n;
}
inline MenuNode menu_separator() {
    MenuNode n;
    n.separator = true;
    return n;
}
inline MenuNode menu_popup(std::string label, std::vector<MenuNode> children, uint32_t id = 0) {
    MenuNode n;
    n.label = std::move(label);
    n.children = std::move(children);
    n.id = id;
    return n;
}
