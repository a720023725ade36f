// Seam until the controller mapping lands: no controller moves anything.
#include "host/mod/controller.h"

void gamepad_axis(GuestContext&, uint8_t, float) {}
void gamepad_button(GuestContext&, uint8_t, bool) {}
void gamepad_motion(GuestContext&) {}
