// The runtime menu: its rows, its panel and its modal loop.
#include "host/video/menu.h"

namespace {

template <typename Node>
Node* search(Node& node, uint32_t id) {
    if (node.id == id && node.children.empty() && !node.separator) return &node;
    for (auto& child : node.children)
        if (Node* found = search(child, id)) return found;
    return nullptr;
}

}  // namespace

const MenuNode* menu_item_with_id(const MenuNode& node, uint32_t id) { return search(node, id); }
MenuNode* menu_item_with_id(MenuNode& node, uint32_t id) { return search(node, id); }
const MenuNode* find_menu_item(const MenuNode& node, uint32_t id) { return search(node, id); }
MenuNode* find_menu_item(MenuNode& node, uint32_t id) { return search(node, id); }
