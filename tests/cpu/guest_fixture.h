// A guest context on fresh guest memory: every page of the 4 GiB window reads
// zero again, and the context is in its start state.
#pragma once

#include <gtest/gtest.h>

#include "cpu/guest_context.h"
#include "sys/guest_memory.h"

class GuestMemoryTest : public ::testing::Test {
protected:
    GuestMemoryTest() {
        c.mem = clear_guest_memory();
    }
    GuestContext c;
};
