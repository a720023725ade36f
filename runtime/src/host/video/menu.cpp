// The runtime menu: its rows, its panel and its modal loop.
#include "host/video/menu.h"

#include <algorithm>
#include <cmath>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/video/controls.h"
#include "host/video/panel.h"
#include "host/video/window.h"
#include "sys/process.h"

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

namespace {

constexpr float MENU_ROW_HEIGHT = 18;

float menu_row_top(const MenuLayout& layout, uint64_t j) { return layout.panel_y + 40 + MENU_ROW_HEIGHT * float(j); }

// The first selectable row from `start` on, else 0.
uint64_t first_selectable_from(const MenuLayout& layout, uint64_t start) {
    for (uint64_t j = start; j < layout.rows.size(); ++j)
        if (layout.rows[j].selectable) return j;
    return 0;
}
uint64_t first_item_row(const MenuLayout& layout) {
    return !layout.rows.empty() && !layout.rows[0].item ? 1 : 0;
}

void move_selection(const MenuLayout& layout, uint64_t& selection, int direction) {
    const uint64_t n = layout.rows.size();
    for (uint64_t k = 1; k <= n; ++k) {
        const uint64_t j = direction > 0 ? (selection + k) % n : (selection + n * k - k) % n;
        if (layout.rows[j].selectable) {
            selection = j;
            return;
        }
    }
}

std::optional<uint64_t> selectable_row_at(const MenuLayout& layout, float x, float y) {
    if (!(x >= layout.panel_x + 4 && x < layout.panel_x + layout.panel_width - 4)) return std::nullopt;
    for (uint64_t j = 0; j < layout.rows.size(); ++j) {
        const float top = menu_row_top(layout, j);
        if (layout.rows[j].selectable && y >= top && y < top + MENU_ROW_HEIGHT) return j;
    }
    return std::nullopt;
}

// The open menu: where in the tree it is and what is selected.
class OpenMenu {
public:
    OpenMenu(std::string_view title, const std::vector<MenuNode>& top) : title_(title), top_(top) { show_level(); }

    const MenuLayout& layout() const { return layout_; }
    uint64_t selection = 0;
    std::optional<std::optional<uint32_t>> result;  // set when the menu ends

    void start_selection() { selection = first_selectable_from(layout_, first_item_row(layout_)); }

    void choose() {
        if (selection >= layout_.rows.size()) return;
        const MenuRow& row = layout_.rows[selection];
        if (!row.item) return back();
        if (!row.selectable) return;
        const MenuNode& node = level()[*row.item];
        if (node.children.empty()) {
            result = node.id;
            return;
        }
        path_.push_back({*row.item, selection});
        show_level();
        selection = first_selectable_from(layout_, 1);
    }

    void back() {
        if (path_.empty()) {
            result = std::optional<uint32_t>{};
            return;
        }
        const uint64_t remembered = path_.back().second;
        path_.pop_back();
        show_level();
        selection = layout_.rows.empty() ? 0 : std::min<uint64_t>(remembered, layout_.rows.size() - 1);
    }

private:
    const std::vector<MenuNode>& level() const {
        const std::vector<MenuNode>* nodes = &top_;
        for (const auto& step : path_) nodes = &(*nodes)[step.first].children;
        return *nodes;
    }
    void show_level() {
        std::vector<uint64_t> indices;
        for (const auto& step : path_) indices.push_back(step.first);
        layout_ = menu_rows(menu_level_title(title_, top_, indices), level(), !path_.empty());
    }

    std::string title_;
    const std::vector<MenuNode>& top_;
    std::vector<std::pair<uint64_t, uint64_t>> path_;  // node index, row selected in the level above
    MenuLayout layout_;
};

void menu_event(GuestContext& c, TakenWindow& window, OpenMenu& menu, DialogFocus& held, const SDL_Event& e) {
    const MenuLayout& layout = menu.layout();
    switch (e.type) {
    case SDL_EVENT_QUIT: process_exit(0);
    case SDL_EVENT_KEY_DOWN:
        if (e.key.key == SDLK_F10 || e.key.key == SDLK_F11) {
            lend_event_to_window(c, window, e);
            break;
        }
        hold_key(held, e.key);
        if (e.key.key == SDLK_DOWN) move_selection(layout, menu.selection, 1);
        else if (e.key.key == SDLK_UP) move_selection(layout, menu.selection, -1);
        break;
    case SDL_EVENT_KEY_UP:
        if (!release_key(held, e)) break;
        if (is_activate_key(e.key.key)) menu.choose();
        else if (e.key.key == SDLK_ESCAPE) menu.back();
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (auto row = selectable_row_at(layout, e.motion.x, e.motion.y)) menu.selection = *row;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        hold_button(held.held_mouse_buttons, e.button.button);
        if (e.button.button == SDL_BUTTON_LEFT) {
            const auto row = selectable_row_at(layout, e.button.x, e.button.y);
            held.pressed = row.has_value();
            if (row) held.pressed_row = menu.selection = *row;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (!release_button(held, held.held_mouse_buttons, e.button.button, e)) break;
        if (e.button.button == SDL_BUTTON_LEFT) {
            const auto row = selectable_row_at(layout, e.button.x, e.button.y);
            const bool on_pressed = row && held.pressed && *row == held.pressed_row;
            held.pressed = false;
            if (on_pressed) menu.choose();
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
            menu.back();
        }
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        hold_button(held.held_controller_buttons, e.gbutton.button);
        if (e.gbutton.button == SDL_GAMEPAD_BUTTON_DPAD_UP) move_selection(layout, menu.selection, -1);
        else if (e.gbutton.button == SDL_GAMEPAD_BUTTON_DPAD_DOWN) move_selection(layout, menu.selection, 1);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (!release_button(held, held.held_controller_buttons, e.gbutton.button, e)) break;
        if (e.gbutton.button == SDL_GAMEPAD_BUTTON_SOUTH) menu.choose();
        else if (e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST || e.gbutton.button == SDL_GAMEPAD_BUTTON_START)
            menu.back();
        break;
    case SDL_EVENT_GAMEPAD_ADDED: window->sdl.SDL_OpenGamepad(e.gdevice.which); break;
    case SDL_EVENT_GAMEPAD_REMOVED: held.deferred_events.push_back(e); break;
    default: break;
    }
}

}  // namespace

MenuLayout menu_rows(std::string_view title, const std::vector<MenuNode>& nodes, bool below_top) {
    MenuLayout l;
    if (below_top) l.rows.push_back(MenuRow{std::nullopt, "< Back", "", true, false});
    for (uint64_t i = 0; i < nodes.size(); ++i) {
        const MenuNode& node = nodes[i];
        const bool popup = !node.children.empty();
        if (node.label.empty() && !node.separator && !popup) continue;
        l.rows.push_back(MenuRow{i, control_text_cstring(node.ticked ? "* " + node.label : node.label),
                                 control_text_cstring(popup ? std::string(">") : node.accelerator),
                                 !node.separator && !node.greyed, node.separator});
    }
    uint64_t widest = 0;
    for (const MenuRow& row : l.rows) widest = std::max<uint64_t>(widest, uint64_t(unicode_characters(row.label)) + unicode_characters(row.right_text) + 3);
    const float content = float(widest) * 8;
    const float title_width = float(unicode_characters(title)) * 16;
    l.panel_width = std::clamp(std::max(content, title_width) + 24, 240.0f, 624.0f);
    l.panel_height = float(l.rows.size()) * MENU_ROW_HEIGHT + 52;
    l.panel_y = std::floor(std::max((480 - l.panel_height) / 2, 4.0f));
    l.panel_x = std::floor((640 - l.panel_width) / 2);
    l.title_x = l.panel_x + (l.panel_width - title_width) / 2;
    l.title_y = l.panel_y + 12;
    l.title = control_text_cstring(title);
    return l;
}

std::string menu_level_title(std::string_view title, const std::vector<MenuNode>& nodes,
                             const std::vector<uint64_t>& path) {
    if (path.empty()) return std::string(title);
    const std::vector<MenuNode>* level = &nodes;
    const MenuNode* node = nullptr;
    for (uint64_t index : path) {
        if (index >= level->size()) return std::string(title);
        node = &(*level)[index];
        level = &node->children;
    }
    return node->label;
}

void draw_menu_panel(GameWindow& w, const MenuLayout& l, uint64_t selected) {
    begin_panel(w, VEIL_OVER_LIST, l.panel_x, l.panel_y, l.panel_width, l.panel_height);
    draw_panel_title(w, l.title_x, l.title_y, l.title);
    for (uint64_t j = 0; j < l.rows.size(); ++j) {
        const MenuRow& row = l.rows[j];
        const float top = menu_row_top(l, j);
        if (row.separator) {
            set_colour(w, SEPARATOR_COLOUR);
            draw_line(w, l.panel_x + 8, top + 9, l.panel_x + l.panel_width - 9, top + 9);
            continue;
        }
        PanelColour text = TEXT_COLOUR;
        if (j == selected && row.selectable) {
            set_colour(w, HIGHLIGHT_COLOUR);
            fill_rect(w, l.panel_x + 4, top, l.panel_width - 8, MENU_ROW_HEIGHT);
            text = ON_HIGHLIGHT_COLOUR;
        } else if (!row.selectable) {
            text = GREY_COLOUR;
        }
        set_colour(w, text);
        const float line = std::floor(top + 5);
        draw_text(w, l.panel_x + 10, line, row.label);
        draw_text(w, l.panel_x + l.panel_width - 10 - 8 * float(unicode_characters(row.right_text)), line, row.right_text);
    }
    end_panel(w);
}

std::optional<uint32_t> run_menu(GuestContext& c, std::string_view title, const std::vector<MenuNode>& nodes) {
    TakenWindow window(*c.host);
    if (!window) return std::nullopt;
    show_pointer_for_view(*window);
    OpenMenu menu(title, nodes);
    menu.start_selection();
    DialogFocus held;
    for (bool first = true; !menu.result; first = false) {
        if (!first) mix_audio(c);
        SDL_Event e;
        while (!menu.result && next_view_event(*window, e)) menu_event(c, window, menu, held, e);
        if (menu.result) break;
        draw_menu_panel(*window, menu.layout(), menu.selection);
        show_panel(*window);
        pace_panel(*window);
    }
    finish_view_input(c, window, held.deferred_events);
    return *menu.result;
}

void snapshot_menu(GuestContext& c, std::string_view title, const std::vector<MenuNode>& nodes) {
    GameWindow* w = c.host->window.get();
    if (w == nullptr) return;
    const MenuLayout layout = menu_rows(title, nodes, false);
    draw_menu_panel(*w, layout, first_selectable_from(layout, 0));
    save_panel_picture(c, *w, "menu", "menu");
}
