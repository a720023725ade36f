// The I/O ports: interrupt controller, timer, keyboard controller, VGA DAC
// and retrace, the game port, and ports nothing answers.
#include <gtest/gtest.h>

#include <cmath>

#include "host/machine_fixture.h"
#include "host/pc/machine.h"
#include "host/pc/pc.h"
#include "host/vga/vga.h"

namespace {

using namespace std::chrono_literals;

class PortsTest : public MachineTest {
protected:
    uint32_t in(uint16_t port, unsigned size = 1) { return port_in(c, port, size); }
    void out(uint16_t port, uint32_t value, unsigned size = 1) { port_out(c, port, size, value); }
    PcState& pc() { return *c.host->pc; }
};

TEST_F(PortsTest, FixedReadsAndTheInterruptMask) {
    struct Case {
        uint16_t port;
        uint32_t value;
    };
    pc().latched_scancode = 0x1E;
    for (const Case& k : {Case{0x20, 0}, Case{0xA0, 0}, Case{0xA1, 0}, Case{0x21, 0}, Case{0x61, 0x20},
                          Case{0x60, 0x1E}, Case{0x64, 0}}) {
        EXPECT_EQ(in(k.port), k.value) << std::hex << k.port;
    }
    out(0x21, 0xFD);
    EXPECT_EQ(in(0x21), 0xFDu);
    pc().scancodes.push_back(0x01);
    EXPECT_EQ(in(0x64), 1u) << "a scan code waits";
    testing::internal::CaptureStdout();
    for (uint16_t port : {0x20, 0x42, 0x61, 0xA0, 0xA1, 0x3C0, 0x3CE, 0x3D4, 0x3D5}) out(port, 0x11);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "accepted without a report";
    EXPECT_EQ(in(0x21), 0xFDu);
}

TEST_F(PortsTest, TimerDivisorIsProgrammedLowByteFirst) {
    struct Case {
        uint8_t low, high;
        uint32_t divisor;
    };
    for (const Case& k : {Case{0x9C, 0x2E, 0x2E9C}, Case{0, 0, 0x10000}, Case{1, 0, 1}, Case{0xFF, 0xFF, 0xFFFF}}) {
        out(0x43, 0x34);
        out(0x40, k.low);
        clock.advance(5ms);
        out(0x40, k.high);
        EXPECT_EQ(pc().pit_divisor, k.divisor);
        EXPECT_EQ(pc().pit_deadline, clock.now() + pit_period(k.divisor)) << "re-armed one period ahead";
    }
    // A channel 0 command starts a new byte pair; other commands don't.
    out(0x40, 0x12);
    out(0x43, 0x36);
    out(0x40, 0x9C);
    out(0x43, 0x80);
    out(0x40, 0x2E);
    EXPECT_EQ(pc().pit_divisor, 0x2E9Cu);
}

TEST_F(PortsTest, TimerCountReadsTheTimeLeft) {
    pc().pit_deadline = clock.now() + std::chrono::nanoseconds(100'000);  // 119.3 counts
    EXPECT_EQ(in(0x40), 119u);
    pc().pit_deadline = clock.now() + 1ms;  // 1193 counts
    EXPECT_EQ(in(0x40), 1193u & 0xFF);
    pc().pit_deadline = clock.now() - 1ms;
    EXPECT_EQ(in(0x40), 0u);
}

TEST_F(PortsTest, DacIndicesWrapAndComponentsAdvance) {
    VgaState& vga = *c.host->vga;
    out(0x3C8, 5);
    for (uint8_t v = 1; v <= 10; ++v) out(0x3C9, v | 0xC0);  // the top bits are dropped
    EXPECT_EQ(vga.dac[5], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(vga.dac[6], (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(vga.dac[7], (std::array<uint8_t, 3>{7, 8, 9}));
    EXPECT_EQ(vga.dac[8][0], 10) << "a tenth byte starts entry 8";
    EXPECT_EQ(in(0x3C8), 8u);
    out(0x3C8, 0x1FF);  // only the low byte selects
    out(0x3C9, 1), out(0x3C9, 2), out(0x3C9, 3), out(0x3C9, 4);
    EXPECT_EQ(vga.dac[255], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(vga.dac[0][0], 4) << "after entry 255 comes entry 0";

    out(0x3C7, 6);
    std::vector<uint32_t> read;
    for (int i = 0; i < 4; ++i) read.push_back(in(0x3C9));
    EXPECT_EQ(read, (std::vector<uint32_t>{4, 5, 6, 7}));
}

TEST_F(PortsTest, UnknownPortsAreReportedOnceAndReadAllOnes) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(in(0x278, 1), 0xFFu);
    EXPECT_EQ(in(0x278, 1), 0xFFu);
    EXPECT_EQ(in(0x278, 2), 0xFFFFu);
    EXPECT_EQ(in(0x278, 4), 0xFFFFFFFFu);
    out(0x278, 1);
    out(0x278, 2);
    out(0x41, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "port 0x278 was read, and the runtime has nothing there\n"
              "port 0x278 was written, and the runtime has nothing there\n"
              "port 0x41 was written, and the runtime has nothing there\n");
}

TEST_F(PortsTest, RetraceIsTheLastPartOfEachSixtiethOfASecond) {
    Host& h = *c.host;
    // 15,900 us into a frame: inside the retrace, which ends at 16,667 us.
    clock.advance(15'900us);
    EXPECT_EQ(in(0x3DA), 9u);
    EXPECT_EQ(clock.slept, 767us) << "slept to the end of the retrace";
    EXPECT_EQ(in(0x3DA), 0u) << "the next read is past it";
    EXPECT_EQ(clock.slept, 767us + 1ms) << "outside it, at most 1 ms";
    EXPECT_EQ(h.vga_status_reads, 2u);
    EXPECT_NEAR(h.vga_status_sleep_seconds, 0.001767, 1e-9);
    EXPECT_NEAR(h.idle_seconds, 0.001767, 1e-9);

    // A game polling for the retrace and then for its end sees one retrace
    // per frame and sleeps instead of spinning.
    int polls = 0;
    while ((in(0x3DA) & 8) == 0) ++polls;
    while ((in(0x3DA) & 8) != 0) ++polls;
    EXPECT_LT(polls, 20);
    const auto in_frame = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - h.clock_start) % 16'667;
    EXPECT_LE(in_frame.count(), 1000) << "the loop ends at the start of the next frame";
}

TEST_F(PortsTest, GamePortAxesCountReadsAfterTheWrite) {
    ControllerState& pad = c.host->controller;
    struct Case {
        float left_x, left_y, right_x, right_y, left_trigger, right_trigger;
        uint32_t thresholds[4];
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, {500, 500, 500, 500}},
        {-1, 1, 0.5f, 0, 0, 0, {100, 900, 700, 500}},
        {-3, 3, 0, 0.5f, 1, 0, {100, 900, 500, 900}},  // clamped; the trigger adds to the last axis
        {0, 0, 0, -0.25f, 0, 1, {500, 500, 500, 100}},
    };
    for (const Case& k : cases) {
        pad.left_x = k.left_x, pad.left_y = k.left_y, pad.right_x = k.right_x, pad.right_y = k.right_y;
        pad.left_trigger = k.left_trigger, pad.right_trigger = k.right_trigger;
        out(0x201, 0);
        uint32_t measured[4] = {0, 0, 0, 0};
        for (uint32_t n = 0; n < 1000; ++n) {
            const uint32_t v = in(0x201);
            for (int axis = 0; axis < 4; ++axis)
                if (v & (1u << axis)) measured[axis] = n + 1;
        }
        for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(measured[axis], k.thresholds[axis]) << "axis " << axis;
    }
}

TEST_F(PortsTest, GamePortButtonsAreActiveLow) {
    ControllerState& pad = c.host->controller;
    out(0x201, 0);
    EXPECT_EQ(in(0x201), 0xFFu) << "read 0: every axis bit set, no button pressed";
    for (int i = 0; i < 600; ++i) in(0x201);
    EXPECT_EQ(in(0x201), 0xF0u) << "sticks at rest drop their bits by read 600";
    pad.port_buttons = 0b0101;
    EXPECT_EQ(in(0x201) >> 4, 0b1010u);
    pad.port_read_count = 0xFFFFFFFFu;
    in(0x201);
    EXPECT_EQ(pad.port_read_count, 0xFFFFFFFFu) << "the count saturates";
}

}  // namespace
