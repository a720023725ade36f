#include "host/dos/mouse.h"

#include <algorithm>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dos/dos.h"
#include "host/dos/dos_internal.h"
#include "host/pc/saved_state.h"
#include "host/mod/host.h"
#include "host/pc/pc.h"
#include "host/pc/registers.h"
#include "host/video/window.h"

void queue_dos_mouse_event(GuestContext& c, uint32_t buttons) {
    DosMouse& mouse = c.host->dos->mouse;
    if (mouse.handler_on && mouse.events.size() <= 15) mouse.events.push_back(buttons);
}

void mouse_interrupt(GuestContext& c) {
    Host& h = *c.host;
    DosMouse& mouse = h.dos->mouse;
    const uint32_t ax = c.eax & 0xFFFF;
    const uint32_t x = h.cursor_position[0], y = h.cursor_position[1];
    if (c.import_trace_filter == "mouse" && ax != 0x03 && ax != 0x0B)
        fmt::print("  int 33h {:#x} cx {:#x} edx {:#x}\n", ax, c.ecx & 0xFFFF, c.edx);
    switch (ax) {
        case 0x00: case 0x21:
            set_low16(c.eax, 0xFFFF);
            set_low16(c.ebx, 2);
            mouse.motion_ref[0] = int32_t(x), mouse.motion_ref[1] = int32_t(y);
            mouse.handler_on = 0;
            break;
        case 0x03:
            set_low16(c.ebx, dos_mouse_buttons(c));
            set_low16(c.ecx, x);
            set_low16(c.edx, y);
            break;
        case 0x04:
            h.cursor_position[0] = std::min<uint32_t>(c.ecx & 0xFFFF, 639);
            h.cursor_position[1] = std::min<uint32_t>(c.edx & 0xFFFF, 479);
            break;
        case 0x05: case 0x06:
            set_low16(c.eax, dos_mouse_buttons(c));
            set_low16(c.ebx, 0);
            set_low16(c.ecx, x);
            set_low16(c.edx, y);
            break;
        case 0x0B:
            set_low16(c.ecx, x - uint32_t(mouse.motion_ref[0]));
            set_low16(c.edx, y - uint32_t(mouse.motion_ref[1]));
            mouse.motion_ref[0] = int32_t(x), mouse.motion_ref[1] = int32_t(y);
            break;
        case 0x0C:
            mouse.handler_address = c.segment_base[SEG_ES] + c.edx;
            mouse.handler_mask = c.ecx & 0xFFFF;
            mouse.handler_on = mouse.handler_address != 0 && mouse.handler_mask != 0;
            mouse.last_position[0] = x, mouse.last_position[1] = y;
            mouse.last_buttons = dos_mouse_buttons(c);
            mouse.seen = false;
            break;
        // Cursor shape and visibility, ranges, sensitivity and the like.
        case 0x01: case 0x02: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0F: case 0x10:
        case 0x13: case 0x14: case 0x1A: case 0x1C: case 0x1D:
            break;
        default: missing_interrupt_service(c, 0x33);
    }
}

namespace {

// The button state the handler sees this tick: the oldest queued state once
// the last one has been shown for long enough, else the buttons as they are.
uint32_t buttons_to_deliver(GuestContext& c, DosMouse& mouse, MachineClockPoint now) {
    if (mouse.last_delivery && now - *mouse.last_delivery < MOUSE_EVENT_SPACING)
        return mouse.events.empty() ? dos_mouse_buttons(c) : mouse.last_buttons;
    if (mouse.events.empty()) return dos_mouse_buttons(c);
    uint32_t state = mouse.events.front();
    mouse.events.pop_front();
    mouse.last_delivery = now;
    return state;
}

uint32_t button_events(uint32_t now, uint32_t before, uint32_t button, uint32_t pressed_bit) {
    if (now & button) return (before & button) ? 0 : pressed_bit;
    return (before & button) ? pressed_bit << 1 : 0;
}

}  // namespace

void call_dos_mouse_handler(GuestContext& c) {
    Host& h = *c.host;
    DosMouse& mouse = h.dos->mouse;
    if (mouse.handler_on != 1) return;
    capture_mouse(c);
    const uint32_t x = h.cursor_position[0], y = h.cursor_position[1];
    const uint32_t state = buttons_to_deliver(c, mouse, machine_clock(c).now());

    bool moved = true;
    if (mouse.seen) {
        const uint32_t dx = x - mouse.last_position[0] + uint32_t(mouse.pending_motion[0]);
        const uint32_t dy = y - mouse.last_position[1] + uint32_t(mouse.pending_motion[1]);
        mouse.motion_counters[0] = int32_t(uint32_t(mouse.motion_counters[0]) + dx);
        mouse.motion_counters[1] = int32_t(uint32_t(mouse.motion_counters[1]) + dy);
        mouse.pending_motion[0] = mouse.pending_motion[1] = 0;
        moved = dx != 0 || dy != 0;
    }
    mouse.seen = true;

    uint32_t events = moved ? 1 : 0;
    events |= button_events(state, mouse.last_buttons, 1, 0x02);
    events |= button_events(state, mouse.last_buttons, 2, 0x08);
    mouse.last_position[0] = x, mouse.last_position[1] = y;
    mouse.last_buttons = state;
    events &= mouse.handler_mask;
    if (events == 0) return;

    // The driver calls the handler as a far procedure with the event in the
    // registers; the interrupted code gets its state back afterwards.
    const SavedGuestState saved(c);
    c.eax = events;
    c.ebx = state;
    c.ecx = x;
    c.edx = y;
    c.esi = uint32_t(mouse.motion_counters[0]) & 0xFFFF;
    c.edi = uint32_t(mouse.motion_counters[1]) & 0xFFFF;
    c.df = 0;
    guest_push(c, FLAT_SELECTOR);
    guest_push(c, 0);
    if (c.trace_services)
        fmt::print("  mouse handler {:#x}: events {:#x} at {},{} buttons {}\n", mouse.handler_address, events, x, y,
                   state);
    run_guest_call(c, mouse.handler_address);
    saved.restore(c);
}
