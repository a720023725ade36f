// Host routines for tests of transfers: each notes its number in `ran` and
// returns to its caller, so a test can tell which routine a transfer ran.
#pragma once

#include <vector>

#include "cpu/guest_context.h"

inline std::vector<int> ran;

template <int N>
void noting_routine(GuestContext& c) {
    ran.push_back(N);
    c.next_eip = guest_pop(c);
}

// The same as a generated routine's own function, which takes ESP as its
// argument (the context's may be stale) and gives its return back (a row's
// inner function, which computed calls keep among their recent targets).
template <int N>
GuestReturn noting_inner(GuestContext& c, uint64_t esp) {
    ran.push_back(N);
    return guest_return(load_u32(c, uint32_t(esp)), uint32_t(esp) + 4);
}
