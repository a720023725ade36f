// INT 33h: position, buttons and motion on request, and the game's user
// handler called from the machine tick with queued button states.
#include <gtest/gtest.h>

#include "host/dos/dos.h"
#include "host/dos/mouse.h"
#include "host/machine_fixture.h"
#include "sys/fatal.h"

namespace {

using namespace std::chrono_literals;

// Runs INT 33h requests and machine ticks against a mouse whose user handler is a host function
// standing at a guest address. The tests set the shared cursor, queue button states and advance
// the clock; pc_tick then decides whether to call the handler. Each call is logged in guest memory
// from CALLS on, and calls() reads the log and empties it, so an expectation covers the ticks
// since the previous calls(). The request functions read the host's cursor and button state
// directly and need no handler.
constexpr uint32_t HANDLER = 0x400300, CALLS = 0x4000;

// Logs each call's registers: events, buttons, x, y, motion x, motion y.
void mouse_handler(GuestContext& c) {
    // The log is a count at CALLS followed by records of 24 bytes, six registers of four bytes
    // each. The second record lies at 0x4000 + 4 + 24 = 0x401C.
    const uint32_t n = load_u32(c, CALLS);
    const uint32_t at = CALLS + 4 + n * 24;
    const uint32_t values[6] = {c.eax, c.ebx, c.ecx, c.edx, c.esi, c.edi};
    for (int i = 0; i < 6; ++i) store_u32(c, at + 4 * i, values[i]);
    store_u32(c, CALLS, n + 1);
    c.eax = c.ebx = c.esi = 0xBAD;  // the interrupted code must not see these
    // The handler is entered by a far call, so it must leave by a far return; a near one would
    // leave the stack pointer off.
    guest_retf(c);
}

struct Call {
    // In the order the handler stores its registers. Motion is compared as a 16-bit two's
    // complement number, so 5 up is 0xFFFB.
    uint32_t events, buttons, x, y, motion_x, motion_y;
    bool operator==(const Call&) const = default;
};

class MouseTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Registers the host function under the guest address that install() hands to the driver.
        c.routines.insert(HANDLER, mouse_handler);
        // The call into the handler pushes a return address, so esp must point to usable guest
        // memory.
        c.esp = 0x80000;
    }
    DosMouse& mouse() { return c.host->dos->mouse; }
    void move_to(uint32_t x, uint32_t y) { c.host->cursor_position[0] = x, c.host->cursor_position[1] = y; }
    // Function 0Ch takes the event mask in CX and the handler's address in EDX.
    void install(uint32_t mask) { interrupt(0x33, {0x000C, 0, mask, HANDLER}); }
    std::vector<Call> calls() {
        std::vector<Call> out;
        for (uint32_t i = 0; i < load_u32(c, CALLS); ++i) {
            const uint32_t at = CALLS + 4 + i * 24;
            out.push_back({load_u32(c, at), load_u32(c, at + 4), load_u32(c, at + 8), load_u32(c, at + 12),
                           load_u32(c, at + 16), load_u32(c, at + 20)});
        }
        // Setting the count to zero is enough to empty the log: the next call overwrites the first
        // record.
        store_u32(c, CALLS, 0);
        return out;
    }
};

TEST_F(MouseTest, RequestsAnswerFromTheSharedCursor) {
    move_to(320, 240);
    interrupt(0x33, {0x0000});
    EXPECT_EQ(c.eax & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(c.ebx & 0xFFFF, 2u);
    // The held button shows in function 3 at once, but the press count of function 5 below stays
    // 0.
    c.host->controller.mouse_buttons = 2;
    interrupt(0x33, {0x0003});
    EXPECT_EQ(c.ebx & 0xFFFF, 2u);
    EXPECT_EQ(c.ecx & 0xFFFF, 320u);
    EXPECT_EQ(c.edx & 0xFFFF, 240u);
    interrupt(0x33, {0x0005, 1});
    EXPECT_EQ(c.eax & 0xFFFF, 2u);
    EXPECT_EQ(c.ebx & 0xFFFF, 0u);

    struct Case {
        uint32_t cx, dx, x, y;
    };
    // Coordinates are cut to 16 bits and taken as unsigned before they are limited to 639 and 479.
    // So 0xFFFF means 65535 and ends at the right edge; read as -1 it would end at 0.
    for (const Case& k : {Case{700, 100, 639, 100}, Case{10, 0x1FFFF, 10, 479}, Case{0xFFFF, 5, 639, 5}}) {
        interrupt(0x33, {0x0004, 0, k.cx, k.dx});
        EXPECT_EQ(c.host->cursor_position[0], k.x);
        EXPECT_EQ(c.host->cursor_position[1], k.y);
    }
}

TEST_F(MouseTest, MotionCountersReportLogicalPixels) {
    move_to(320, 240);
    // Motion is counted from the position at the reset: 330 - 320 = 10 and 235 - 240 = -5, which
    // is 0xFFFB in 16 bits.
    interrupt(0x33, {0x0000});
    move_to(330, 235);
    interrupt(0x33, {0x000B});
    EXPECT_EQ(c.ecx & 0xFFFF, 10u);
    EXPECT_EQ(c.edx & 0xFFFF, 0xFFFBu);
    interrupt(0x33, {0x000B});
    EXPECT_EQ(c.ecx & 0xFFFF, 0u) << "read since the last read";
}

TEST_F(MouseTest, IgnoredAndUnknownFunctions) {
    for (uint32_t ax : {0x01, 0x02, 0x07, 0x08, 0x09, 0x0A, 0x0F, 0x10, 0x13, 0x14, 0x1A, 0x1C, 0x1D}) {
        c.ebx = c.ecx = c.edx = 0x1234;
        interrupt(0x33, {ax, 0x1234, 0x1234, 0x1234});
        EXPECT_EQ(c.eax, ax);
        EXPECT_EQ(c.ebx, 0x1234u);
    }
    // Turns the fatal error of an unknown function into an exception for this scope, so that the
    // test can catch it.
    FatalErrorsThrow throws;
    EXPECT_THROW(interrupt(0x33, {0x0024}), FatalError);
}

TEST_F(MouseTest, TraceOfMouseCalls) {
    c.import_trace_filter = "mouse";
    testing::internal::CaptureStdout();
    interrupt(0x33, {0x0003});
    // The expected text has one line, for this call: the position request before it isn't traced.
    interrupt(0x33, {0x000C, 0, 0x1F, 0x400300});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  int 33h 0xc cx 0x1f edx 0x400300\n");
}

TEST_F(MouseTest, FirstCallReportsThePositionThenOnlyChanges) {
    move_to(100, 50);
    install(0x1F);
    pc_tick(c);
    EXPECT_EQ(calls(), (std::vector<Call>{{1, 0, 100, 50, 0, 0}})) << "a motion event without motion";
    pc_tick(c);
    EXPECT_TRUE(calls().empty()) << "no buttons, no motion: no call";
    move_to(110, 45);
    pc_tick(c);
    EXPECT_EQ(calls(), (std::vector<Call>{{1, 0, 110, 45, 10, 0xFFFB}}));
    // Motion reaches the handler as a running total, not as a step. The cursor hasn't moved since
    // the last call, yet -5 is reported again, and the -1000 is added to the earlier 10: -990, or
    // 0xFC22. Pending motion is used up by the tick.
    mouse().pending_motion[0] = -1000;  // pushed against the left edge
    pc_tick(c);
    EXPECT_EQ(calls(), (std::vector<Call>{{1, 0, 110, 45, uint32_t(10 - 1000) & 0xFFFF, 0xFFFB}}));
    EXPECT_EQ(mouse().pending_motion[0], 0);
}

TEST_F(MouseTest, AClickBetweenTwoTicksReachesTheHandlerAsPressAndRelease) {
    move_to(5, 6);
    install(0x1F);
    pc_tick(c);
    // Takes the first position report out of the log, so that the next expectation sees the press
    // alone.
    calls();
    // Both states are queued before a tick runs. A tick takes one of them, and the next must wait
    // until 60 ms have passed: at 30 ms nothing happens, at 30 + 30 = 60 the release is delivered.
    queue_dos_mouse_event(c, 1);
    queue_dos_mouse_event(c, 0);
    pc_tick(c);
    EXPECT_EQ(calls(), (std::vector<Call>{{0x02, 1, 5, 6, 0, 0}})) << "left pressed";
    clock.advance(30ms);
    pc_tick(c);
    EXPECT_TRUE(calls().empty()) << "the release waits 60 ms";
    clock.advance(30ms);
    pc_tick(c);
    EXPECT_EQ(calls(), (std::vector<Call>{{0x04, 0, 5, 6, 0, 0}})) << "left released";
    queue_dos_mouse_event(c, 2);
    clock.advance(60ms);
    pc_tick(c);
    EXPECT_EQ(calls(), (std::vector<Call>{{0x08, 2, 5, 6, 0, 0}})) << "right pressed";
}

TEST_F(MouseTest, QueueHoldsSixteenAndOnlyWithAHandler) {
    queue_dos_mouse_event(c, 1);
    EXPECT_TRUE(mouse().events.empty()) << "no handler, nothing queued";
    install(0x1F);
    // Seventeen states for sixteen places. The size alone is checked, not which state was dropped.
    for (uint32_t i = 0; i < 17; ++i) queue_dos_mouse_event(c, i & 1);
    EXPECT_EQ(mouse().events.size(), 16u);
}

TEST_F(MouseTest, TheMaskChoosesWhatCallsTheHandler) {
    install(0x01);
    pc_tick(c);
    EXPECT_EQ(calls().size(), 1u);
    // A left press is event 0x02, outside the mask 0x01.
    queue_dos_mouse_event(c, 1);
    pc_tick(c);
    EXPECT_TRUE(calls().empty()) << "a press alone doesn't call a motion-only handler";
    move_to(321, 240);
    // Moves well past the 60 ms between button states, so that wait can't be what decides the
    // result.
    clock.advance(100ms);
    pc_tick(c);
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(MouseTest, ResetRemovesTheHandler) {
    install(0x1F);
    interrupt(0x33, {0x0000});
    pc_tick(c);
    EXPECT_TRUE(calls().empty());
    install(0x00);
    EXPECT_EQ(mouse().handler_on, 0u) << "a zero mask installs nothing";
    // Installing again after a reset brings back the first position report, without any motion.
    install(0x1F);
    pc_tick(c);
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(MouseTest, HandlerCallKeepsTheInterruptedState) {
    install(0x1F);
    // The handler overwrites eax, ebx and esi with 0xBAD, so these values survive only if the tick
    // saves and restores them. The direction flag is set because a call might clear it.
    c.eax = 11, c.ebx = 22, c.esi = 33, c.df = 1;
    const uint32_t esp = c.esp;
    pc_tick(c);
    // Without a call the registers would be unchanged anyway and the checks below would prove
    // nothing.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(c.eax, 11u);
    EXPECT_EQ(c.ebx, 22u);
    EXPECT_EQ(c.esi, 33u);
    EXPECT_EQ(c.df, 1);
    EXPECT_EQ(c.esp, esp);
}

}  // namespace
