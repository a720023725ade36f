// The INT 33h mouse driver's state.  Window events, the controller mapping and
// script steps feed it; the DOS machine serves INT 33h and calls the game's
// user handler from the machine tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

struct GuestContext;

struct DosMouse {
    std::deque<uint32_t> events;  // button-state words for the user handler, at most 16
    std::optional<std::chrono::steady_clock::time_point> last_delivery;
    int32_t motion_ref[2] = {0, 0};
    int32_t motion_counters[2] = {0, 0};
    int32_t pending_motion[2] = {0, 0};
    uint32_t handler_on = 0;
    uint32_t handler_address = 0;
    uint32_t handler_mask = 0;
    uint32_t last_position[2] = {0, 0};
    uint32_t last_buttons = 0;
    bool seen = false;
};

// Queued button states reach the handler at most this often, so that the
// game sees both halves of a click.
inline constexpr std::chrono::milliseconds MOUSE_EVENT_SPACING{60};

// Queues a button-state word for the game's handler: only while a handler is
// installed and the queue holds at most 15 words.
void queue_dos_mouse_event(GuestContext& c, uint32_t buttons);
// Serves INT 33h from the registers.
void mouse_interrupt(GuestContext& c);
// Calls the game's user handler when something it asked for happened; once
// per machine tick.
void call_dos_mouse_handler(GuestContext& c);
