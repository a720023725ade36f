// Window timers: SetTimer and KillTimer keep a list in creation order; due
// timers never interrupt the program, they are delivered by get_message (the
// main window's and those without a window) and by the dialog loop (a
// dialog's own).  A late timer fires once and counts its next period from
// the delivery.
#include <algorithm>

#include "cpu/guest_context.h"
#include "host/dialog_box/dialog_internal.h"
#include "host/mod/guest_calls.h"
#include "host/mod/services.h"
#include "host/timers/timers.h"
#include "host/user32/user32.h"
#include "host/user32/win32.h"

namespace {
constexpr uint32_t WM_TIMER = 0x113;
constexpr uint32_t kShortestPeriodMs = 10;

std::vector<WindowTimer>& timers_of(GuestContext& c) { return c.host->win32->window_timers; }

// Removes the timers of that window and id; true when there were any.
bool remove_timer(GuestContext& c, uint32_t window, uint32_t id) {
    auto& timers = timers_of(c);
    return std::erase_if(timers, [&](const WindowTimer& t) { return t.window == window && t.id == id; }) > 0;
}

// The keys of the timers that are due at `now` and pass the test, in list
// order, their next due instant already set.  Callers look each timer up
// again after every guest call they make, since a procedure may set or kill
// timers.
template <typename Test>
std::vector<WindowTimer> take_due(GuestContext& c, Clock::time_point now, Test test) {
    std::vector<WindowTimer> due;
    for (WindowTimer& t : timers_of(c))
        if (test(t) && t.due <= now) {
            t.due = now + t.period;
            due.push_back(t);
        }
    return due;
}
}  // namespace

uint32_t set_timer(GuestContext& c, uint32_t window, uint32_t id, uint32_t milliseconds, uint32_t procedure) {
    if (window == 0) id = c.host->new_handle();
    remove_timer(c, window, id);
    WindowTimer t;
    t.period = std::chrono::milliseconds(std::max(milliseconds, kShortestPeriodMs));
    t.due = timer_now() + t.period;
    t.window = window;
    t.id = id;
    t.procedure = procedure;
    timers_of(c).push_back(t);
    return id == 0 ? 1 : id;
}

void remove_window_timers(GuestContext& c, uint32_t window) {
    std::erase_if(timers_of(c), [&](const WindowTimer& t) { return t.window == window; });
}

void queue_due_window_timers(GuestContext& c) {
    const uint32_t main_window = c.host->main_window;
    for (const WindowTimer& t :
         take_due(c, timer_now(), [&](const WindowTimer& t) { return t.window == 0 || t.window == main_window; }))
        post_message(c, {WM_TIMER, t.id, t.procedure});
}

void deliver_dialog_timers(GuestContext& c, uint32_t dialog) {
    for (const WindowTimer& t : take_due(c, timer_now(), [&](const WindowTimer& t) { return t.window == dialog; })) {
        // Killed or set anew by an earlier call of this pass: not delivered.
        const auto& timers = timers_of(c);
        auto still = std::find_if(timers.begin(), timers.end(), [&](const WindowTimer& k) {
            return k.window == t.window && k.id == t.id && k.due == t.due && k.procedure == t.procedure;
        });
        if (still == timers.end()) continue;
        if (t.procedure != 0) call_timer_procedure(c, t.procedure, dialog, t.id);
        else call_dialog_procedure(c, dialog, WM_TIMER, t.id, 0);
    }
}

uint32_t call_timer_procedure(GuestContext& c, uint32_t procedure, uint32_t window, uint32_t id) {
    return call_guest(c, procedure, {window, WM_TIMER, id, message_time(c)});
}

// SetTimer(window, id, milliseconds, procedure)
void SetTimer(GuestContext& c) {
    hle_return(c, set_timer(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3), stack_arg(c, 4)), 4);
}

// KillTimer(window, id)
void KillTimer(GuestContext& c) { hle_return(c, remove_timer(c, stack_arg(c, 1), stack_arg(c, 2)) ? 1 : 0, 2); }
