// Multimedia timers and the timer watcher.  Guest code is never interrupted:
// the watcher thread only raises TIMER_DUE (cpu/poll.h) when the next
// deadline has passed, and the game thread runs the due callbacks at its next
// poll point through service_timers.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "cpu/guest_context.h"
#include "host/mod/host.h"

// Microseconds since the timer epoch at which the watcher raises TIMER_DUE;
// NO_DEADLINE when nothing is to be waited for.
extern std::atomic<uint64_t> NEXT_DEADLINE;
inline constexpr uint64_t NO_DEADLINE = ~uint64_t(0);
// The instant every deadline counts from, taken by the first rearm_timers.
std::optional<Clock::time_point> timer_epoch();

// The clock the timers and the watcher read: steady_clock, unless a test
// drives its own (null puts the real clock back).
using TimerClockSource = Clock::time_point (*)();
void set_timer_clock(TimerClockSource source);
Clock::time_point timer_now();

// Most timers alive at once; timeSetEvent fails beyond it.
inline constexpr std::size_t MAX_TIMERS = 256;

// The core of timeSetEvent, reading its stdcall arguments (delay ms,
// resolution, callback, user value, flags) from the guest stack.  Gives the
// new timer's id, or 0 when MAX_TIMERS are alive.
uint32_t add_timer(GuestContext& c);
// The core of timeKillEvent: removes the timers with the id at [esp+4].
void remove_timer(GuestContext& c);
// Recomputes NEXT_DEADLINE (at most 1 ms ahead while the machine tick is on)
// and starts the watcher the first time.
void rearm_timers(Host& h);
inline void rearm_timers(GuestContext& c) { rearm_timers(*c.host); }
