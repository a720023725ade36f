// Steps on the window's menu and the topmost runtime dialog: print the menu
// tree and choose its items, print a dialog template, and operate the open
// dialog's controls as the player would.
#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dialog_box/dialog_box.h"
#include "host/mod/services.h"
#include "host/script/steps.h"
#include "host/user32/win32.h"
#include "host/video/menu.h"

namespace {

constexpr uint32_t WM_COMMAND = 0x111;

const std::vector<MenuNode>* window_menu(const Host& h) {
    auto found = h.win32->menus.find(h.window_menu);
    return found == h.win32->menus.end() ? nullptr : &found->second;
}

void push_action(const ScriptStep& step, uint32_t kind, uint64_t value) {
    const StepArguments args(step.text, step.arguments);
    const auto id = static_cast<uint32_t>(args.hex(0, 32, 0));
    if (kind == DialogAction::Slide) value = static_cast<uint32_t>(static_cast<int32_t>(args.signed_decimal(1, 32, 0)));
    else if (kind == DialogAction::Line) value = args.decimal(1, 64, 0);
    if (!push_dialog_action(step.c, DialogAction{kind, id, value})) fmt::print("no dialog is open for {}\n", step.text);
}

}  // namespace

void dump_menu(const std::vector<MenuNode>& nodes, unsigned depth) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        const MenuNode& node = nodes[i];
        const std::string label = node.separator ? std::string("line") : fmt::format("{} {:x}", node.label, node.id);
        fmt::print("menu {:{}}{} {}{}{}\n", "", depth * 2, i, label, node.greyed ? " greyed" : "",
                   node.ticked ? " ticked" : "");
        dump_menu(node.children, depth + 1);
    }
}

void step_menu(const ScriptStep& step) {
    const std::vector<MenuNode>* menu = window_menu(*step.c.host);
    if (menu == nullptr) fmt::print("the window has no menu\n");
    else dump_menu(*menu, 0);
}

void step_pick(const ScriptStep& step) {
    static const std::vector<MenuNode> no_menu;
    const std::vector<MenuNode>* menu = window_menu(*step.c.host);
    const std::vector<MenuNode>* level = menu ? menu : &no_menu;
    const MenuNode* chosen = nullptr;
    std::string_view rest = step.arguments;
    for (bool more = true; more;) {
        const size_t comma = rest.find(',');
        more = comma != std::string_view::npos;
        const std::optional<uint64_t> index = parse_decimal(rest.substr(0, comma), 64);
        rest = more ? rest.substr(comma + 1) : std::string_view{};
        if (!index || *index >= level->size()) {
            chosen = nullptr;
            break;
        }
        chosen = &(*level)[*index];
        level = &chosen->children;
    }
    if (chosen == nullptr || !chosen->children.empty() || chosen->separator || chosen->greyed) {
        fmt::print("nothing to pick at {}\n", step.arguments);
        return;
    }
    fmt::print("picked {} ({:x})\n", chosen->label, chosen->id);
    post_message(step.c, QueuedMessage{WM_COMMAND, chosen->id, 0});
}

void step_dialog(const ScriptStep& step) {
    dump_dialogs(step.c, static_cast<uint32_t>(StepArguments(step.text, step.arguments).hex(0, 32, 0)));
}

void step_press(const ScriptStep& step) { push_action(step, DialogAction::Press, 0); }
void step_slide(const ScriptStep& step) { push_action(step, DialogAction::Slide, 0); }
void step_line(const ScriptStep& step) { push_action(step, DialogAction::Line, 0); }
