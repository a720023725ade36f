// The machine tick with a clock the test drives: the timer interrupt's rate,
// catch-up and resynchronisation, the BIOS tick, the keyboard interrupt, and
// how a hardware interrupt runs the game's handler.
#include <gtest/gtest.h>

#include "host/dos/dos.h"
#include "host/machine_fixture.h"
#include "host/pc/machine.h"
#include "host/pc/pc.h"
#include "sys/fatal.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t TIMER_HANDLER = 0x400000, KEYBOARD_HANDLER = 0x400100, STATE_HANDLER = 0x400200;
constexpr uint32_t TIMER_COUNT = 0x1000, KEY_LOG = 0x2000, SEEN = 0x3000;

FakeClock* handler_clock = nullptr;
std::chrono::nanoseconds handler_duration{0};
GuestContext* nested_tick = nullptr;

void timer_handler(GuestContext& c) {
    store_u32(c, TIMER_COUNT, load_u32(c, TIMER_COUNT) + 1);
    if (handler_clock) handler_clock->advance(handler_duration);
    if (nested_tick) pc_tick(*nested_tick);
    guest_iretd(c);
}

// Reads the keyboard controller as a game's INT 9 handler does.
void keyboard_handler(GuestContext& c) {
    const uint32_t n = load_u32(c, KEY_LOG);
    store_u8(c, KEY_LOG + 4 + n, static_cast<uint8_t>(port_in(c, 0x60, 1)));
    store_u32(c, KEY_LOG, n + 1);
    guest_iretd(c);
}

// Records what the handler is entered with, then clobbers everything.
void state_handler(GuestContext& c) {
    store_u32(c, SEEN, load_u32(c, c.esp));
    store_u32(c, SEEN + 4, load_u32(c, c.esp + 4));
    store_u32(c, SEEN + 8, load_u32(c, c.esp + 8));
    store_u32(c, SEEN + 12, c.df);
    store_u32(c, SEEN + 16, c.esp);
    c.eax = c.ecx = c.edx = c.ebx = c.ebp = c.esi = c.edi = 0xDEAD;
    c.cf = c.zf = c.sf = c.of = 1;
    c.parity_byte = 0x77;
    c.fpu_st[3] = -1;
    c.fpu_top = 5;
    c.fpu_control = 0;
    c.fpu_cc[2] = 1;
    guest_iretd(c);
    c.esp -= 64;  // and returns with a stack that isn't the caller's
}

class PcTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        c.routines.insert(TIMER_HANDLER, timer_handler);
        c.routines.insert(KEYBOARD_HANDLER, keyboard_handler);
        c.routines.insert(STATE_HANDLER, state_handler);
        c.esp = 0x80000;
        handler_clock = nullptr;
        handler_duration = 0ns;
        nested_tick = nullptr;
    }
    PcState& pc() { return *c.host->pc; }
    void hook(uint8_t vector, uint32_t handler) { c.host->dos->vectors[vector] = DosVector{0x2B, handler}; }
    uint32_t timer_count() { return load_u32(c, TIMER_COUNT); }
    std::vector<uint8_t> keys() {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < load_u32(c, KEY_LOG); ++i) out.push_back(load_u8(c, KEY_LOG + 4 + i));
        return out;
    }
    // Ticks every `step` for `span`, as the timer watcher would.
    void run_for(std::chrono::nanoseconds span, std::chrono::nanoseconds step = 1ms) {
        for (auto t = 0ns; t < span; t += step) {
            clock.advance(step);
            pc_tick(c);
        }
    }
};

TEST_F(PcTest, ScanCodesAreQueuedAsSet1Bytes) {
    struct Case {
        uint8_t code;
        bool pressed;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x1E, true, {0x1E}},
        {0x1E, false, {0x9E}},
        {0xC8, true, {0xE0, 0x48}},   // up arrow: extended
        {0xC8, false, {0xE0, 0xC8}},
    };
    for (const Case& k : cases) {
        pc().scancodes.clear();
        push_scancode(c, k.code, k.pressed);
        EXPECT_EQ(std::vector<uint8_t>(pc().scancodes.begin(), pc().scancodes.end()), k.bytes);
    }
}

TEST_F(PcTest, KeyboardInterruptTakesOneBytePerTick) {
    hook(9, KEYBOARD_HANDLER);
    push_scancode(c, 0xC8, true);
    push_scancode(c, 0xC8, false);
    pc_tick(c);
    EXPECT_EQ(keys(), (std::vector<uint8_t>{0xE0}));
    EXPECT_EQ(port_in(c, 0x64, 1), 1u) << "more bytes wait";
    run_for(3ms);
    EXPECT_EQ(keys(), (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
    EXPECT_EQ(port_in(c, 0x64, 1), 0u);
}

TEST_F(PcTest, MaskedKeyboardKeepsItsBytesWaiting) {
    hook(9, KEYBOARD_HANDLER);
    port_out(c, 0x21, 1, 0x02);
    push_scancode(c, 0x01, true);
    run_for(5ms);
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(pc().scancodes.size(), 1u);
    port_out(c, 0x21, 1, 0x00);
    pc_tick(c);
    EXPECT_EQ(keys(), (std::vector<uint8_t>{0x01}));
}

TEST_F(PcTest, UnhookedKeyboardStillConsumesTheByte) {
    push_scancode(c, 0x1C, true);
    pc_tick(c);
    EXPECT_TRUE(pc().scancodes.empty());
    EXPECT_EQ(port_in(c, 0x60, 1), 0x1Cu);
}

TEST_F(PcTest, TimerInterruptRunsAtTheProgrammedRate) {
    struct Case {
        uint32_t divisor;
        double per_second;
    };
    for (const Case& k : {Case{0x10000, 18.2}, Case{0x2E9C, 100.0}, Case{0x1234, 256.1}}) {
        SCOPED_TRACE(k.divisor);
        hook(8, TIMER_HANDLER);
        set_pit_divisor(c, k.divisor == 0x10000 ? 0 : k.divisor);
        store_u32(c, TIMER_COUNT, 0);
        run_for(5s);
        EXPECT_NEAR(timer_count() / 5.0, k.per_second, 0.25);
    }
}

TEST_F(PcTest, MaskedOrUnhookedTimerDeliversNothing) {
    set_pit_divisor(c, 0x2E9C);
    run_for(100ms);
    EXPECT_EQ(timer_count(), 0u) << "not hooked";
    hook(8, TIMER_HANDLER);
    port_out(c, 0x21, 1, 0x01);
    run_for(200ms);
    EXPECT_EQ(timer_count(), 0u) << "masked";
    port_out(c, 0x21, 1, 0x00);
    pc_tick(c);
    EXPECT_EQ(timer_count(), 1u) << "unmasked after more than 250 ms: the clock resynchronises";
}

TEST_F(PcTest, StallsAreCaughtUpOrSkipped) {
    struct Case {
        std::chrono::milliseconds stall;
        uint32_t interrupts;
    };
    // At 100 Hz: 200 ms behind delivers every missed interrupt in one
    // burst; a second behind is skipped, with one interrupt for now.
    for (const Case& k : {Case{200ms, 20}, Case{250ms, 25}, Case{1000ms, 1}, Case{60'000ms, 1}}) {
        SCOPED_TRACE(k.stall.count());
        hook(8, TIMER_HANDLER);
        pc().pit_divisor = 0x2E9C;
        pc().pit_deadline = clock.now();
        store_u32(c, TIMER_COUNT, 0);
        clock.advance(k.stall);
        pc_tick(c);
        EXPECT_EQ(timer_count(), k.interrupts);
        EXPECT_GT(pc().pit_deadline, clock.now());
    }
}

TEST_F(PcTest, HandlerSlowerThanThePeriodCannotHoldTheTick) {
    hook(8, TIMER_HANDLER);
    set_pit_divisor(c, 0x2E9C);
    handler_clock = &clock;
    handler_duration = 25ms;  // two and a half periods per interrupt
    clock.advance(20ms);
    pc_tick(c);
    const uint32_t first = timer_count();
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 26u) << "at most one resynchronisation window per tick";
    EXPECT_GT(pc().pit_deadline, clock.now()) << "and the clock skips ahead";
    pc_tick(c);
    EXPECT_EQ(timer_count(), first) << "nothing is due right after";
}

TEST_F(PcTest, BiosTickAdvancesWithoutAnyHook) {
    run_for(1s, 10ms);
    EXPECT_EQ(load_u32(c, BIOS_TICK_COUNT), 19u) << "ticks at 0, 54.9, ..., 988.7 ms";
    clock.advance(1h);
    pc_tick(c);
    const uint64_t expected = (1s + 1h) / BIOS_TICK_PERIOD + 1;
    EXPECT_EQ(load_u32(c, BIOS_TICK_COUNT), expected) << "a long stall keeps the count in step with the time";
    store_u32(c, BIOS_TICK_COUNT, 0xFFFFFFFFu);
    clock.advance(BIOS_TICK_PERIOD);
    pc_tick(c);
    EXPECT_EQ(load_u32(c, BIOS_TICK_COUNT), 0u) << "wraps at 2^32";
}

TEST_F(PcTest, HandlerReachingAPollPointStartsNoNestedTick) {
    hook(8, TIMER_HANDLER);
    set_pit_divisor(c, 0x2E9C);
    nested_tick = &c;
    handler_clock = &clock;
    handler_duration = 15ms;  // due again while it runs
    clock.advance(11ms);
    pc_tick(c);
    EXPECT_FALSE(pc().in_tick);
    EXPECT_GE(timer_count(), 1u);
    const uint32_t after_one_tick = timer_count();
    nested_tick = nullptr;
    EXPECT_LE(after_one_tick, 26u);
}

TEST_F(PcTest, HardwareInterruptSavesAndRestoresTheGuestState) {
    hook(0x0B, STATE_HANDLER);
    c.eax = 1, c.ecx = 2, c.edx = 3, c.ebx = 4, c.ebp = 6, c.esi = 7, c.edi = 8;
    c.cf = 1, c.zf = 0, c.sf = 1, c.of = 0, c.df = 1;
    c.parity_byte = 0x03;  // even parity: PF set
    c.fpu_st[3] = 2.5, c.fpu_top = 2, c.fpu_control = 0x037F, c.fpu_cc[2] = 0;
    const uint32_t esp = c.esp;
    raise_guest_interrupt(c, 0x0B);
    EXPECT_EQ(load_u32(c, SEEN), 0u) << "returns to 0";
    EXPECT_EQ(load_u32(c, SEEN + 4), 0x2Bu);
    EXPECT_EQ(load_u32(c, SEEN + 8), 0x1u | 0x2u | 0x4u | 0x80u | 0x200u | 0x400u) << "EFLAGS with IF";
    EXPECT_EQ(load_u32(c, SEEN + 12), 0u) << "the direction flag is cleared for the handler";
    EXPECT_EQ(load_u32(c, SEEN + 16), esp - 12);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.eax, 1u);
    EXPECT_EQ(c.ecx, 2u);
    EXPECT_EQ(c.edx, 3u);
    EXPECT_EQ(c.ebx, 4u);
    EXPECT_EQ(c.ebp, 6u);
    EXPECT_EQ(c.esi, 7u);
    EXPECT_EQ(c.edi, 8u);
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(c.zf, 0);
    EXPECT_EQ(c.sf, 1);
    EXPECT_EQ(c.of, 0);
    EXPECT_EQ(c.df, 1);
    EXPECT_EQ(c.parity_byte, 0x03);
    EXPECT_EQ(c.fpu_st[3], 2.5);
    EXPECT_EQ(c.fpu_top, 2u);
    EXPECT_EQ(c.fpu_control, 0x037F);
    EXPECT_EQ(c.fpu_cc[2], 0);
}

TEST_F(PcTest, VectorsWithoutHandlerRaiseNothing) {
    FatalErrorsThrow throws;
    EXPECT_NO_THROW(raise_guest_interrupt(c, 8)) << "not hooked";
    c.host->dos->vectors[8] = DosVector{0x2B, 0};
    EXPECT_NO_THROW(raise_guest_interrupt(c, 8)) << "offset 0";
    EXPECT_EQ(c.esp, 0x80000u);
}

}  // namespace
