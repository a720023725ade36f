// A virtual game controller, made with SDL3's calls (the layer serves them
// over SDL2), drives the cursor through the game window: the window opens it
// when SDL announces it, its stick reaches the mapping as SDL3 gamepad
// events, and the polls move the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cpu/guest_context.h"
#include "host/mod/controller.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "sys/sdl.h"
#include "sys/sdl3_abi.h"
#include "sys/guest_memory.h"

namespace {

using namespace std::chrono_literals;

template <typename F>
F sdl3(const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(sdl_library(), name));
}
#define SDL3(name) sdl3<name##_fn>(#name)

TEST(ControllerWindow, AVirtualGamepadMovesTheCursor) {
    setenv("RECOMP_GLIDE", "cpu", 1);
    unsetenv("RECOMP_HEADLESS");
    GuestContext c;
    c.mem = reserve_guest_memory();
    clear_guest_memory();
    c.host.reset(new Host(std::filesystem::temp_directory_path()));
    c.host->script.reset(new ScriptRunner("", ""));
    Host& h = *c.host;
    // Xvfb has no window manager to give the window focus.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    h.window = video_open("controller", {});
    ASSERT_TRUE(h.window);

    SDL_VirtualJoystickDesc desc{};
    desc.version = sizeof desc;
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "test pad";
    const SDL_JoystickID pad = SDL3(SDL_AttachVirtualJoystick)(&desc);
    ASSERT_NE(pad, 0u) << SDL3(SDL_GetError)();
    SDL_Joystick* stick = SDL3(SDL_OpenJoystick)(pad);
    ASSERT_NE(stick, nullptr) << SDL3(SDL_GetError)();
    auto poll_until = [&](auto condition) {
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (!condition() && std::chrono::steady_clock::now() < until) {
            present_frame(c);
            std::this_thread::sleep_for(5ms);
        }
        return condition();
    };
    // The window opens the gamepad when it is announced; only then do its
    // axes arrive, and SDL reports changes only, so keep moving the stick.
    int16_t full = 32767;
    ASSERT_TRUE(poll_until([&] {
        SDL3(SDL_SetJoystickVirtualAxis)(stick, 0, full = full == 32767 ? 32766 : 32767);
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
        SDL3(SDL_SetJoystickVirtualButton)(stick, 0, down = !down);
        return (h.controller.mouse_buttons & 1) != 0;
    }));
    SDL3(SDL_CloseJoystick)(stick);
    ASSERT_TRUE(SDL3(SDL_DetachVirtualJoystick)(pad));
    EXPECT_TRUE(poll_until([&] { return h.controller.left_x == 0.0f; })) << "removal centres the sticks";
}

}  // namespace
