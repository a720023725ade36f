// Control flow of translated code: the next_eip test and the unwinding it
// gives, RET n, bodies with several entries, jump tables, computed jumps and
// calls, poll points on back-edges, tail calls that don't grow the host
// stack, flags that a callee reads, and stops for what isn't translated.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "host/mod/host.h"
#include "oracle_control.h"
#include "oracle_control_parts.h"
#include "oracle_control_plain.h"
#include "oracle_control_symbols.h"
#include "oracle_symbol.h"
#include "support/noting_routine.h"
#include "sys/fatal.h"
#include "sys/guest_memory.h"
#include "sys/stop_message.h"
#include "sys/thread.h"

void control_replacement(GuestContext& c) { hle_return(c, 1000); }

namespace {

constexpr uint32_t STACK_TOP = 0x6FFFFF00u;
constexpr uint32_t RETURN_ADDRESS = 0xCAFE0000u;

uint32_t symbol(const char* name) {
    return oracle_symbol(name, oracle_control_symbols::functions, oracle_control_symbols::objects);
}

class Control : public ::testing::Test {
protected:
    void SetUp() override {
        c.mem = clear_guest_memory();
        std::memcpy(c.mem + oracle_control_symbols::image_base, oracle_control_symbols::image,
                    sizeof oracle_control_symbols::image);
        c.routines.reserve(oracle_control::routine_table.count);
        c.routines.add(oracle_control::routine_table);
        c.esp = STACK_TOP;
        // Poll points run the timers, which belong to the Host.
        c.host.reset(new Host("."));
    }
    // A guest call as the runtime makes it: return address pushed, routine
    // dispatched.
    void call(const char* name) {
        guest_push(c, RETURN_ADDRESS);
        dispatch_guest_call(c, symbol(name));
    }
    // Contexts for the same program cut into parts and translated without
    // optimisations, on this one's memory.
    void other_forms(GuestContext& split, GuestContext& plain) {
        split.routines.add(oracle_control_parts::routine_table);
        plain.routines.add(oracle_control_plain::routine_table);
        for (GuestContext* g : {&split, &plain}) {
            g->mem = c.mem;
            g->host.reset(new Host("."));
        }
    }
    GuestContext c;
};

TEST_F(Control, AReturnPastTheCallerUnwindsToTheFrameThatPushedIt) {
    call("ctl_outer");
    EXPECT_EQ(c.eax, 111u);  // inner's 10 and outer's 100; middle's 999 never ran
    EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
    EXPECT_EQ(c.esp, STACK_TOP);
}

TEST_F(Control, RetWithACountRemovesTheArguments) {
    for (uint32_t v : {3u, 2u, 1u}) guest_push(c, v);
    call("ctl_ret12");
    EXPECT_EQ(c.eax, 6u);
    EXPECT_EQ(c.esp, STACK_TOP);  // 16 above where the return address was
    EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
}

// Runs `routine` with known values in the host's saved registers that both
// systems' calling conventions have (RBX, R12 to R15) and gives those that
// came back changed, a bit each.  Host code may hold its values there across
// a call.
// `routine`: a table's function, or a routine's own one, which is given
// `esp` and whose return then goes to `returned` (through a volatile copy
// of the pointer: the compiler takes the call for one that keeps the saved
// registers).  A routine's own function finds the guest memory's base in
// R15, where generated code keeps it, and leaves it there.
template <typename Routine>
[[gnu::noinline]] unsigned saved_registers_changed(Routine routine, GuestContext& c, GuestReturn* returned = nullptr,
                                                   uint32_t esp = 0) {
    GuestReturn* volatile out = returned;
    GuestReturn back{};
    constexpr uint64_t K = 0x5A5A0000A5A50000u;
    constexpr bool inner = std::is_same_v<Routine, GuestInner>;
    const uint64_t before[] = {K + 1, K + 2, K + 3, K + 4, inner ? reinterpret_cast<uint64_t>(c.mem) : K + 5};
    register uint64_t rbx asm("rbx") = before[0];
    register uint64_t r12 asm("r12") = before[1];
    register uint64_t r13 asm("r13") = before[2];
    register uint64_t r14 asm("r14") = before[3];
    register uint64_t r15 asm("r15") = before[4];
    asm volatile("" : "+r"(rbx), "+r"(r12), "+r"(r13), "+r"(r14), "+r"(r15));
    if constexpr (std::is_same_v<Routine, GuestInner>)
        back = routine(c, esp);
    else
        routine(c);
#if defined(_WIN64)
    // A routine's own function keeps none of these either (they are saved
    // registers on Windows only): the harness saves them for its caller.
    asm volatile("" ::: "rsi", "rdi", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
                 "xmm15", "memory");
#endif
    asm volatile("" : "+r"(rbx), "+r"(r12), "+r"(r13), "+r"(r14), "+r"(r15));
    if constexpr (std::is_same_v<Routine, GuestInner>)
        if (out != nullptr) *out = back;
    const uint64_t after[] = {rbx, r12, r13, r14, r15};
    unsigned changed = 0;
    for (unsigned i = 0; i < 5; ++i)
        if (after[i] != before[i]) changed |= 1u << i;
    return changed;
}

// Writes RBX and R12 behind the compiler's back, as a function that doesn't
// keep them would.
[[gnu::noinline]] void trample_saved_registers(GuestContext&) {
    asm volatile("xor %%ebx, %%ebx\n\txor %%r12d, %%r12d" ::: "memory");
}

// Generated routines don't keep the host's saved registers (their calls
// among themselves save nothing, and the guest's EBX, EBP, ESI and EDI live
// in four of them); the function the table gives host code keeps them, and
// leaves the guest's registers in the context, the routine's own one (which
// only generated code calls) need not.  The harness is shown to see a
// change first.
TEST_F(Control, HostCodeEntersARoutineWithItsSavedRegistersKept) {
    ASSERT_EQ(saved_registers_changed(trample_saved_registers, c), 0b11u);
    const RoutineEntry* row = nullptr;
    for (const RoutineEntry& r : oracle_control::routine_table)
        if (r.address == symbol("ctl_ret12_kept")) row = &r;
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->inner, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(row->inner), reinterpret_cast<void*>(row->routine));
    for (const bool inner : {false, true}) {
        c.esp = STACK_TOP;
        for (uint32_t v : {3u, 2u, 1u}) guest_push(c, v);
        guest_push(c, RETURN_ADDRESS);
        GuestReturn back{};
        const unsigned changed =
            inner ? saved_registers_changed(row->inner, c, &back, c.esp) : saved_registers_changed(row->routine, c);
        if (inner) take_return(c, back);
        EXPECT_EQ(c.eax, 6u);
        EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
        if (!inner)
            for (uint32_t r : {c.ebx, c.ebp, c.esi, c.edi}) EXPECT_EQ(r, 6u);
        if (inner)
            EXPECT_NE(changed, 0u) << "the routine's own function no longer uses the saved registers: "
                                      "the test needs another routine";
        else
            EXPECT_EQ(changed, 0u) << "the table's function let saved registers change: " << changed;
    }
}

// The table's function gives host code its saved registers back also where
// a failure is thrown through the generated code (which it entered with the
// guest memory's base and the guest's registers from the context in them).
TEST_F(Control, AFailureThrownThroughARoutineLeavesHostCodeItsRegisters) {
    FatalErrorsThrow throws;
    const RoutineEntry* row = nullptr;
    for (const RoutineEntry& r : oracle_control::routine_table)
        if (r.address == symbol("ctl_mmx")) row = &r;
    ASSERT_NE(row, nullptr);
    c.ebx = c.ebp = c.esi = c.edi = 0x1234u;
    auto stops = [&](GuestContext& context) {
        try {
            row->routine(context);
            ADD_FAILURE() << "the routine didn't stop";
        } catch (const FatalError&) {
        }
    };
    EXPECT_EQ(saved_registers_changed(stops, c), 0u);
}

// A routine's own function, which generated code calls, takes ESP from its
// caller and gives the address its RET returned to and ESP after it back;
// the context's ESP may be stale before and after (neither went there), and
// the table's function puts them into the context for host code.  (It
// keeps none of the host's saved registers: the harness above calls it.)
TEST_F(Control, ARoutinesOwnFunctionGivesItsReturnBack) {
    const RoutineEntry* row = nullptr;
    for (const RoutineEntry& r : oracle_control::routine_table)
        if (r.address == symbol("ctl_ret12")) row = &r;
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->inner, nullptr);
    for (uint32_t v : {3u, 2u, 1u}) guest_push(c, v);
    guest_push(c, RETURN_ADDRESS);
    c.next_eip = 0;
    const uint32_t esp = c.esp;
    c.esp = STACK_TOP - 0x1000;  // stale: the arguments aren't read there
    GuestReturn back{};
    saved_registers_changed(row->inner, c, &back, esp);
    EXPECT_EQ(return_eip(back), RETURN_ADDRESS);
    EXPECT_EQ(return_esp(back), STACK_TOP);
    EXPECT_EQ(c.eax, 6u);
    EXPECT_EQ(c.next_eip, 0u) << "the return went through the context";
}

TEST_F(Control, ABodyCountsAnEntryOnlyWhenEnteredFromOutside) {
    c.trace_routines = true;
    struct Case {
        const char* routine;
        uint32_t ebx;
        uint32_t ecx;
        uint32_t eax;
        uint64_t a, b;
    } cases[] = {
        {"ctl_shared_a", 0, 0, 3, 1, 0},  // jumps to b's entry label: no entry of b
        {"ctl_shared_a", 1, 2, 2, 1, 0},  // jumps into b's loop
        {"ctl_shared_b", 0, 0, 3, 0, 1},
        {"ctl_call_b", 0, 0, 3, 0, 1},  // a direct call carries the stub's count
    };
    for (const Case& k : cases) {
        c.entry_counts.clear();
        c.eax = 0;
        c.ebx = k.ebx;
        c.ecx = k.ecx;
        call(k.routine);
        EXPECT_EQ(c.eax, k.eax) << k.routine;
        EXPECT_EQ(c.entry_counts[symbol("ctl_shared_a")], k.a) << k.routine;
        EXPECT_EQ(c.entry_counts[symbol("ctl_shared_b")], k.b) << k.routine;
        EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
    }
}

TEST_F(Control, NothingIsCountedWhileTracingIsOff) {
    call("ctl_call_b");
    call("ctl_shared_a");
    EXPECT_TRUE(c.entry_counts.empty());
}

TEST_F(Control, AJumpTableIndexOutOfRangeGoesToTheDefault) {
    struct Case {
        uint32_t index, ebx;
    } cases[] = {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 0xFFFFFFFFu}, {0x80000000u, 0xFFFFFFFFu}};
    for (const Case& k : cases) {
        c.eax = k.index;
        call("ctl_switch");
        EXPECT_EQ(c.ebx, k.ebx) << k.index;
    }
}

TEST_F(Control, ComputedTransfersReachRoutinesThroughTheMap) {
    c.eax = symbol("ctl_ret12");
    for (uint32_t v : {5u, 5u, 5u}) guest_push(c, v);
    call("ctl_jump_eax");  // a tail transfer: ctl_ret12 returns for it
    EXPECT_EQ(c.eax, 15u);
    EXPECT_EQ(c.esp, STACK_TOP);

    c.eax = symbol("ctl_shared_b");
    c.ebx = 7;
    call("ctl_call_eax");
    EXPECT_EQ(c.eax, symbol("ctl_shared_b") + 3);
    EXPECT_EQ(c.ebx, 8u);
}

// A computed jump the translator can't follow leaves the registers, the
// carry and the x87 stack as the code before it made them, whether it goes
// to a label of its own routine or out to another routine.
TEST_F(Control, AnUnknownComputedJumpKeepsWhatItsTargetReads) {
    struct Case {
        const char* what;
        uint32_t target;  // 0: the routine's own label
        uint32_t eax;
    } cases[] = {{"own label", 0, 12}, {"another routine", symbol("ctl_jump_target"), 1012}};
    for (const Case& k : cases) {
        c.ecx = 10;
        c.edx = 0;
        c.ebx = k.target;
        store_u32(c.mem, symbol("ctl_jump_result"), 0);
        call("ctl_jump_unknown");
        EXPECT_EQ(c.eax, k.eax) << k.what;
        EXPECT_EQ(load_u32(c.mem, symbol("ctl_jump_result")), 5u) << k.what;
        EXPECT_EQ(c.esp, STACK_TOP) << k.what;
        EXPECT_EQ(c.next_eip, RETURN_ADDRESS) << k.what;
    }
}

TEST_F(Control, AComputedJumpToANonEntryStops) {
    FatalErrorsThrow throws;
    const uint32_t inside = symbol("ctl_shared_b") + 1;
    c.eax = inside;
    try {
        call("ctl_jump_eax");
        FAIL() << "the jump went on";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), fmt::format("no recompiled code at {:#010x}: discovery missed it", inside));
    }
}

TEST_F(Control, InstructionsLeftOutStopWithTheirName) {
    FatalErrorsThrow throws;
    struct Case {
        const char* routine;
        const char* name;
        uint32_t offset;  // of the instruction from the routine's start
    } cases[] = {{"ctl_mmx", "Movq", 5}, {"ctl_invalid", "Invalid opcode", 5}};
    for (const Case& k : cases) {
        c.eax = 0;
        try {
            call(k.routine);
            ADD_FAILURE() << k.routine << " went on";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      fmt::format("{} at {:#010x} isn't translated yet", k.name, symbol(k.routine) + k.offset));
        }
        EXPECT_NE(c.eax, 0u) << "the instructions before the stop ran";
    }
}

TEST_F(Control, ACalleeSeesTheCarryItsCallerSet) {
    c.cf = 0;
    call("ctl_flag_caller");
    EXPECT_EQ(c.eax, 1u);
    EXPECT_EQ(c.cf, 0);
}

TEST_F(Control, AWaitLoopEndsBecauseItsBackEdgePolls) {
    // The loop's poll point calls service_timers, which clears TIMER_DUE;
    // only once that is seen does the helper set the byte the loop waits for.
    // Guest code sees what another thread stored at its next serviced poll,
    // so the helper then makes one due, as a timer would.
    uint32_t flag = 0;
    for (const auto& s : oracle_control_symbols::objects)
        if (std::strcmp(s.name, "wait_flag") == 0) flag = s.address;
    ASSERT_NE(flag, 0u);
    std::atomic<bool> polled{false};
    TIMER_DUE.store(1);
    std::thread helper([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (TIMER_DUE.load() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        polled = TIMER_DUE.load() == 0;
        std::atomic_ref<uint8_t>(c.mem[flag]).store(1);
        TIMER_DUE.store(1);
    });
    call("ctl_wait");
    helper.join();
    TIMER_DUE.store(0);
    EXPECT_TRUE(polled);
}

// The copy loops move all but their last byte at once, and poll once for
// them: with a timer due, the poll runs service_timers (which clears
// TIMER_DUE) with the registers stepped so far stored, and the loops go on
// from them.
TEST_F(Control, CopyLoopsPollOnceAndKeepTheirRegistersAcrossThePoll) {
    const uint32_t from = 0x00400000, to = 0x00500000, back = 0x00600000, n = 1000;
    for (uint32_t i = 0; i < n; ++i) store_u8(c.mem, from + i, uint8_t(i * 7 + 1));
    for (bool due : {false, true}) {
        std::memset(c.mem + to, 0, n);
        std::memset(c.mem + back, 0, n);
        c.esi = from;
        c.edi = to;
        c.ecx = n;
        c.edx = back;
        c.ebx = 0x12345678;
        TIMER_DUE.store(due ? 1 : 0);
        call("ctl_copy_loops");
        EXPECT_EQ(TIMER_DUE.load(), 0) << "the copy loop polled";
        TIMER_DUE.store(0);
        EXPECT_EQ(c.esi, from + n) << due;
        EXPECT_EQ(c.edi, to + n) << due;
        EXPECT_EQ(c.eax, 0xFFFFFFFFu) << due;
        EXPECT_EQ(c.ecx, uint32_t(load_u8(c.mem, from))) << due;
        EXPECT_EQ(c.ebx, 0x12345678u) << due;
        EXPECT_EQ(std::memcmp(c.mem + from, c.mem + to, n), 0) << due;
        EXPECT_EQ(std::memcmp(c.mem + from, c.mem + back, n), 0) << due;
        EXPECT_EQ(c.esp, STACK_TOP) << due;
    }
}

// A run of pushes and pops is addressed from ESP as the run found it and
// steps ESP once: across address 0 its stores wrap to the top of the
// address space, and what it pops and leaves in ESP is what each push and
// pop in turn would give.
TEST_F(Control, AStackRunWrapsAtZero) {
    GuestContext split, plain;
    other_forms(split, plain);
    for (GuestContext* g : {&c, &split, &plain}) {
        const char* form = g == &c ? "whole" : g == &split ? "parts" : "unoptimised";
        for (uint32_t a : {0xFFFFFFF0u, 0xFFFFFFF8u, 0u, 4u}) store_u32(*g, a, 0);
        g->esp = 12;  // the return address at 8, the pushes at 4, 0, 0xFFFFFFFC and 0xFFFFFFF8
        g->eax = 0x11111111;
        g->ebx = 0x22222222;
        g->ecx = 0x33333333;
        guest_push(*g, RETURN_ADDRESS);
        dispatch_guest_call(*g, symbol("ctl_stack_run_wrap"));
        EXPECT_EQ(g->next_eip, RETURN_ADDRESS) << form;
        EXPECT_EQ(g->esp, 12u) << form;
        EXPECT_EQ(g->edi, 0xFFFFFFF8u) << form;
        EXPECT_EQ(g->edx, 0x33333333u) << form;
        EXPECT_EQ(g->esi, 0x5A5A5A5Au) << form;
        EXPECT_EQ(g->ecx, 0x22222222u) << form;
        EXPECT_EQ(g->ebx, 0x11111111u) << form;
        EXPECT_EQ(load_u32(*g, 4u), 0x11111111u) << form;
        EXPECT_EQ(load_u32(*g, 0u), 0x22222222u) << form;
        EXPECT_EQ(load_u32(*g, 0xFFFFFFFCu), 0x5A5A5A5Au) << form;
        EXPECT_EQ(load_u32(*g, 0xFFFFFFF8u), 0x33333333u) << form;
        EXPECT_EQ(load_u32(*g, 0xFFFFFFF0u), 0u) << form;
    }
}

// Runs a guest call on a thread with a small host stack.
bool run_on_small_stack(GuestContext& c, uint32_t address) {
    struct Job {
        GuestContext* c;
        uint32_t address;
    } job{&c, address};
    auto body = [](void* p) {
        auto* j = static_cast<Job*>(p);
        guest_push(*j->c, RETURN_ADDRESS);
        dispatch_guest_call(*j->c, j->address);
    };
    return !run_thread_and_wait(256 * 1024, body, &job).has_value();
}

TEST_F(Control, TenMillionJumpsBetweenTwoRoutinesRunOnASmallStack) {
    for (const char* routine : {"ctl_ping", "ctl_cping"}) {
        c.esp = STACK_TOP;
        c.ecx = 10'000'000;
        ASSERT_TRUE(run_on_small_stack(c, symbol(routine)));
        EXPECT_EQ(c.ecx, 0u) << routine;
        EXPECT_EQ(c.next_eip, RETURN_ADDRESS) << routine;
        EXPECT_EQ(c.esp, STACK_TOP) << routine;
    }
}

// A loop whose blocks lie in parts of their own: a million rounds cross
// between the parts some three million times, and the parts run one after
// another from their routine's function, so the host stack stays as deep as
// one part's call, however the compiler treats tail calls.
TEST_F(Control, CrossingsBetweenPartsRunOnASmallStack) {
    GuestContext split;
    split.mem = c.mem;
    split.routines.add(oracle_control_parts::routine_table);
    split.host.reset(new Host("."));
    split.esp = STACK_TOP;
    split.ecx = 1'000'000;
    ASSERT_TRUE(run_on_small_stack(split, symbol("ctl_part_loop")));
    EXPECT_EQ(split.eax, 5'500'000u);  // 3 a round, 5 more in the odd ones
    EXPECT_EQ(split.ecx, 0u);
    EXPECT_EQ(split.next_eip, RETURN_ADDRESS);
    EXPECT_EQ(split.esp, STACK_TOP);
}

// A loop around a setjmp whose every round leaves three nested calls by
// longjmp: the loop goes on in its own routine's host frame, the frames it
// jumped out of gone, so a million rounds run on a small host stack, with
// the routine whole, cut into parts and translated without optimisations.
TEST_F(Control, AMillionLongjmpsOutOfNestedCallsRunOnASmallStack) {
    GuestContext split, plain;
    other_forms(split, plain);
    for (GuestContext* g : {&c, &split, &plain}) {
        g->esp = STACK_TOP;
        g->ecx = 1'000'000;
        ASSERT_TRUE(run_on_small_stack(*g, symbol("ctl_jmp_loop")));
        EXPECT_EQ(g->eax, 4'500'000u);  // (round & 7) + 1 over the rounds, 36 each eight
        EXPECT_EQ(g->next_eip, RETURN_ADDRESS);
        EXPECT_EQ(g->esp, STACK_TOP);
        EXPECT_EQ(g->resume_routine, nullptr);
        EXPECT_EQ(load_u32(*g, symbol("wait_flag")), 0u);  // nothing after a call that was left ran
    }
}

// An emulated function that notes its number and returns a result.
void noting_function(GuestContext& g) {
    ran.push_back(9);
    hle_return(g, 42);
}

// A computed jump out of a routine, whole, cut into parts and unoptimised:
// each jump runs the routine the map holds at that moment (its row
// replaced, added by a table, inserted where none was), and one to an
// import slot, to an address without a routine or to a probed routine does
// what any transfer there does, the first time and again.
TEST_F(Control, ComputedJumpsOutOfARoutineRunWhatTheMapHoldsNow) {
    GuestContext split, plain;
    other_forms(split, plain);
    using Ran = std::vector<int>;
    constexpr uint32_t A = 0x2000100, B = 0x2000300, NONE = 0x2000400, PROBED = 0x2000500;
    for (GuestContext* g : {&c, &split, &plain}) {
        const char* form = g == &c ? "whole" : g == &split ? "parts" : "unoptimised";
        g->imports = {ImportSlot{"test!noting", noting_function}, ImportSlot{"test!missing", nullptr}};
        // The jump to `target`, on the way with the increment or the other.
        auto leave = [&](uint32_t target, uint32_t way = 0) {
            ran.clear();
            g->esp = STACK_TOP;
            g->eax = target;
            g->ebx = way;
            g->edx = 0;
            guest_push(*g, RETURN_ADDRESS);
            dispatch_guest_call(*g, symbol("ctl_leave"));
            EXPECT_EQ(g->next_eip, RETURN_ADDRESS) << form << " " << target;
            EXPECT_EQ(g->esp, STACK_TOP) << form << " " << target;
            EXPECT_EQ(g->edx, way) << form << " " << target;
            return ran;
        };
        auto stop = [&](uint32_t target) { return stop_message([&] { leave(target); }); };

        g->routines.insert(A, noting_routine<1>);
        for (uint32_t way : {0u, 1u, 0u}) EXPECT_EQ(leave(A, way), Ran{1}) << form;
        g->routines.insert(A, noting_routine<2>);
        EXPECT_EQ(leave(A, 1), Ran{2}) << form;
        EXPECT_EQ(leave(A), Ran{2}) << form;
        const RoutineEntry rows[] = {{A, noting_routine<3>}, {B, noting_routine<4>}};
        g->routines.add(RoutineTable{rows, 2, nullptr, 0});
        EXPECT_EQ(leave(A, 1), Ran{3}) << form;
        EXPECT_EQ(leave(B), Ran{4}) << form;
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(stop(NONE), "no recompiled code at 0x02000400: discovery missed it") << form;
            EXPECT_EQ(stop(IMPORT_SLOT_BASE + 1), "the runtime doesn't have test!missing yet") << form;
            EXPECT_EQ(stop(IMPORT_SLOT_BASE + 2), "import slot 0xf0000002 was called, but only 2 slots exist")
                << form;
            EXPECT_EQ(leave(IMPORT_SLOT_BASE), Ran{9}) << form;
            EXPECT_EQ(g->eax, 42u) << form;
        }
        g->routines.insert(NONE, noting_routine<5>);
        EXPECT_EQ(leave(NONE, 1), Ran{5}) << form;
        EXPECT_EQ(leave(A), Ran{3}) << form;

        // Every jump to a probed routine is probed.
        g->routines.insert(PROBED, noting_routine<6>);
        g->probes[PROBED] = "Probe";
        testing::internal::CaptureStdout();
        for (uint32_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(leave(PROBED), Ran{6}) << form;
            EXPECT_EQ(g->probe_hits[PROBED], n) << form;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        std::size_t probes = 0;
        for (std::size_t at = out.find("Probe("); at != std::string::npos; at = out.find("Probe(", at + 1)) ++probes;
        EXPECT_EQ(probes, 3u) << form << ":\n" << out;
        g->probes.clear();
    }
}

// The selector table of the DS tests: import slot 0 gives DS the base the
// test chose, as a DPMI descriptor would.
uint32_t next_ds_base = 0;
void give_ds_its_base(GuestContext& c) {
    c.segment_base[SEG_DS] = next_ds_base;
    hle_return(c, c.eax);
}

class DsCheck : public Control {
protected:
    void SetUp() override {
        Control::SetUp();
        c.imports.push_back({"test!ds_base", give_ds_its_base});
        store_u32(c, 0x20, 0x20);
        store_u32(c, 0x24, 0x24);
        store_u32(c, BASE + 0x20, 0x10020);
        store_u32(c, BASE + 0x24, 0x10024);
        c.ebp = 0;
        c.eax = 0x2B;
    }
    static constexpr uint32_t BASE = 0x10000;
};

TEST_F(DsCheck, CodeThatLoadsDsAddsItsBaseAndRunsWhileTheBaseIsZero) {
    next_ds_base = 0;
    call("ctl_ds_call");
    EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
    EXPECT_EQ(c.ecx, 0x20u);
    EXPECT_EQ(c.esi, 0x24u);
    EXPECT_EQ(c.selectors[SEG_DS], 0x2B);
}

TEST_F(DsCheck, CodeTranslatedForAFlatDsIgnoresTheDsBase) {
    c.segment_base[SEG_DS] = BASE;
    call("ctl_ds_flat");
    EXPECT_EQ(c.esi, 0x24u);
}

TEST_F(DsCheck, ControlPassingToFlatCodeWithABaseStops) {
    FatalErrorsThrow throws;
    next_ds_base = BASE;
    struct Case {
        const char* routine;
        const char* site;  // the address the message names
        uint32_t ecx, edx, esi;  // what ran before the stop
    } cases[] = {
        // a call; the SS-relative operand adds no base
        {"ctl_ds_call", "ctl_ds_call_site", 0x10020, 0x20, 0},
        // a computed jump, through the default arm
        {"ctl_ds_jump", "ctl_ds_flat", 0, 0x99, 0},
        // falling into a routine, which then runs for any DS up to its return
        {"ctl_ds_fall", "ctl_ds_fallen_ret", 1, 0x99, 0x10024},
    };
    for (const Case& k : cases) {
        c.ecx = c.esi = 0;
        c.edx = 0x99;
        c.ebx = symbol("ctl_ds_flat");
        c.segment_base[SEG_DS] = 0;
        c.esp = STACK_TOP;
        try {
            call(k.routine);
            ADD_FAILURE() << k.routine << " went on";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      fmt::format("DS has base {:#x} (selector {:#x}) at {:#x}, where code translated for a flat DS "
                                  "runs next",
                                  BASE, 0x2B, symbol(k.site)))
                << k.routine;
        }
        EXPECT_EQ(c.ecx, k.ecx) << k.routine;
        EXPECT_EQ(c.edx, k.edx) << k.routine;
        EXPECT_EQ(c.esi, k.esi) << k.routine;
    }
}

TEST_F(Control, AReplacedRoutineRunsForDirectCallsAndTheMap) {
    call("ctl_calls_replaced");
    EXPECT_EQ(c.eax, 1010u);
    EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
    EXPECT_EQ(c.esp, STACK_TOP);
    call("ctl_replaced");
    EXPECT_EQ(c.eax, 1000u);
    EXPECT_EQ(c.routines.find(symbol("ctl_replaced")), &control_replacement);
}

TEST_F(Control, AnInlinedCalleeCountsItsEntries) {
    c.trace_routines = true;
    c.eax = 1;
    call("ctl_calls_small");
    EXPECT_EQ(c.eax, 11u);
    EXPECT_EQ(c.entry_counts[symbol("ctl_small")], 2u);
    EXPECT_EQ(c.entry_counts[symbol("ctl_calls_small")], 1u);
    EXPECT_EQ(c.esp, STACK_TOP);
}

TEST_F(Control, TheX87StackWrapsWithoutTags) {
    for (double& r : c.fpu_st) r = 5.0;
    c.fpu_top = 0;
    call("ctl_x87_nine_pushes");
    EXPECT_EQ(c.fpu_top, 7u);
    EXPECT_EQ(c.st(0), 0.0);  // the ninth push took the first one's register
    for (unsigned i = 1; i < 8; ++i) EXPECT_EQ(c.st(i), 1.0) << i;

    c.fpu_top = 0;
    call("ctl_x87_popped_stays");
    EXPECT_EQ(c.fpu_top, 6u);
    EXPECT_EQ(c.st(0), 1.0);  // FLD ST(7) copied the value just popped
    EXPECT_EQ(c.st(1), 0.0);
}

}  // namespace
