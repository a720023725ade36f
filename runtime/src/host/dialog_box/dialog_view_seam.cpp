// Seam until the runtime-drawn dialog view lands (host/video/controls): a
// dialog shown in a window is answered with Cancel at its first frame, the
// script mode's picture of a dialog is not saved, and the pointer is left as
// it is.  The views work replaces this file with the real view.
#include "host/video/controls.h"

std::vector<DialogEvent> poll_dialog_view(GuestContext&, const DialogView&, DialogFocus&) {
    DialogEvent cancel;
    cancel.kind = DialogEvent::Cancel;
    return {cancel};
}

void snapshot_dialog_view(GuestContext&, const DialogView&, std::string_view) {}
void begin_dialog_input(GuestContext&, DialogFocus&) {}
void end_dialog_input(GuestContext&, DialogFocus&) {}
