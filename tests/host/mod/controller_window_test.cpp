// A virtual game controller, made with SDL3's calls (the layer serves them
// over SDL2), drives the cursor through the game window: the window opens it
// when SDL announces it, its stick reaches the mapping as SDL3 gamepad
// events, and the polls move the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "host/mod/controller.h"
#include "support/game_window_fixture.h"
#include "support/sdl_events.h"
#include "support/test_system.h"

namespace {

using namespace std::chrono_literals;

class ControllerWindow : public GameWindowFixture {
protected:
    ControllerWindow() : GameWindowFixture("controller", 3s) {}
};

TEST_F(ControllerWindow, AVirtualGamepadMovesTheCursor) {
    test_system::set_env("RECOMP_GLIDE", "cpu");
    Host& h = host();
    // Xvfb has no window manager to give the window focus.
    test_system::set_env("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    open_window();
    ASSERT_TRUE(h.window);

    sdl_events::VirtualGamepad pad;
    ASSERT_TRUE(pad.attached()) << sdl_events::last_error();
    // The window opens the gamepad when it is announced; only then do its
    // axes arrive, and SDL reports changes only, so keep moving the stick.
    int16_t full = 32767;
    ASSERT_TRUE(poll_until([&] {
        pad.set_axis(0, full = full == 32767 ? 32766 : 32767);
        return h.controller.left_x > 0.99f;
    }));
    const uint32_t start = h.cursor_position[0];
    const auto t0 = std::chrono::steady_clock::now();
    h.controller.last_poll = t0;
    for (int i = 1; i <= 5; ++i) gamepad_motion_at(c, t0 + i * 100ms);
    EXPECT_EQ(h.cursor_position[0], std::min<uint32_t>(start + 210, 639));

    // Pressing south is the left mouse button.
    bool down = false;
    ASSERT_TRUE(poll_until([&] {
        pad.set_button(0, down = !down);
        return (h.controller.mouse_buttons & 1) != 0;
    }));
    ASSERT_TRUE(pad.detach()) << sdl_events::last_error();
    EXPECT_TRUE(poll_until([&] { return h.controller.left_x == 0.0f; })) << "removal centres the sticks";
}

}  // namespace
