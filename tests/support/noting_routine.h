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
