/*
 * Tests the multimedia timers by pushing stdcall frames on a guest stack, calling add_timer,
 * remove_timer and service_timers directly, and comparing the host's timer list with the log that
 * the guest callbacks leave. Those callbacks are host functions registered under guest addresses.
 * The Timers fixture replaces the clock with a hand-moved one, so due times compare exactly; the
 * last two tests run in real time. The log, the clock value and TIMER_DUE are process-wide, so
 * tests must reset what they depend on.
 */
#include "host/timers/timers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cpu/poll.h"
#include "support/guest_fixture.h"

namespace {

using namespace std::chrono_literals;

// The test clock: an instant the test moves by hand.
std::atomic<int64_t> fake_ns{0};
Clock::time_point fake_now() { return Clock::time_point(std::chrono::nanoseconds(fake_ns.load())); }
void advance(Clock::duration d) { fake_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// What a callback saw on entry. The values are copied because the callback's stack frame is gone
// by the time a test looks at them.
struct Call {
    uint32_t id, arg2, user, arg4, arg5, return_address;
    uint8_t df;
    bool still_listed;
    int depth;  // how many polling callbacks were running
};
std::vector<Call> calls;
int polling_depth = 0;

constexpr uint32_t kRecordingCallback = 0x401000;
constexpr uint32_t kClobberingCallback = 0x401100;
constexpr uint32_t kKillingCallback = 0x401200;
constexpr uint32_t kPollingCallback = 0x401300;
constexpr uint32_t kStrayCallback = 0x401400;

// Has to run before stdcall_return, because the arguments are found relative to esp, with the
// return address at esp itself.
void record(GuestContext& c) {
    Call call{stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3), stack_arg(c, 4), stack_arg(c, 5), load_u32(c, c.esp),
              c.df, false, polling_depth};
    for (const TimerEntry& t : c.host->timers) call.still_listed |= t.id == call.id;
    calls.push_back(call);
}
// A TimeProc is stdcall: it removes its return address and five arguments.
void stdcall_return(GuestContext& c) {
    c.next_eip = load_u32(c, c.esp);
    // 4 bytes of return address and 5 * 4 of arguments. next_eip is read first, while esp still
    // points at the return address.
    c.esp += 24;
}

void recording_callback(GuestContext& c) {
    record(c);
    stdcall_return(c);
}
// Returns properly first and then overwrites the registers, flags and FPU state, moving esp too,
// so the service can restore them only from its own copy.
void clobbering_callback(GuestContext& c) {
    record(c);
    stdcall_return(c);
    c.eax = c.ecx = c.edx = c.ebx = c.ebp = c.esi = c.edi = 0xDEADBEEF;
    c.esp -= 0x100;
    c.cf = c.zf = c.sf = c.of = c.df = 1;
    c.parity_byte = 0x55;
    for (double& st : c.fpu_st) st = -1.5;
    c.fpu_top = 5;
    c.fpu_cc[0] = c.fpu_cc[1] = c.fpu_cc[2] = c.fpu_cc[3] = 1;
    c.fpu_control = 0x0C7F;
}
void killing_callback(GuestContext& c);
void polling_callback(GuestContext& c) {
    record(c);
    // A poll point inside a callback finds the flag raised but runs nothing.
    TIMER_DUE.store(1);
    ++polling_depth;
    service_timers(c);
    --polling_depth;
    stdcall_return(c);
}
void stray_callback(GuestContext& c) {
    record(c);
    stdcall_return(c);
    c.next_eip = 0x4444;
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        fake_ns = int64_t(1000) * 1'000'000'000;
        set_timer_clock(fake_now);
        add_routine(g.c, kRecordingCallback, recording_callback);
        add_routine(g.c, kClobberingCallback, clobbering_callback);
        add_routine(g.c, kKillingCallback, killing_callback);
        add_routine(g.c, kPollingCallback, polling_callback);
        add_routine(g.c, kStrayCallback, stray_callback);
    }
    // TimersRealTime below waits on the real clock, so fake_now must not stay installed.
    void TearDown() override { set_timer_clock(nullptr); }

    // timeSetEvent's stack: return address, delay, resolution, callback,
    // user value, flags.
    uint32_t set_event(uint32_t delay, uint32_t callback, uint32_t user, bool periodic) {
        GuestContext& c = g.c;
        guest_push(c, periodic ? 1 : 0);
        guest_push(c, user);
        guest_push(c, callback);
        guest_push(c, 1);
        guest_push(c, delay);
        guest_push(c, 0x1234);
        uint32_t id = add_timer(c);
        c.esp += 24;
        return id;
    }
    void kill_event(uint32_t id) {
        guest_push(g.c, id);
        guest_push(g.c, 0x1234);
        remove_timer(g.c);
        g.c.esp += 8;
    }
    // An unknown id gives a non-fatal failure and the zero time point, because gtest's ASSERT
    // macros can't be used in a function that returns a value.
    Clock::time_point due_of(uint32_t id) {
        for (const TimerEntry& t : g.c.host->timers)
            if (t.id == id) return t.due;
        ADD_FAILURE() << "no timer " << id;
        return {};
    }

    GuestFixture g;
};

// For a one-shot the entry is already gone, so remove_timer gets an id that is no longer listed.
// The inner 8-byte frame must be dropped before stdcall_return, which expects its own return
// address at esp.
void killing_callback(GuestContext& c) {
    record(c);
    uint32_t id = stack_arg(c, 1);
    guest_push(c, id);
    guest_push(c, 0x1234);
    remove_timer(c);
    c.esp += 8;
    stdcall_return(c);
}

// Ids are not reused: with 1 killed the next timer is 3, and the list keeps the order of creation.
TEST_F(Timers, IdsCountUpAndKillingUnknownIdsChangesNothing) {
    EXPECT_EQ(set_event(5, kRecordingCallback, 0, false), 1u);
    EXPECT_EQ(set_event(5, kRecordingCallback, 0, false), 2u);
    kill_event(1);
    EXPECT_EQ(set_event(5, kRecordingCallback, 0, false), 3u);
    kill_event(77);
    ASSERT_EQ(g.c.host->timers.size(), 2u);
    EXPECT_EQ(g.c.host->timers[0].id, 2u);
    EXPECT_EQ(g.c.host->timers[1].id, 3u);
}

// A delay of 0 counts as 1 ms, so the service at the start instant finds nothing; at start + 1ms,
// exactly the due time, it fires.
TEST_F(Timers, DelayZeroFiresAfterOneMillisecond) {
    Clock::time_point start = fake_now();
    set_event(0, kRecordingCallback, 7, false);
    EXPECT_EQ(due_of(1), start + 1ms);
    service_timers(g.c);
    EXPECT_TRUE(calls.empty());
    advance(1ms);
    service_timers(g.c);
    ASSERT_EQ(calls.size(), 1u);
}

// The callback is entered with df clear although the interrupted code had it set, since called
// code expects string operations to run upwards; afterwards df is 1 again.
TEST_F(Timers, CallbackSeesItsArgumentsAndTheStateIsRestored) {
    GuestContext& c = g.c;
    set_event(10, kClobberingCallback, 0xCAFE, false);
    c.eax = 1, c.ecx = 2, c.edx = 3, c.ebx = 4, c.ebp = 6, c.esi = 7, c.edi = 8;
    c.cf = 1, c.zf = 0, c.sf = 1, c.of = 0, c.df = 1;
    c.parity_byte = 0x3C;
    for (int i = 0; i < 8; ++i) c.fpu_st[i] = i + 0.25;
    c.fpu_top = 3;
    c.fpu_cc[2] = 1;
    c.fpu_control = 0x037F;
    const uint32_t esp = c.esp;
    // A marker: the callback's return loads its return address, 0, and the service doesn't put
    // 0x777 back.
    const uint32_t next_eip = c.next_eip = 0x777;
    advance(10ms);
    service_timers(c);

    ASSERT_EQ(calls.size(), 1u);
    const Call& call = calls[0];
    EXPECT_EQ(call.id, 1u);
    EXPECT_EQ(call.arg2, 0u);
    EXPECT_EQ(call.user, 0xCAFEu);
    EXPECT_EQ(call.arg4, 0u);
    EXPECT_EQ(call.arg5, 0u);
    EXPECT_EQ(call.return_address, 0u);
    EXPECT_EQ(call.df, 0);

    EXPECT_EQ(c.eax, 1u);
    EXPECT_EQ(c.ecx, 2u);
    EXPECT_EQ(c.edx, 3u);
    EXPECT_EQ(c.ebx, 4u);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebp, 6u);
    EXPECT_EQ(c.esi, 7u);
    EXPECT_EQ(c.edi, 8u);
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(c.zf, 0);
    EXPECT_EQ(c.sf, 1);
    EXPECT_EQ(c.of, 0);
    EXPECT_EQ(c.df, 1);
    EXPECT_EQ(c.parity_byte, 0x3C);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.fpu_st[i], i + 0.25);
    EXPECT_EQ(c.fpu_top, 3u);
    EXPECT_EQ(c.fpu_cc[0], 0);
    EXPECT_EQ(c.fpu_cc[2], 1);
    EXPECT_EQ(c.fpu_control, 0x037F);
    // next_eip is the callback's business, not the poll point's.
    EXPECT_NE(c.next_eip, next_eip);
}

// Both timers are due at the same instant. Timer 1 finds itself unlisted and kills its own id,
// which must not disturb timer 2, still listed during its call.
TEST_F(Timers, OneShotLeavesTheListBeforeItsCallback) {
    set_event(5, kKillingCallback, 0, false);
    set_event(5, kRecordingCallback, 0, true);
    advance(5ms);
    service_timers(g.c);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].still_listed);
    EXPECT_TRUE(calls[1].still_listed);
    ASSERT_EQ(g.c.host->timers.size(), 1u);
    EXPECT_EQ(g.c.host->timers[0].id, 2u);
    advance(1s);
    calls.clear();
    service_timers(g.c);
    for (const Call& call : calls) EXPECT_EQ(call.id, 2u);  // the one-shot never fires again
}

// The period is 10 ms. At 45 ms late the due times -45, -35, -25, -15 and -5 are all served,
// leaving the next at +5. At 3 s late 301 calls would be owed, but only 2 are made and the
// schedule starts afresh at +10.
TEST_F(Timers, PeriodicCatchUpAndResync) {
    struct Case {
        Clock::duration behind;  // how far the due time lies in the past when the service starts
        std::size_t fires;
        Clock::duration next_due;  // from the start of the service
    } cases[] = {
        {0ms, 1, 10ms},
        {45ms, 5, 5ms},
        {999ms, 100, 1ms},
        {3s, 2, 10ms},
    };
    for (const Case& cs : cases) {
        GuestFixture fresh;
        add_routine(fresh.c, kRecordingCallback, recording_callback);
        calls.clear();
        std::swap(g.c.host, fresh.c.host);  // a Host without timers
        g.c.mem = fresh.c.mem;               // the fresh fixture cleared the memory, which may have moved
        set_event(10, kRecordingCallback, 0, true);
        advance(10ms + cs.behind);
        Clock::time_point start = fake_now();
        service_timers(g.c);
        EXPECT_EQ(calls.size(), cs.fires) << std::chrono::duration_cast<std::chrono::milliseconds>(cs.behind).count();
        EXPECT_EQ(due_of(1), start + cs.next_due)
            << std::chrono::duration_cast<std::chrono::milliseconds>(cs.behind).count();
    }
}

TEST_F(Timers, AServiceRunsABoundedNumberOfCallbacks) {
    // A 1 ms timer whose callback takes 2 ms would be due again forever;
    // the service ends and leaves the rest for the next poll point.
    struct Slow {
        static void callback(GuestContext& c) {
            record(c);
            // Each call costs 2 ms against a period of 1 ms, so the timer falls 1 ms further
            // behind with every call.
            advance(2ms);
            stdcall_return(c);
        }
    };
    add_routine(g.c, 0x402000, Slow::callback);
    set_event(1, 0x402000, 0, true);
    advance(1ms);
    service_timers(g.c);
    EXPECT_GT(calls.size(), 100u);
    EXPECT_LT(calls.size(), 100000u);
    EXPECT_FALSE(g.c.host->servicing_timers);
}

// The polling callback runs first, and timer 2 is due while it polls. Had the nested service run
// it, its depth would be 1.
TEST_F(Timers, PollInsideACallbackRunsNothing) {
    set_event(5, kPollingCallback, 0, true);
    set_event(5, kRecordingCallback, 0, false);
    advance(5ms);
    service_timers(g.c);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].id, 2u);
    EXPECT_EQ(calls[1].depth, 0);  // run by the outer service, after the first callback
}

TEST_F(Timers, CallbackReturningElsewhereIsReported) {
    set_event(5, kStrayCallback, 0, false);
    advance(5ms);
    testing::internal::CaptureStdout();
    service_timers(g.c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0x401400, called by the runtime, went back to 0x4444 instead\n");
}

// NEXT_DEADLINE holds microseconds since the timer epoch, or NO_DEADLINE when there is nothing to
// wait for. Adding a timer updates it without a call to rearm_timers: with 20 and 7 ms pending, it
// lies 7 ms ahead.
TEST_F(Timers, Deadlines) {
    Host& h = *g.c.host;
    rearm_timers(h);
    EXPECT_EQ(NEXT_DEADLINE.load(), NO_DEADLINE);
    const Clock::time_point epoch = *timer_epoch();
    auto deadline_after_epoch = [&] { return std::chrono::microseconds(NEXT_DEADLINE.load()); };

    set_event(20, kRecordingCallback, 0, false);
    set_event(7, kRecordingCallback, 0, false);
    EXPECT_EQ(epoch + deadline_after_epoch(), fake_now() + 7ms);

    // The machine tick keeps the deadline at most 1 ms away. Nothing is serviced here, so in the
    // third round, at 9 ms, the 7 ms timer is 2 ms overdue and the deadline may lie in the past,
    // hence the LE.
    h.machine_tick = true;
    for (int i = 0; i < 3; ++i) {
        advance(3ms);
        rearm_timers(h);
        EXPECT_LE(epoch + deadline_after_epoch(), fake_now() + 1ms);
    }
    h.timers.clear();
    rearm_timers(h);
    EXPECT_EQ(epoch + deadline_after_epoch(), fake_now() + 1ms);
}

// 0 means failure; ids start at 1, so it can't be mistaken for a timer. The refused timer leaves
// the list as it was.
TEST_F(Timers, TooManyTimersFail) {
    for (std::size_t i = 0; i < MAX_TIMERS; ++i) ASSERT_NE(set_event(1000, kRecordingCallback, 0, true), 0u);
    EXPECT_EQ(set_event(1000, kRecordingCallback, 0, true), 0u);
    EXPECT_EQ(g.c.host->timers.size(), MAX_TIMERS);
}

TEST(TimersRealTime, ATimerFiresThroughTheWatcher) {
    GuestFixture g;
    calls.clear();
    add_routine(g.c, kRecordingCallback, recording_callback);
    guest_push(g.c, 1);
    guest_push(g.c, 0);
    guest_push(g.c, kRecordingCallback);
    guest_push(g.c, 1);
    guest_push(g.c, 5);
    guest_push(g.c, 0x1234);
    add_timer(g.c);
    g.c.esp += 24;
    // Three calls of the 5 ms timer need some 15 ms; the limit of 5 s only stops a hang when none
    // come.
    auto give_up = Clock::now() + 5s;
    while (calls.size() < 3 && Clock::now() < give_up) {
        poll_timers(g.c);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(calls.size(), 3u);
}

// A poll point's read of the flag: what TIMER_DUE holds, read afresh at each
// round of a loop that calls nothing (a read the compiler kept from the first
// round would leave the loop spinning to its bound).
TEST(TimerDue, ReadsTheFlagAtEachRoundOfALoop) {
    TIMER_DUE.store(0);
    EXPECT_FALSE(timer_due());
    TIMER_DUE.store(1);
    EXPECT_TRUE(timer_due());
    TIMER_DUE.store(0);
    std::thread raiser([] {
        std::this_thread::sleep_for(5ms);
        TIMER_DUE.store(1);
    });
    uint64_t rounds = 0;
    while (!timer_due() && rounds < (uint64_t(1) << 36)) ++rounds;
    // Joined before the checks, so the flag is surely up even if the loop ran to its bound; the
    // bound check then tells the two cases apart.
    raiser.join();
    EXPECT_TRUE(timer_due());
    EXPECT_LT(rounds, uint64_t(1) << 36);
    TIMER_DUE.store(0);
}

}  // namespace
