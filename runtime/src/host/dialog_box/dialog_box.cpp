// DialogBoxParamA: a modal dialog of the program's resources, run pass by
// pass as a runtime-drawn view.  With a script the view is printed and saved
// once per change and the script's actions operate the controls; without a
// window or a script the dialog can't be answered and is cancelled.
#include <algorithm>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/dialog_box/dialog_view.h"
#include "host/mod/guest_calls.h"
#include "host/mod/services.h"
#include "host/script/script.h"
#include "host/user32/win32.h"

namespace {
constexpr uint32_t WM_INITDIALOG = 0x110;
constexpr int32_t IDCANCEL = 2;
}  // namespace

uint32_t open_dialog(GuestContext& c, const DialogTemplate& t, uint32_t procedure) {
    OpenDialog opened;
    opened.title = t.title;
    opened.handle = c.host->new_handle();
    opened.procedure = procedure;
    for (const DialogItem& item : t.items) opened.controls.push_back(make_control(c, item));
    c.host->win32->dialog_stack.push_back(std::move(opened));
    return c.host->win32->dialog_stack.back().handle;
}

int32_t run_dialog(GuestContext& c, uint32_t template_id, uint32_t procedure, uint32_t parameter) {
    auto t = parse_dialog_template(c, template_id);
    if (!t) {
        fmt::print("dialog {:#x} isn't in the program's resources\n", template_id);
        return -1;
    }
    Host& h = *c.host;
    const uint32_t handle = open_dialog(c, *t, procedure);
    const OpenDialog& opened = *find_dialog(c, handle);
    const uint32_t first_control = opened.controls.empty() ? 0 : opened.controls.front().handle;
    call_dialog_procedure(c, handle, WM_INITDIALOG, first_control, parameter);

    const bool shown = h.window != nullptr && !h.script->active;
    DialogFocus focus;
    if (shown) begin_dialog_input(c, focus);
    std::optional<DialogView> printed;
    int32_t result = IDCANCEL;
    while (true) {
        const OpenDialog* d = find_dialog(c, handle);
        if (d == nullptr) break;
        if (d->ended) {
            result = d->result;
            break;
        }
        BuiltDialogView built = build_dialog_view(*d);
        deliver_dialog_timers(c, handle);
        mix_audio(c);
        if (shown) {
            for (const DialogEvent& event : poll_dialog_view(c, built.view, focus))
                apply_dialog_event(c, handle, built.actions, event);
            continue;
        }
        if (!h.script->active) {
            fmt::print("dialog {:#x} can't be shown without a window, and answers Cancel\n", template_id);
            break;
        }
        if (!printed || printed->title != built.view.title || !dialog_rows_equal(printed->rows, built.view.rows)) {
            fmt::print("{}", dialog_view_text(built.view));
            snapshot_dialog_view(c, built.view, fmt::format("dialog-{:x}", template_id));
            printed = std::move(built.view);
        }
        keep_dialog_view_shown(c, *printed);
        run_script_steps(c);
        std::vector<DialogAction> actions;
        if (OpenDialog* now = find_dialog(c, handle)) actions = std::exchange(now->pending, {});
        for (const DialogAction& action : actions) apply_dialog_action(c, handle, action);
        if (actions.empty() && h.script->steps.empty()) {
            fmt::print("the script ended with dialog {:#x} open, which answers Cancel\n", template_id);
            break;
        }
        idle_sleep(c, std::chrono::milliseconds(5));
    }

    if (shown) end_dialog_input(c, focus);
    if (printed) forget_shown_view(c);
    std::erase_if(h.win32->dialog_stack, [&](const OpenDialog& d) { return d.handle == handle; });
    remove_window_timers(c, handle);
    fmt::print("dialog {:#x} closed with {}\n", template_id, static_cast<uint32_t>(result));
    return result;
}

bool push_dialog_action(GuestContext& c, const DialogAction& action) {
    auto& stack = c.host->win32->dialog_stack;
    if (stack.empty()) return false;
    stack.back().pending.push_back(action);
    return true;
}

// DialogBoxParamA(instance, template, parent, procedure, parameter)
void DialogBoxParamA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const int32_t result = run_dialog(c, stack_arg(c, 2), stack_arg(c, 4), stack_arg(c, 5));
    hle_return_after_calls(c, entry_esp, static_cast<uint32_t>(result), 5);
}

// EndDialog(dialog, result): the loop returns at its next pass.
void EndDialog(GuestContext& c) {
    OpenDialog* d = find_dialog(c, stack_arg(c, 1));
    if (d != nullptr) {
        d->ended = true;
        d->result = static_cast<int32_t>(stack_arg(c, 2));
    }
    hle_return(c, d ? 1 : 0, 2);
}
