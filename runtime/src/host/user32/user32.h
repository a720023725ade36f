// user32.dll and gdi32.dll for a Windows guest program: its one window (the
// game window) and the message queue every input path fills, menus and
// accelerators from its resources, the painting answers and wsprintf.
// Dialog boxes and window timers are in host/dialog_box.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpu/guest_context.h"

// Handlers by exact name; null for names the runtime doesn't serve.
HleHandler resolve_user32(std::string_view function);
HleHandler resolve_gdi32(std::string_view function);
// comctl32.dll: "#17" and the two image-list functions.
HleHandler resolve_comctl32(std::string_view function);

// One pass of a Windows program's pump: script steps, presentation and
// window events, controller motion, mixing, due window timers and the
// runtime menu; then the front message of the queue written as a MSG at
// `msg` (removed when bit 0 of `remove` is set).  False, and nothing
// written, when the queue is empty.
bool get_message(GuestContext& c, uint32_t msg, uint32_t remove);

// Milliseconds since the Host's clock start, wrapping at 32 bits: the time
// of a MSG and the time a timer procedure is given.
uint32_t message_time(const GuestContext& c);
