// Inside the dialog boxes: an open dialog turned into the runtime-drawn view,
// and the player's events and the script's actions applied to its controls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/dialog_box/dialog_internal.h"
#include "host/video/controls.h"

// What a row of the view stands for.
struct RowAction {
    enum Kind : uint8_t { None, Control, Group, ListLine };
    Kind kind = None;
    std::size_t control = 0;         // Control; the list box of ListLine
    std::vector<std::size_t> group;  // Group: the radio buttons of one line
    std::size_t line = 0;            // ListLine
};

// The view and, row for row, what each row stands for.
struct BuiltDialogView {
    DialogView view;
    std::vector<RowAction> actions;
};

// The rows of the dialog's visible controls, top to bottom; controls whose
// centres lie within 8 units of each other share a line.
BuiltDialogView build_dialog_view(const OpenDialog& dialog);
// One event of the player through the action of its row.
void apply_dialog_event(GuestContext& c, uint32_t dialog, const std::vector<RowAction>& actions,
                        const DialogEvent& event);
// One scripted action on the dialog's first control with the action's id.
void apply_dialog_action(GuestContext& c, uint32_t dialog, const DialogAction& action);
// The view as script mode prints it.
std::string dialog_view_text(const DialogView& view);
