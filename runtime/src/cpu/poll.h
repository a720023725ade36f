// Poll points: generated code reads TIMER_DUE at loop back-edges and before
// computed jumps (through timer_due), and calls service_timers when it is set.
#pragma once

#include <atomic>
#include <cstdint>

struct GuestContext;

extern std::atomic<uint8_t> TIMER_DUE;
void service_timers(GuestContext& c);

// TIMER_DUE read as a relaxed load would read it.  On x86 the read is one
// compare of the byte in memory, whose flags the compiler branches on as it
// likes: it loads an atomic into a register and tests it apart, a third
// instruction at every back-edge.  A volatile asm runs as often as the code
// says, so the read stays in the loop.
[[gnu::always_inline]] inline bool timer_due() {
#if defined(__x86_64__) || defined(__i386__)
    static_assert(sizeof(TIMER_DUE) == 1);
    bool due;
    asm volatile("cmpb $0, %1" : "=@ccnz"(due) : "m"(TIMER_DUE));
    return due;
#else
    return TIMER_DUE.load(std::memory_order_relaxed);
#endif
}

inline void poll_timers(GuestContext& c) {
    if (timer_due()) [[unlikely]]
        service_timers(c);
}
