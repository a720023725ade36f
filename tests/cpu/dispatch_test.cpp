// Transfers to computed guest addresses and their diagnostics: the stops for
// missing code, the import trace, probes and the error watch.
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/guest_context.h"
#include "cpu/guest_fixture.h"
#include "host/mod/guest_strings.h"
#include "support/noting_routine.h"
#include "sys/stop_message.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

int routine_calls = 0;

// A guest routine that returns 0x2A with ST(0) = 2.5 and writes into the
// first pointer argument, so that a probe's dump shows memory after the call.
void answering_routine(GuestContext& c) {
    ++routine_calls;
    store_u32(c, 0x400000, 0x11 * routine_calls);
    c.eax = 0x2A;
    c.st(0) = 2.5;
    c.next_eip = guest_pop(c);
}

// An emulated stdcall function of two arguments, returning their sum.
void stdcall_add(GuestContext& c) { hle_return(c, stack_arg(c, 1) + stack_arg(c, 2), 2); }

class Dispatch : public GuestMemoryTest {
protected:
    Dispatch() { routine_calls = 0; }

    // A guest call frame: return address at ESP, then the arguments.
    void frame(uint32_t return_address, std::initializer_list<uint32_t> args) {
        c.esp = 0x6FFFF000;
        store_u32(c, c.esp, return_address);
        uint32_t k = 1;
        for (uint32_t a : args) store_u32(c, c.esp + 4 * k++, a);
    }

    std::string stop_of(uint32_t address) {
        return stop_message([&] { dispatch_guest_call(c, address); });
    }
};

TEST_F(Dispatch, RunsTheRoutineAtAnAddress) {
    c.routines.insert(0x1000100, answering_routine);
    frame(0x1000200, {});
    dispatch_guest_call(c, 0x1000100);
    EXPECT_EQ(routine_calls, 1);
    EXPECT_EQ(c.next_eip, 0x1000200u);
    EXPECT_EQ(c.esp, 0x6FFFF004u);
}

TEST_F(Dispatch, StopsWhereNoRoutineStarts) {
    EXPECT_EQ(stop_of(0xA000), "no recompiled code at 0x0000a000: discovery missed it");
    c.routines.insert(0x1000100, answering_routine);
    EXPECT_EQ(stop_of(0x1000101), "no recompiled code at 0x01000101: discovery missed it");
    EXPECT_EQ(stop_of(0xEFFFFFFF), "no recompiled code at 0xefffffff: discovery missed it");
}

// Routines that resume their code after a call, as generated ones do: each
// notes which of its continuations it was asked to resume at.
std::vector<std::pair<int, uint32_t>> resumes;
template <int N>
void resuming_routine(GuestContext& c) {
    if (!c.resuming) return;
    c.resuming = false;
    resumes.emplace_back(N, c.resume_index);
    c.next_eip = guest_pop(c);
}

// The address after a call (a longjmp's target) has no row: the routine
// that holds it as a continuation runs, told which (the two routines'
// continuations interleave, as a body's and another routine's may); an
// address with a row runs the row's routine, one that no routine holds
// stops, and the continuations are no rows.  No frame here takes the
// resume up, so the host code's call runs it.
TEST_F(Dispatch, ResumesACallersCodeOnlyWhereNoRowIs) {
    const RoutineEntry rows[] = {{0x1000100, answering_routine}};
    const uint32_t first[] = {0x1000105, 0x1000110}, second[] = {0x1000108};
    const Continuations continuations[] = {{first, 2, resuming_routine<1>}, {second, 1, resuming_routine<2>}};
    c.routines.add(RoutineTable{rows, 1, continuations, 2});
    EXPECT_EQ(c.routines.size(), 1u);
    using Resumed = std::vector<std::pair<int, uint32_t>>;
    struct Case {
        uint32_t address;
        Resumed resumed;
    } cases[] = {
        {0x1000105, {{1, 0}}},
        {0x1000108, {{2, 0}}},
        {0x1000110, {{1, 1}}},
        {0x1000100, {}},  // the row's
    };
    for (const Case& k : cases) {
        resumes.clear();
        frame(0x1000200, {});
        run_guest_call(c, k.address);
        EXPECT_EQ(resumes, k.resumed) << k.address;
        EXPECT_FALSE(c.resuming);
        EXPECT_EQ(c.next_eip, 0x1000200u);
        EXPECT_EQ(c.esp, 0x6FFFF004u);
    }
    EXPECT_EQ(routine_calls, 1);
    resumes.clear();
    for (uint32_t inside : {0x1000107u, 0x1000109u, 0x1000111u})
        EXPECT_EQ(stop_of(inside), fmt::format("no recompiled code at {:#010x}: discovery missed it", inside));
    EXPECT_TRUE(resumes.empty());
}

// A transfer to a continuation runs nothing itself: the resume is left on
// its way, with a next_eip that matches no frame's return address, so the
// frames the guest jumped out of return, until a frame of the routine that
// holds the address takes it up (a frame of another routine passes it on).
TEST_F(Dispatch, LeavesAResumeOnItsWayForItsRoutinesFrame) {
    const RoutineEntry rows[] = {{0x1000100, answering_routine}};
    const uint32_t first[] = {0x1000105, 0x1000110};
    const Continuations continuations[] = {{first, 2, resuming_routine<1>}};
    c.routines.add(RoutineTable{rows, 1, continuations, 1});
    resumes.clear();
    frame(0x1000200, {});
    dispatch_guest_call(c, 0x1000110);
    EXPECT_TRUE(resumes.empty());
    EXPECT_EQ(c.resume_routine, &resuming_routine<1>);
    EXPECT_EQ(c.resume_index, 1u);
    EXPECT_EQ(c.next_eip, RESUME_ON_ITS_WAY);
    EXPECT_NE(c.next_eip, 0x1000110u);
    EXPECT_FALSE(take_resume(c, &resuming_routine<2>));
    EXPECT_EQ(c.resume_routine, &resuming_routine<1>);
    EXPECT_TRUE(take_resume(c, &resuming_routine<1>));
    EXPECT_EQ(c.resume_routine, nullptr);
    EXPECT_EQ(c.next_eip, 0x1000110u);  // as when the call returns
    EXPECT_TRUE(resumes.empty());
    EXPECT_EQ(c.esp, 0x6FFFF000u);
}

TEST_F(Dispatch, RunsAnImportSlotsHandlerWithItsStackContract) {
    c.imports.push_back({"kernel32.dll!Beep", nullptr});
    c.imports.push_back({"test.dll!Add", stdcall_add});
    frame(0x1000300, {40, 2, 99});
    dispatch_guest_call(c, IMPORT_SLOT_BASE + 1);
    EXPECT_EQ(c.eax, 42u);
    EXPECT_EQ(c.next_eip, 0x1000300u);
    EXPECT_EQ(c.esp, 0x6FFFF00Cu);  // return address and two arguments popped
}

TEST_F(Dispatch, StopsForMissingImports) {
    c.imports.push_back({"kernel32.dll!Beep", nullptr});
    frame(0x1000300, {});
    EXPECT_EQ(stop_of(IMPORT_SLOT_BASE), "the runtime doesn't have kernel32.dll!Beep yet");
    // Beyond the last slot: a stop that names the address.
    const std::string beyond = stop_of(IMPORT_SLOT_BASE + 1);
    EXPECT_NE(beyond, NO_STOP);
    EXPECT_NE(beyond.find("0xf0000001"), std::string::npos) << beyond;
    EXPECT_NE(stop_of(0xFFFFFFFF), NO_STOP);
}

TEST_F(Dispatch, TracesImportCallsByTheFilter) {
    c.imports.push_back({"kernel32.dll!Beep", stdcall_add});
    c.imports.push_back({"kernel32.dll!HeapAlloc", stdcall_add});
    const std::string beep = "kernel32.dll!Beep [1, 20, ffffffff] from 0x10aee23\n";
    const std::string heap = "kernel32.dll!HeapAlloc [1, 20, ffffffff] from 0x10aee23\n";
    struct Case {
        bool trace;
        std::optional<std::string> filter;
        std::string expected;
    };
    const Case cases[] = {
        {false, std::nullopt, ""},
        {true, std::nullopt, beep + heap},  // RECOMP_TRACE=1
        {true, "", beep + heap},            // RECOMP_TRACE set but empty
        {true, "Heap", heap},
        {true, "heap", ""},  // case-sensitive
        {true, "kernel32.dll!Beep", beep},
        {false, "Heap", ""},
    };
    for (const Case& k : cases) {
        c.trace_services = k.trace;
        c.import_trace_filter = k.filter;
        CaptureStdout();
        for (uint32_t slot : {0u, 1u}) {
            frame(0x10aee23, {1, 0x20, 0xFFFFFFFF});
            dispatch_guest_call(c, IMPORT_SLOT_BASE + slot);
        }
        EXPECT_EQ(GetCapturedStdout(), k.expected) << (k.filter ? *k.filter : "(no filter)");
    }
}

TEST_F(Dispatch, TraceLineComesBeforeTheMissingImportStop) {
    c.imports.push_back({"kernel32.dll!Beep", nullptr});
    c.trace_services = true;
    frame(0x10aee23, {1, 0x20, 0xFFFFFFFF});
    CaptureStdout();
    EXPECT_EQ(stop_of(IMPORT_SLOT_BASE), "the runtime doesn't have kernel32.dll!Beep yet");
    EXPECT_EQ(GetCapturedStdout(), "kernel32.dll!Beep [1, 20, ffffffff] from 0x10aee23\n");
}

// The same through a computed call of generated code, which keeps the
// routines it found unless a probe is set: every call is probed.
TEST_F(Dispatch, ProbesPrintTheirFirstThreeCalls) {
    c.routines.insert(0x1000100, answering_routine);
    c.probes[0x1000100] = "Probe";
    // Pointer-like arguments are the first five in 0x400000..0x6FFFFFFF.
    const std::initializer_list<uint32_t> args = {0x400000,   0x3FFFFF,   0x6FFFFFFF, 0x70000000,
                                                  0x7F800000, 0xBFC00000, 0x7FC00000};
    const std::string call =
        "Probe(400000, 3fffff, 6fffffff, 70000000, 7f800000, bfc00000, 7fc00000) floats (0.000, 0.000, "
        "158456315583795709447797473280.000, 158456325028528675187087900672.000, inf, -1.500, NaN)\n";
    using Transfer = void (*)(GuestContext&, uint32_t);
    const Transfer transfers[] = {dispatch_guest_call,
                                  [](GuestContext& c, uint32_t a) { take_return(c, call_computed(c, a, c.esp)); }};
    for (const Transfer transfer : transfers) {
        routine_calls = 0;
        c.probe_hits.clear();
        for (int n = 1; n <= 4; ++n) {
            frame(0x1000200, args);
            CaptureStdout();
            transfer(c, 0x1000100);
            const std::string out = GetCapturedStdout();
            if (n == 4) {
                EXPECT_EQ(out, "") << "the fourth call runs silently";
            } else {
                const std::string expected = call + "  = eax 2a st0 2.5000 top 0\n" + "    [400000]: " +
                                             fmt::format("{:x}", 0x11 * n) + " 0 0 0 0 0 0 0 0\n" +
                                             "    [6fffffff]: 0 0 0 0 0 0 0 0 0\n";
                EXPECT_EQ(out, expected) << "call " << n;
            }
            EXPECT_EQ(c.probe_hits[0x1000100], uint32_t(n));
            EXPECT_EQ(c.next_eip, 0x1000200u);
        }
        EXPECT_EQ(routine_calls, 4);
    }

    // An address that isn't probed runs without a word.
    c.routines.insert(0x1000400, answering_routine);
    frame(0x1000200, args);
    CaptureStdout();
    dispatch_guest_call(c, 0x1000400);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(Dispatch, ErrorWatchPrintsTheArgumentsAsTextOrNumbers) {
    // 100 two-byte characters: the line keeps 80 characters, not 80 bytes.
    std::string long_text;
    for (int i = 0; i < 100; ++i) long_text += "\xC3\xA9";
    std::memcpy(c.mem + 0x500000, long_text.data(), long_text.size());
    write_guest_str(c, 0x400000, "disk full");
    std::memset(c.mem + 0x600000, 'x', 0x100000);  // no NUL for a MiB

    c.error_watch_present = 1;
    c.error_watch = 0x1003000;
    frame(0x1002000, {0x500000, 0x3FFFFF, 0x400000, 0x70000000, 0x600000});
    CaptureStdout();
    count_and_trace(c, 0x1003000);
    count_and_trace(c, 0x1003004);  // not the error routine: counted only
    std::string expected = "game error from 0x1002000: ";
    for (int i = 0; i < 80; ++i) expected += "\xC3\xA9";
    expected += " | 0x3fffff | disk full | 0x70000000 | " + std::string(80, 'x') + "\n";
    EXPECT_EQ(GetCapturedStdout(), expected);
    EXPECT_EQ(c.entry_counts[0x1003000], 1u);
    EXPECT_EQ(c.entry_counts[0x1003004], 1u);

    c.error_watch_present = 0;
    CaptureStdout();
    count_and_trace(c, 0x1003000);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(c.entry_counts[0x1003000], 2u);

    // The 0x400000..0x6FFFFFFF bounds themselves: both ends are text.
    write_guest_str(c, 0x6FFFFFFF, "");
    frame(0x1002000, {0x6FFFFFFF, 0});
    EXPECT_EQ(format_trace_argument(c, 1), "");
    EXPECT_EQ(format_trace_argument(c, 2), "0x0");
}

// A computed call of generated code: one call site, whose target's row is
// replaced, added by a table, and inserted where none was, between calls.
// Each call runs the routine the map holds at that moment.  The site gives
// ESP with the call, the context's being stale, as generated code's is:
// a routine's own function takes it, and host code finds it stored.
TEST_F(Dispatch, ComputedCallsRunWhatTheMapHoldsNow) {
    auto site = [&](uint32_t target) {
        ran.clear();
        frame(0x1000200, {});
        const uint32_t esp = c.esp;
        c.esp = 0x5000000;
        const GuestReturn back = call_computed(c, target, esp);
        EXPECT_EQ(return_eip(back), 0x1000200u);
        EXPECT_EQ(return_esp(back), 0x6FFFF004u);
        return ran;
    };
    using Ran = std::vector<int>;
    c.routines.insert(0x1000100, noting_routine<1>, noting_inner<1>);
    EXPECT_EQ(site(0x1000100), Ran{1});
    EXPECT_EQ(site(0x1000100), Ran{1});
    c.routines.insert(0x1000100, noting_routine<2>, noting_inner<2>);
    EXPECT_EQ(site(0x1000100), Ran{2});
    // A host routine's row (no function of its own) after a generated one's.
    const RoutineEntry rows[] = {{0x1000100, noting_routine<3>}, {0x1000300, noting_routine<4>, noting_inner<4>}};
    c.routines.add(RoutineTable{rows, 2, nullptr, 0});
    EXPECT_EQ(site(0x1000100), Ran{3});
    EXPECT_EQ(site(0x1000300), Ran{4});
    EXPECT_EQ(stop_message([&] { call_computed(c, 0x1000400, c.esp); }),
              "no recompiled code at 0x01000400: discovery missed it");
    c.routines.insert(0x1000400, noting_routine<5>, noting_inner<5>);
    EXPECT_EQ(site(0x1000400), Ran{5});
    EXPECT_EQ(site(0x1000100), Ran{3});
    EXPECT_EQ(site(0x1000100), Ran{3});
}

// More targets than a cache of recent ones can hold apart, called in turn
// from one site, twice over: each runs its own routine.
TEST_F(Dispatch, ComputedCallsToManyTargetsRunTheirOwnRoutines) {
    const GuestRoutine routines[] = {noting_routine<0>, noting_routine<1>, noting_routine<2>, noting_routine<3>,
                                     noting_routine<4>, noting_routine<5>, noting_routine<6>, noting_routine<7>};
    const GuestInner inners[] = {noting_inner<0>, noting_inner<1>, noting_inner<2>, noting_inner<3>,
                                 noting_inner<4>, noting_inner<5>, noting_inner<6>, noting_inner<7>};
    constexpr uint32_t targets = 5000;
    for (uint32_t i = 0; i < targets; ++i) {
        const unsigned k = (i * 5 + i / 8) % 8;
        c.routines.insert(0x1000000 + 16 * i, routines[k], inners[k]);
    }
    for (int round = 0; round < 2; ++round) {
        ran.clear();
        for (uint32_t i = 0; i < targets; ++i) {
            frame(0x1000200, {});
            call_computed(c, 0x1000000 + 16 * i, c.esp);
        }
        ASSERT_EQ(ran.size(), targets);
        for (uint32_t i = 0; i < targets; ++i) ASSERT_EQ(ran[i], int((i * 5 + i / 8) % 8)) << round << " " << i;
    }
}

// Where a computed call finds no routine, or an import slot, it does what
// any transfer there does, the first time and again.
TEST_F(Dispatch, ComputedCallsElsewhereDoAsEveryTransfer) {
    c.imports.push_back(ImportSlot{"kernel32.dll!Add", stdcall_add});
    c.imports.push_back(ImportSlot{"kernel32.dll!Beep", nullptr});
    c.routines.insert(0x1000100, answering_routine);
    for (int n = 0; n < 2; ++n) {
        frame(0x1000200, {2, 40});
        call_computed(c, IMPORT_SLOT_BASE, c.esp);
        EXPECT_EQ(c.eax, 42u);
        EXPECT_EQ(c.next_eip, 0x1000200u);
        EXPECT_EQ(c.esp, 0x6FFFF00Cu);
        for (uint32_t a : {0u, 0x1000101u, 0xEFFFFFFFu, IMPORT_SLOT_BASE + 1, IMPORT_SLOT_BASE + 2, 0xFFFFFFFEu,
                           0xFFFFFFFFu}) {
            frame(0x1000200, {});
            EXPECT_EQ(stop_message([&] { call_computed(c, a, c.esp); }), stop_of(a)) << a;
        }
    }
    EXPECT_EQ(routine_calls, 0);
}

TEST(GuestContextStart, HoldsTheStartState) {
    GuestContext c;
    EXPECT_EQ(c.esp, 0x6FFFFF00u);
    EXPECT_EQ(c.eax | c.ecx | c.edx | c.ebx | c.ebp | c.esi | c.edi | c.next_eip, 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.selectors[i], 0x2B);
        EXPECT_EQ(c.segment_base[i], 0u);
    }
    EXPECT_EQ(c.thread_block, 0x7FFD0000u);
    EXPECT_EQ(c.fpu_control, 0x027F);
    EXPECT_EQ(c.fpu_top, 0u);
    EXPECT_EQ(c.parity_byte, 1);
    EXPECT_EQ(c.cf | c.zf | c.sf | c.of | c.df, 0);
    EXPECT_FALSE(c.trace_services || c.trace_routines || c.error_watch_present);
    EXPECT_FALSE(c.import_trace_filter.has_value());
}

}  // namespace
