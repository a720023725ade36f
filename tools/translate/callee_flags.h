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
    // calls in the module reads (and passes on to its own callers), what
    // the code after any computed call reads for an entry a computed call
    // may reach, every flag for an entry that may be entered otherwise.
    uint8_t returns = FLAGS_ALL;
};

// Every entry's summary, and that of a computed call; replaced routines
// and addresses that aren't entries have none (a direct call of them reads
// every flag and writes none).
struct CalleeFlagsMap {
    std::map<uint32_t, CalleeFlags> entries;
    // A computed call (through a register or memory): it may reach any
    // entry OpenEntries::reached names, or host code (an import slot, a
    // replaced routine), so it reads what any of those entries may read
    // and kills nothing.  Unknown (every flag read) unless
    // OpenEntries::closed.
    CalleeFlags computed_call;

    const CalleeFlags* find(uint32_t entry) const {
        auto it = entries.find(entry);
        return it == entries.end() ? nullptr : &it->second;
    }
    // What a direct call of `target` does: its entry's summary, else that
    // of code nothing is known of (a replaced routine, an address that isn't
    // an entry).
    CalleeFlags of_call(const Discovery& d, uint32_t target) const {
        const CalleeFlags* c = d.is_replaced(target) ? nullptr : find(target);
        return c ? *c : CalleeFlags{};
    }
};

// The entries that may be entered other than by a direct call of the
// module, and what may read the flags when they return.
//
// `reached`: what a computed call (or the runtime, calling guest code) may
// enter: the entry point, exports, interrupt tables, extra entries,
// replaced routines and every address in code a relocation holds (a
// relocation may take the address of a routine that discovery first found
// as a call target); in an image without relocations, every entry.
//
// `returns_all`: those of them whose return may be read by code the module
// doesn't show, so they return every flag: the entry point, exports,
// interrupt-table and extra entries (who enters them, and how, isn't
// known); every one of `reached` when the module isn't closed.  The others
// return what the code after the module's computed calls reads (and what
// the callers of a routine that leaves by a computed jump read, unless the
// jump's target is loaded just before it with an address outside the
// module's code).  Nothing else reads their flags: the runtime, when it
// calls guest code (callbacks, timer and mouse handlers, interrupts, the
// entry point), reads no flag after the return (it keeps EAX at most, and
// the timer, mouse and interrupt paths put back the flags they saved), and
// host code a computed call reaches reads no guest flag of its own (timer
// and interrupt delivery save the flags and put them back; the interrupt
// frame holds them as the stores before the call left them) but may call
// back any of `reached`.  A return to an address other than the caller's
// next instruction is met as with return-flags: not provided for.
//
// `closed`: no other guest module can call into this one or be called by
// it, for the image neither imports nor exports; then a computed call
// reaches only `reached` and host code.  Off (every computed call reads
// every flag, every one of `reached` returns every flag) for an image
// that imports or exports, whose imports may be other guest modules'
// routines and whose routines those may call back, and without the
// computed-call-flags switch.
struct OpenEntries {
    std::set<uint32_t> reached;
    std::set<uint32_t> returns_all;
    bool closed = false;
};

// `computed_calls`: the computed-call-flags switch.  Without return-flags
// the writer counts every entry among both sets instead.
OpenEntries open_entries(const Discovery& d, const DiscoveryInput& input, bool computed_calls = true);

CalleeFlagsMap summarise_callee_flags(CodeReader& code, const Discovery& d, const OpenEntries& open);
