// Seam until dialog boxes land: no dialog is ever open, and the program's
// dialog templates can't be read yet.
#include <fmt/format.h>

#include "host/dialog_box/dialog_box.h"

bool push_dialog_action(GuestContext&, const DialogAction&) { return false; }

void dump_dialogs(GuestContext&, uint32_t id) {
    fmt::print("the runtime can't read dialog templates yet, so dialog {:#x} can't be printed\n", id);
}
