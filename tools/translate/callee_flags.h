// What a call of a translated routine does to the flags, known from the
// routines of the same module: the flags it may read before writing them
// (its caller must have stored them), and the flags it writes on every
// path to its return (what its caller set before the call can't be seen
// after it).
#pragma once

#include <cstdint>
#include <map>

#include "discovery.h"

struct CalleeFlags {
    uint8_t reads = FLAGS_ALL;
    uint8_t kills = 0;
};

// Every entry's summary; replaced routines and addresses that aren't
// entries have none (a call of them reads every flag and writes none).
using CalleeFlagsMap = std::map<uint32_t, CalleeFlags>;

CalleeFlagsMap summarise_callee_flags(CodeReader& code, const Discovery& d);
