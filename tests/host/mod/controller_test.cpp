// The controller mapping with a test clock: dead zone, speeds, sub-pixel
// motion, clamping, the triggers' hysteresis, buttons as mouse buttons and
// keys, the game port and the DOS mouse queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"
#include "host/dos/dos.h"
#include "host/pc/pc.h"
#include "host/mod/controller.h"
#include "host/mod/host.h"
#include "host/video/window.h"
#include "sys/guest_memory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Controller : public ::testing::Test {
protected:
    Controller() {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(std::filesystem::temp_directory_path()));
        host().controller.last_poll = t;
    }
    Host& host() { return *c.host; }
    ControllerState& pad() { return c.host->controller; }

    // Polls every `step` for `seconds`.
    void run(double seconds, Clock::duration step = 100ms) {
        const auto end = t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (t < end) {
            t += step;
            gamepad_motion_at(c, t);
        }
    }
    std::vector<uint32_t> messages() {
        std::vector<uint32_t> out;
        for (const QueuedMessage& m : host().message_queue) out.push_back(m.message);
        return out;
    }
    int cursor_x() const { return int(c.host->cursor_position[0]); }
    int cursor_y() const { return int(c.host->cursor_position[1]); }

    GuestContext c;
    Clock::time_point t = Clock::now();
};

TEST_F(Controller, SticksMoveTheCursorPastTheDeadZone) {
    struct Case {
        const char* what;
        uint8_t axis;
        float value;
        double seconds;
        int start, moved;
    } cases[] = {
        {"left stick in the dead zone", 0, 0.18f, 2, 100, 0},
        {"left stick full right, a second", 0, 1.0f, 1, 100, 420},
        {"left stick full left", 0, -1.0f, 1, 500, -420},
        {"left stick full down", 1, 1.0f, 1, 0, 420},
        {"right stick at half, ten seconds", 2, 0.5f, 10, 100, 137},  // 90 x (0.32 / 0.82)^2 per second
        {"right stick full", 2, 1.0f, 1, 100, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        pad() = ControllerState{};
        pad().last_poll = t;
        host().cursor_position[0] = host().cursor_position[1] = uint32_t(k.start);
        gamepad_axis(c, k.axis, k.value);
        run(k.seconds);
        const int now = k.axis == 1 || k.axis == 3 ? cursor_y() : cursor_x();
        EXPECT_EQ(now - k.start, k.moved);
    }
}

TEST_F(Controller, OneStepIsAtMostATenthOfASecond) {
    host().cursor_position[0] = 100;
    gamepad_axis(c, 0, 1.0f);
    gamepad_motion_at(c, t + 1s);
    EXPECT_EQ(cursor_x(), 142);
    // Both sticks add up.
    gamepad_axis(c, 2, 1.0f);
    gamepad_motion_at(c, t + 1100ms);
    EXPECT_EQ(cursor_x(), 142 + 51);
}

TEST_F(Controller, SubPixelMotionAccumulatesAndOnlyWholePixelsPost) {
    host().cursor_position[0] = 100;
    gamepad_axis(c, 2, 0.5f);  // 13.7 pixels a second: 0.137 every 10 ms
    run(0.07, 10ms);
    EXPECT_EQ(cursor_x(), 100);
    EXPECT_TRUE(host().message_queue.empty());
    run(0.01, 10ms);
    EXPECT_EQ(cursor_x(), 101);
    ASSERT_EQ(host().message_queue.size(), 1u);
    const QueuedMessage& m = host().message_queue.front();
    EXPECT_EQ(m.message, 0x200u);
    EXPECT_EQ(m.lparam, (240u << 16) | 101u);
}

TEST_F(Controller, CursorStopsAtTheScreensEdges) {
    gamepad_axis(c, 0, 1.0f);
    gamepad_axis(c, 1, 1.0f);
    run(3);
    EXPECT_EQ(cursor_x(), 639);
    EXPECT_EQ(cursor_y(), 479);
    gamepad_axis(c, 0, -1.0f);
    gamepad_axis(c, 1, -1.0f);
    run(3);
    EXPECT_EQ(cursor_x(), 0);
    EXPECT_EQ(cursor_y(), 0);
    // A stick value that is not a number moves nothing and stalls nothing.
    gamepad_axis(c, 0, std::numeric_limits<float>::quiet_NaN());
    gamepad_axis(c, 1, 0);
    run(1);
    EXPECT_EQ(cursor_x(), 0);
    gamepad_axis(c, 0, 1.0f);
    run(0.5);
    EXPECT_EQ(cursor_x(), 210);
}

TEST_F(Controller, TriggersPressMouseButtonsWithHysteresisInAWindowsProgram) {
    struct Step {
        uint8_t axis;
        float value;
        std::vector<uint32_t> posted;
        uint32_t buttons;
    } steps[] = {
        {4, 0.4f, {}, 0},           {4, 0.5f, {0x204}, 2},      {4, 0.35f, {}, 2},
        {4, std::numeric_limits<float>::quiet_NaN(), {}, 2}, {4, 0.29f, {0x205}, 0},
        {5, 0.9f, {0x201}, 1},      {4, 0.6f, {0x204}, 3},      {5, 0.0f, {0x202}, 2},
    };
    for (const Step& s : steps) {
        host().message_queue.clear();
        gamepad_axis(c, s.axis, s.value);
        EXPECT_EQ(messages(), s.posted) << int(s.axis) << " at " << s.value;
        EXPECT_EQ(pad().mouse_buttons, s.buttons);
        if (!host().message_queue.empty()) {
            EXPECT_EQ(host().message_queue.front().wparam, s.buttons);
        }
    }
}

TEST_F(Controller, ADosProgramReadsTriggersAtTheGamePort) {
    host().machine_tick = true;
    gamepad_axis(c, 4, 1.5f);
    gamepad_axis(c, 5, -0.5f);
    EXPECT_FLOAT_EQ(pad().left_trigger, 1.0f);
    EXPECT_FLOAT_EQ(pad().right_trigger, 0.0f);
    gamepad_axis(c, 5, 0.25f);
    EXPECT_FLOAT_EQ(pad().right_trigger, 0.25f);
    EXPECT_TRUE(host().message_queue.empty());
    EXPECT_EQ(pad().mouse_buttons, 0u);
}

TEST_F(Controller, BackAsksForTheMenuOnReleaseAndTheShoulderTogglesTheOverlay) {
    gamepad_button(c, 4, true);
    EXPECT_FALSE(host().menu_requested);
    gamepad_button(c, 4, false);
    EXPECT_TRUE(host().menu_requested);

    gamepad_button(c, 10, true);  // no window: nothing to toggle
    host().window.reset(new GameWindow());
    gamepad_button(c, 10, true);
    gamepad_button(c, 10, false);
    EXPECT_TRUE(host().window->stats_overlay);
    gamepad_button(c, 10, true);
    EXPECT_FALSE(host().window->stats_overlay);
    EXPECT_TRUE(host().message_queue.empty());
}

TEST_F(Controller, ButtonsInAWindowsProgramAreMouseButtonsAndKeys) {
    struct Case {
        uint8_t button;
        std::vector<QueuedMessage> down, up;
    };
    const uint32_t at = (240u << 16) | 320u;
    const Case cases[] = {
        {0, {{0x201, 1, at}}, {{0x202, 0, at}}},
        {1, {{0x204, 2, at}}, {{0x205, 0, at}}},
        {6, {{0x100, 27, 0}}, {{0x101, 27, 0}}},
        {11, {{0x100, 38, 0}}, {{0x101, 38, 0}}},
        {12, {{0x100, 40, 0}}, {{0x101, 40, 0}}},
        {13, {{0x100, 37, 0}}, {{0x101, 37, 0}}},
        {14, {{0x100, 39, 0}}, {{0x101, 39, 0}}},
        {2, {}, {}}, {3, {}, {}}, {5, {}, {}}, {7, {}, {}}, {9, {}, {}}, {15, {}, {}}, {200, {}, {}},
    };
    auto taken = [&] {
        std::vector<QueuedMessage> out(host().message_queue.begin(), host().message_queue.end());
        host().message_queue.clear();
        return out;
    };
    auto same = [](const std::vector<QueuedMessage>& a, const std::vector<QueuedMessage>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].message != b[i].message || a[i].wparam != b[i].wparam || a[i].lparam != b[i].lparam) return false;
        return true;
    };
    for (const Case& k : cases) {
        gamepad_button(c, k.button, true);
        EXPECT_TRUE(same(taken(), k.down)) << "button " << int(k.button) << " down";
        gamepad_button(c, k.button, false);
        EXPECT_TRUE(same(taken(), k.up)) << "button " << int(k.button) << " up";
    }
    EXPECT_EQ(pad().port_buttons, 0) << "no game port for a Windows program";
    EXPECT_EQ(host().dinput->key_state[0x01], 0x80) << "DirectInput holds Escape until the game reads it";
}

TEST_F(Controller, ADosProgramGetsStartAndTheDpadAsScanCodes) {
    host().machine_tick = true;
    for (uint8_t button : {6, 11, 12, 13, 14}) {
        gamepad_button(c, button, true);
        gamepad_button(c, button, false);
    }
    const std::deque<uint8_t> expected = {0x01, 0x81, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x50, 0xE0, 0xD0,
                                          0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0x4D, 0xE0, 0xCD};
    EXPECT_EQ(host().pc->scancodes, expected);
    EXPECT_TRUE(host().message_queue.empty()) << "keys reach a DOS game through its keyboard only";
}

TEST_F(Controller, ADosProgramGetsTheGamePortAndTheMouseQueue) {
    host().machine_tick = true;
    for (uint8_t b = 0; b < 4; ++b) gamepad_button(c, b, true);
    EXPECT_EQ(pad().port_buttons, 0x0F);
    gamepad_button(c, 1, false);
    gamepad_button(c, 2, false);
    EXPECT_EQ(pad().port_buttons, 0x09);
    EXPECT_TRUE(host().dos->mouse.events.empty()) << "no INT 33h handler installed";

    host().dos->mouse.handler_on = 1;
    for (int i = 0; i < 40; ++i) gamepad_button(c, 0, i % 2 == 0);
    EXPECT_EQ(host().dos->mouse.events.size(), 16u);
    EXPECT_EQ(host().dos->mouse.events[0], 1u);
    EXPECT_EQ(host().dos->mouse.events[1], 0u);
}

}  // namespace
