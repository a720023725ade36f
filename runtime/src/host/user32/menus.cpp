// Menus and accelerators from the program's resources.  A menu bar is never
// drawn: the window menu opens as the runtime menu when get_message decides,
// and its choice comes back as WM_COMMAND.
#include <algorithm>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/guest_calls.h"
#include "host/mod/guest_strings.h"
#include "host/mod/services.h"
#include "host/user32/functions.h"
#include "host/user32/resources.h"
#include "host/user32/win32.h"
#include "host/video/menu.h"
#include "host/video/window.h"
#include "sys/process.h"

namespace {
constexpr uint32_t kQuitCommand = 0xFFFFFFFFu;
constexpr uint32_t kAcceleratorTable = 68;

// The first item with that command id, depth first through the top-level
// items in order; none when the menu doesn't exist.
MenuNode* find_menu_item_by_id(GuestContext& c, uint32_t menu, uint32_t id) {
    auto& menus = c.host->win32->menus;
    auto it = menus.find(menu);
    if (it == menus.end()) return nullptr;
    for (MenuNode& node : it->second)
        if (MenuNode* found = menu_item_with_id(node, id)) return found;
    return nullptr;
}
}  // namespace

void show_game_menu(GuestContext& c) {
    Host& h = *c.host;
    auto it = h.win32->menus.find(h.window_menu);
    if (it == h.win32->menus.end()) return;
    std::vector<MenuNode> nodes = it->second;
    MenuNode separator;
    separator.separator = true;
    nodes.push_back(separator);
    MenuNode quit;
    quit.label = "Quit";
    quit.id = kQuitCommand;
    nodes.push_back(quit);

    // The bridge shows nothing without a window; with a script it saves the
    // menu's picture and chooses nothing.
    std::optional<uint32_t> choice = show_menu(c, h.game_name, nodes);
    if (!choice) return;
    if (*choice == kQuitCommand) process_exit(0, "the player quit from the menu\n");
    post_message(c, {WM_COMMAND, *choice, 0});
}

// LoadMenuA(instance, name): a handle whether or not the menu exists.
void LoadMenuA(GuestContext& c) {
    const uint32_t handle = c.host->new_handle();
    if (auto resource = find_resource(c, RT_MENU, stack_arg(c, 2))) {
        ResourceReader reader(resource_bytes(c, *resource), resource->address);
        reader.skip(4);
        c.host->win32->menus[handle] = parse_menu_template(reader);
    }
    hle_return(c, handle, 2);
}

void DestroyMenu(GuestContext& c) {
    c.host->win32->menus.erase(stack_arg(c, 1));
    hle_return(c, 1, 1);
}

void GetMenu(GuestContext& c) { hle_return(c, c.host->window_menu, 1); }

// SetMenu(window, menu): the runtime menu opens at the next get_message.
void SetMenu(GuestContext& c) {
    Host& h = *c.host;
    h.window_menu = stack_arg(c, 2);
    h.menu_pending = h.window_menu != 0;
    hle_return(c, 1, 2);
}

// CheckMenuRadioItem(menu, first, last, check, flags): ids walked in 64
// bits, so neither first + 65535 nor a last of 0xFFFFFFFF wraps.
void CheckMenuRadioItem(GuestContext& c) {
    const uint32_t menu = stack_arg(c, 1), check = stack_arg(c, 4);
    const uint64_t first = stack_arg(c, 2), last = stack_arg(c, 3);
    if (last >= first)
        for (uint64_t id = first; id <= std::min(last, first + 65535); ++id)
            if (MenuNode* item = find_menu_item_by_id(c, menu, static_cast<uint32_t>(id)))
                item->ticked = id == check;
    hle_return(c, 1, 5);
}

// EnableMenuItem(menu, id, enable flags): by command id only.
void EnableMenuItem(GuestContext& c) {
    const uint32_t enable = stack_arg(c, 3);
    if ((enable & 0x400) == 0)
        if (MenuNode* item = find_menu_item_by_id(c, stack_arg(c, 1), stack_arg(c, 2)))
            item->greyed = (enable & 3) != 0;
    hle_return(c, 0, 3);
}

// SetMenuItemInfoA(menu, item, by position, MENUITEMINFOA*)
void SetMenuItemInfoA(GuestContext& c) {
    const uint32_t info = stack_arg(c, 4);
    MenuNode* item = stack_arg(c, 3) == 0 ? find_menu_item_by_id(c, stack_arg(c, 1), stack_arg(c, 2)) : nullptr;
    if (item) {
        const uint32_t mask = load_u32(c, info + 4);
        const uint32_t text = load_u32(c, info + 36);
        if ((mask & 0x10) && text != 0) {
            MenuText split = split_menu_text(read_guest_latin1(c, text));
            item->label = std::move(split.label);
            item->accelerator = std::move(split.accelerator);
        }
        if (mask & 0x01) {
            const uint32_t state = load_u32(c, info + 12);
            item->greyed = (state & 3) != 0;
            item->ticked = (state & 8) != 0;
        }
    }
    hle_return(c, 1, 4);
}

// LoadAcceleratorsA(instance, name): the table replaces the last one found.
void LoadAcceleratorsA(GuestContext& c) {
    if (auto resource = find_resource(c, RT_ACCELERATOR, stack_arg(c, 2)))
        c.host->win32->accelerators = parse_accelerators(resource_bytes(c, *resource));
    hle_return(c, kAcceleratorTable, 2);
}

// TranslateAcceleratorA(window, table, MSG*): plain virtual keys only.
void TranslateAcceleratorA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const uint32_t msg = stack_arg(c, 3);
    const uint32_t message = load_u32(c, msg + 4), key = load_u32(c, msg + 8);
    uint32_t translated = 0;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        const auto& table = c.host->win32->accelerators;
        auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const AccelEntry& e) { return (e.flags & 0x1D) == 0x01 && e.key == key; });
        if (entry != table.end()) {
            translated = 1;
            const uint32_t command = entry->command;
            const Host& h = *c.host;
            if (h.window_proc != 0) call_guest(c, h.window_proc, {h.main_window, WM_COMMAND, command + 0x10000u, 0});
        }
    }
    hle_return_after_calls(c, entry_esp, translated, 3);
}
