// Dialog boxes of a Windows program, run by the runtime as dialog views; in
// script mode operated by scripted actions instead of the player.
#pragma once

#include <cstdint>

struct GuestContext;

// What the script steps "press", "slide" and "line" ask of the topmost dialog.
struct DialogAction {
    enum Kind : uint32_t { Press = 0, Slide = 1, Line = 2 };
    uint32_t kind = Press;
    uint32_t control_id = 0;
    // Slide: the position as a signed 32-bit value in the low half; Line: the
    // line index; not read for Press.
    uint64_t value = 0;
};

// Hands the action to the topmost open dialog; false when none is open.
bool push_dialog_action(GuestContext& c, const DialogAction& action);
// Prints the dialog template with that resource id and its controls.
void dump_dialogs(GuestContext& c, uint32_t id);
