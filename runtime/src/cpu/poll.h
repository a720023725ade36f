// Poll points: generated code reads TIMER_DUE at loop back-edges and before
// computed jumps, and calls service_timers when it is set.
#pragma once

#include <atomic>
#include <cstdint>

struct GuestContext;

extern std::atomic<uint8_t> TIMER_DUE;
void service_timers(GuestContext& c);

inline void poll_timers(GuestContext& c) {
    if (TIMER_DUE.load(std::memory_order_relaxed)) [[unlikely]]
        service_timers(c);
}
