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

// The same as a generated routine's own function, which gives its return
// back (a row's inner function, which computed calls keep among their
// recent targets).
template <int N>
GuestReturn noting_inner(GuestContext& c) {
    ran.push_back(N);
    const uint32_t back = guest_pop(c);
    return guest_return(back, c.esp);
}
