// What a call of a translated routine does to the flags and to the general
// registers, known from the routines of the same module: what it may read
// before writing (its caller must have stored it), what it writes on every
// path to its return (what its caller set before the call can't be seen
// after it), and what its return may be read for.  The flags and the
// registers are summarised alike, each in a mask of its own (FlagBits,
// RegisterBits).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "discovery.h"

template <uint8_t ALL>
struct CalleeSummary {
    uint8_t reads = ALL;
    uint8_t kills = 0;
    // What its return may be read for: what the code after its direct
    // calls in the module reads (and passes on to its own callers), what
    // the code after any computed call reads for an entry a computed call
    // may reach, everything for an entry that may be entered otherwise.
    uint8_t returns = ALL;
};
using CalleeFlags = CalleeSummary<FLAGS_ALL>;
using CalleeRegisters = CalleeSummary<REGISTERS_ALL>;

// Every entry's summary, and that of a computed call; replaced routines
// and addresses that aren't entries have none (a direct call of them reads
// everything and writes nothing for certain).
template <uint8_t ALL>
struct CalleeSummaryMap {
    std::map<uint32_t, CalleeSummary<ALL>> entries;
    // A computed call (through a register or memory): it may reach any
    // entry OpenEntries::reached names, or host code (an import slot, a
    // replaced routine), so it reads what any of those may read and kills
    // nothing.  For the flags, what those entries read when
    // OpenEntries::closed (host code reads no flag of its own), else every
    // flag; for the registers always every one (an import slot's handler
    // may serve the guest from its registers, as DOS services do).
    CalleeSummary<ALL> computed_call;

    const CalleeSummary<ALL>* find(uint32_t entry) const {
        auto it = entries.find(entry);
        return it == entries.end() ? nullptr : &it->second;
    }
    // What a direct call of `target` does: its entry's summary, else that
    // of code nothing is known of (a replaced routine, an address that isn't
    // an entry).
    CalleeSummary<ALL> of_call(const Discovery& d, uint32_t target) const {
        const CalleeSummary<ALL>* c = d.is_replaced(target) ? nullptr : find(target);
        return c ? *c : CalleeSummary<ALL>{};
    }
};
using CalleeFlagsMap = CalleeSummaryMap<FLAGS_ALL>;
using CalleeRegistersMap = CalleeSummaryMap<REGISTERS_ALL>;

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

// The general registers' summaries: what each entry may read before writing
// (its callers store those before the call), what it overwrites on every
// path to its return (its callers need not store their values of those),
// and what its return may be read for (it stores only those).  A caller
// still loads every register after a call: keeping a value in a host local
// across the host call costs a host register or a spill, which is dearer
// than the load.  The summaries are sound for every way the runtime enters
// guest code, and what it reads there:
//
// - ESP is in every entry's reads and returns and in no kills: every
//   routine moves it, the runtime's handlers read their arguments at it,
//   interrupts and callbacks push their frames there, and the trace hook
//   and probes read the stack at it.
// - A computed call or jump (one a table doesn't bound, or a table cut
//   short, Discovery::cut_tables) reads every register and overwrites none:
//   it may reach an import slot, whose handler may serve the guest from its
//   registers (the DOS services that a hooked interrupt chains to), or a
//   replaced routine.  A direct call of a replaced routine (mods/: the
//   Miles routines, the Glide gate) or of an address without entry has no
//   summary: it reads everything and overwrites nothing, so those see every
//   register as the processor would.
// - INT, IN, OUT, PUSHAD and POPAD read every register (services and ports
//   may look at any, interrupt handlers may run); the helpers of other
//   instructions use only the registers the instruction names.
// - Entries in `returns_all` (the entry point, whose EAX and ESP the game
//   thread prints, exports, which probes print EAX after, interrupt-table
//   and extra entries), and every one of `reached` when the module isn't
//   closed, return every register.  The other entries of `reached` return
//   what the code after the module's computed calls reads (host code a
//   computed call reaches may call them back, and the guest code after that
//   call sees what they left), and EAX: `call_guest` gives the callee's EAX
//   to window, dialog and window-timer procedures' and enumeration
//   callbacks' callers and puts back EBX, EBP, ESI and EDI itself; the
//   timer callbacks of service_timers, the MIDI callbacks, the DOS mouse
//   handler and simulated hardware interrupts save the registers and put
//   them back (callbacks keep the ESP they leave).
// - Poll points store the registers the code after them may read: a timer
//   or interrupt handler that looked at the interrupted registers would see
//   stale values of the others, as a computed call's handler sees flags.
// - A return to an address other than the caller's next instruction (a
//   routine that drops its own return address) sees the registers as the
//   frames it passes left them, which may be stale for registers those
//   frames held dead; as with return-flags, not provided for.  A longjmp
//   leaves by a computed jump, which stores every register first, so code
//   entered at its target may load every register from the context.
CalleeRegistersMap summarise_callee_registers(CodeReader& code, const Discovery& d, const OpenEntries& open);
