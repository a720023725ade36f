// Transfers to computed guest addresses, the routine-entry hook, and the
// diagnostics that go with them (import trace, probes, error watch).
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/guest_strings.h"
#include "sys/fatal.h"

namespace {

// Fixed notation the way the traces spell it: NaN, inf and -inf by name.
std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return fmt::format("{:.{}f}", v, decimals);
}

bool pointer_like(uint32_t v) { return v >= 0x400000u && v <= 0x6FFFFFFFu; }

void trace_import(const GuestContext& c, const ImportSlot& slot) {
    if (c.import_trace_filter && !c.import_trace_filter->empty() &&
        slot.name.find(*c.import_trace_filter) == std::string::npos)
        return;
    fmt::print("{} [{:x}, {:x}, {:x}] from {:#x}\n", slot.name, stack_arg(c, 1), stack_arg(c, 2),
               stack_arg(c, 3), load_u32(c, c.esp));
}

void run_probed(GuestContext& c, uint32_t address, GuestRoutine routine) {
    std::string label = c.probes.find(address)->second;
    uint32_t hits = ++c.probe_hits[address];
    if (hits >= 4) return routine(c);

    const uint32_t e = c.esp;
    std::string args, floats;
    for (uint32_t n = 1; n <= 7; ++n) {
        uint32_t v = load_u32(c, e + 4 * n);
        float f;
        std::memcpy(&f, &v, 4);
        if (n > 1) {
            args += ", ";
            floats += ", ";
        }
        args += fmt::format("{:x}", v);
        floats += fixed(f, 3);
    }
    fmt::print("{}({}) floats ({})\n", label, args, floats);
    std::vector<uint32_t> pointers;
    for (uint32_t n = 1; n <= 5; ++n) {
        uint32_t v = load_u32(c, e + 4 * n);
        if (pointer_like(v)) pointers.push_back(v);
    }
    routine(c);
    fmt::print("  = eax {:x} st0 {} top {}\n", c.eax, fixed(c.fpu_st[c.fpu_top & 7], 4), c.fpu_top);
    for (uint32_t p : pointers) {
        std::string words;
        for (uint32_t k = 0; k < 9; ++k) {
            if (k) words += ' ';
            words += fmt::format("{:x}", load_u32(c, p + 4 * k));
        }
        fmt::print("    [{:x}]: {}\n", p, words);
    }
}

// The slow ways of a transfer live out of line, so that the common one, a
// routine found and no probe set, is a lookup and a tail call without a
// stack frame of its own.
[[gnu::noinline]] void dispatch_import(GuestContext& c, uint32_t address) {
    uint32_t i = address - IMPORT_SLOT_BASE;
    if (i >= c.imports.size())
        fatal_error(fmt::format("import slot {:#x} was called, but only {} slots exist", address, c.imports.size()));
    const ImportSlot& slot = c.imports[i];
    if (c.trace_services) trace_import(c, slot);
    if (slot.handler == nullptr) fatal_error(fmt::format("the runtime doesn't have {} yet", slot.name));
    return slot.handler(c);
}

[[noreturn, gnu::noinline]] void no_routine(uint32_t address) {
    fatal_error(fmt::format("no recompiled code at {:#010x}: discovery missed it", address));
}

// An address without a row may be the one after a call (a longjmp goes back
// to the instruction after its setjmp's call): the caller's code resumes
// there, as if the call had just returned to it.  The resume is left on its
// way rather than run here, on top of the frames the guest jumped out of:
// they return at once, until the activation of the routine that holds the
// address takes it up (take_resume), or run_guest_call where none does.
[[gnu::noinline]] void resume_or_stop(GuestContext& c, uint32_t address) {
    uint32_t index = 0;
    GuestRoutine routine = c.routines.find_continuation(address, index);
    if (routine == nullptr) no_routine(address);
    c.resume_routine = routine;
    c.resume_index = index;
    c.resume_address = address;
    c.next_eip = RESUME_ON_ITS_WAY;
}

[[gnu::noinline]] void dispatch_with_probes(GuestContext& c, uint32_t address, GuestRoutine routine) {
    if (!c.probes.contains(address)) return routine(c);
    run_probed(c, address, routine);
}

}  // namespace

// Not instrumented by the sanitizers: their checks would give it a frame of
// its own to tear down after the routine returns, so that its hand-over to the
// routine would be a call rather than a tail call, and a chain of computed
// jumps between routines would deepen the host stack.
namespace {

// The routine found (or none), run: the end of every dispatch.
[[gnu::always_inline, gnu::no_sanitize("address", "undefined")]] inline void run_found(GuestContext& c, uint32_t address,
                                                                                      GuestRoutine routine) {
    if (routine == nullptr) [[unlikely]]
        return resume_or_stop(c, address);
    if (!c.probes.empty()) [[unlikely]]
        return dispatch_with_probes(c, address, routine);
    return routine(c);
}

// An address whose first probe of the routine map met another row.
[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void dispatch_searched(GuestContext& c, uint32_t address) {
    return run_found(c, address, c.routines.find(address));
}

}  // namespace

// Nearly always the first probe of the map finds the row: the search past
// it is a tail call of its own, so that this stays a jump to the routine.
[[gnu::no_sanitize("address", "undefined")]] void dispatch_guest_call(GuestContext& c, uint32_t address) {
    if (address >= IMPORT_SLOT_BASE) [[unlikely]]
        return dispatch_import(c, address);
    GuestRoutine routine;
    if (!c.routines.find_first(address, routine)) [[unlikely]]
        return dispatch_searched(c, address);
    return run_found(c, address, routine);
}

// Only a generated routine's row is kept (its own function, which generated
// code calls), and only while no probe is set, so that a recent target runs
// exactly what dispatch_guest_call would run.
[[gnu::no_sanitize("address", "undefined")]] void dispatch_remembering(GuestContext& c, uint32_t address) {
    if (address >= IMPORT_SLOT_BASE) [[unlikely]]
        return dispatch_import(c, address);
    GuestRoutine routine;
    if (!c.routines.find_first(address, routine)) [[unlikely]]
        routine = c.routines.find(address);
    if (routine != nullptr && c.probes.empty()) [[likely]] {
        // Host code's rows have no function of their own for generated
        // code, which comes here for them every time.
        if (const GuestInner inner = c.routines.inner_of(address)) c.routines.remember(address, inner);
        return routine(c);
    }
    return run_found(c, address, routine);
}

GuestReturn dispatch_returning(GuestContext& c, uint32_t address) {
    dispatch_remembering(c, address);
    return context_return(c);
}

void run_guest_call(GuestContext& c, uint32_t address) {
    dispatch_guest_call(c, address);
    while (GuestRoutine routine = c.resume_routine) {
        c.resume_routine = nullptr;
        c.next_eip = c.resume_address;
        c.resuming = true;
        routine(c);
    }
}

std::string format_trace_argument(const GuestContext& c, uint32_t n) {
    uint32_t v = load_u32(c, c.esp + 4 * n);
    if (!pointer_like(v)) return fmt::format("{:#x}", v);
    // 80 characters take at most 320 bytes; reading no further keeps a
    // pointer into a large area without NUL from copying all of it.
    constexpr uint32_t most_bytes = 80 * 4;
    std::string bytes;
    for (uint32_t k = 0; k < most_bytes; ++k) {
        const char ch = static_cast<char>(load_u8(c, v + k));
        if (ch == 0) break;
        bytes += ch;
    }
    return utf8_prefix(utf8_from_bytes(bytes), 80);
}

void count_and_trace(GuestContext& c, uint32_t address) {
    ++c.entry_counts[address];
    if (c.error_watch_present && c.error_watch == address) {
        std::string text;
        for (uint32_t n = 1; n <= 5; ++n) {
            if (n > 1) text += " | ";
            text += format_trace_argument(c, n);
        }
        fmt::print("game error from {:#x}: {}\n", load_u32(c, c.esp), text);
    }
}

GuestContext::GuestContext() = default;
GuestContext::~GuestContext() = default;
