// Seam until the timers land: nothing is ever due, so a poll point that finds
// the flag set only clears it.
#include "cpu/poll.h"

std::atomic<uint8_t> TIMER_DUE{0};

void service_timers(GuestContext&) { TIMER_DUE.store(0, std::memory_order_relaxed); }
