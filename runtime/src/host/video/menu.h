// The runtime menu: a Windows program's window menu shown as a modal panel in
// the game window, one level at a time, with "< Back" to the level above.
// Audio keeps being mixed while it is open; in script mode it is drawn once
// and saved as "menu.png" instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GuestContext;
struct GameWindow;

// One item of a menu tree; a popup when it has children.
struct MenuNode {
    std::string label;        // the item's text, accelerator part removed
    std::string accelerator;  // shown at the right; may be empty
    std::vector<MenuNode> children;
    uint32_t id = 0;  // command identifier
    bool separator = false;
    bool greyed = false;
    bool ticked = false;
};

// One line of the level being shown.
struct MenuRow {
    std::optional<uint64_t> item;  // index in the level's node list; none for "< Back"
    std::string label;
    std::string right_text;
    bool selectable = false;
    bool separator = false;
};

// Logical pixels of the 640x480 screen.
struct MenuLayout {
    std::vector<MenuRow> rows;
    float title_x = 0, title_y = 0;
    std::string title;
    float panel_x = 0, panel_y = 0, panel_width = 0, panel_height = 0;
};

// The node itself when it carries the id, has no children and is no
// separator; else the first such node among its children, depth first.
const MenuNode* menu_item_with_id(const MenuNode& node, uint32_t id);
MenuNode* menu_item_with_id(MenuNode& node, uint32_t id);
// The same search.
const MenuNode* find_menu_item(const MenuNode& node, uint32_t id);
MenuNode* find_menu_item(MenuNode& node, uint32_t id);

// The rows and panel of one level; `below_top` adds the "< Back" row.
MenuLayout menu_rows(std::string_view title, const std::vector<MenuNode>& nodes, bool below_top);
// The menu title for an empty path, else the label of the node the path of
// node indices reaches.
std::string menu_level_title(std::string_view title, const std::vector<MenuNode>& nodes,
                             const std::vector<uint64_t>& path);
// One picture of the level with that row selected.
void draw_menu_panel(GameWindow& window, const MenuLayout& layout, uint64_t selected);

// Runs the menu modally over the game window; the chosen item's command id,
// or none when the player backs out.  The caller makes sure a window exists.
std::optional<uint32_t> run_menu(GuestContext& c, std::string_view title, const std::vector<MenuNode>& nodes);
// Script mode: the top level drawn once and saved as "menu.png".
void snapshot_menu(GuestContext& c, std::string_view title, const std::vector<MenuNode>& nodes);
