// What a call of a translated routine does to the flags, known from the
// routines of the same module: the flags it may read before writing them
// (its caller must have stored them), and the flags it writes on every
// path to its return (what its caller set before the call can't be seen
// after it).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "discovery.h"

struct CalleeFlags {
    uint8_t reads = FLAGS_ALL;
    uint8_t kills = 0;
    // The flags its return may be read for: what the code after its direct
    // calls in the module reads (and passes on to its own callers), every
    // flag for an entry that may be entered otherwise.
    uint8_t returns = FLAGS_ALL;
};

// Every entry's summary; replaced routines and addresses that aren't
// entries have none (a call of them reads every flag and writes none).
using CalleeFlagsMap = std::map<uint32_t, CalleeFlags>;

// The entries that may be entered other than by a direct call of the
// module: the entry point, exports, interrupt tables, extra entries,
// replaced routines and every address in code a relocation holds (a
// relocation may take the address of a routine that discovery first found
// as a call target); in an image without relocations, every entry.
std::set<uint32_t> open_entries(const Discovery& d, const DiscoveryInput& input);

// `open`: as open_entries gives.
CalleeFlagsMap summarise_callee_flags(CodeReader& code, const Discovery& d, const std::set<uint32_t>& open);
