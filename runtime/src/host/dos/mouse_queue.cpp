#include "cpu/guest_context.h"
#include "host/dos/dos.h"
#include "host/mod/host.h"

void queue_dos_mouse_event(GuestContext& c, uint32_t buttons) {
    DosMouse& mouse = c.host->dos->mouse;
    if (mouse.handler_on && mouse.events.size() <= 15) mouse.events.push_back(buttons);
}
