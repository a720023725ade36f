// The window's events on synthetic SDL3 events: keys to DirectInput codes,
// virtual keys and characters, Alt alone, F10 and F11, the mouse in absolute
// and relative mode, the DOS mouse hand-over, controller events, window
// changes that call for the picture again, and quit.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>

#include "host/dinput/dinput.h"
#include "host/dos/dos.h"
#include "host/pc/pc.h"
#include "host/video/window_fixture.h"

namespace {

constexpr uint32_t WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_CHAR = 0x102, WM_MOUSEMOVE = 0x200;

using WindowEvents = WindowFixture;

TEST_F(WindowEvents, KeysGiveKeyCodesVirtualKeysAndCharacters) {
    struct Case {
        const char* what;
        SDL_Scancode scancode;
        SDL_Keycode key;
        std::optional<uint8_t> code;
        std::optional<uint32_t> vk;
        bool character;
    } cases[] = {
        {"a", 4, 'a', 0x1E, 0x41, true},
        {"0", 39, '0', 0x0B, 0x30, true},
        {"1", 30, '1', 0x02, 0x31, true},
        {"Return", 40, 13, 0x1C, 13, true},
        {"Escape", 41, 27, 0x01, 27, true},
        {"Tab", 43, 9, 0x0F, 9, true},
        {"Space", 44, 32, 0x39, 32, true},
        {"comma: a key code but no message", 54, ',', 0x33, std::nullopt, false},
        {"F1", 58, 0x4000003A, 0x3B, 0x70, false},
        {"F12", 69, 0x40000045, 0x58, 0x7B, false},
        {"Up", 82, 0x40000052, 0xC8, 0x26, false},
        {"Right", 79, 0x4000004F, 0xCD, 0x27, false},
        {"Page Down", 78, 0x4000004E, 0xD1, 0x22, false},
        {"Delete", 76, 127, 0xD3, 0x2E, false},
        {"keypad Enter", 88, 0x40000058, 0x9C, std::nullopt, false},
        {"keypad 7", 95, 0x4000005F, 0x47, std::nullopt, false},
        {"right Ctrl", 228, 0x400000E4, 0x9D, 0x11, false},
        {"right Shift", 229, 0x400000E5, 0x36, 0x10, false},
        {"left GUI", 227, 0x400000E3, 0xDB, std::nullopt, false},
        {"non-US backslash", 100, 0x40000064, 0x56, std::nullopt, false},
        {"a key nothing knows", 200, 0x400000C8, std::nullopt, std::nullopt, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        *host().dinput = DinputState{};
        send(key_event(true, k.scancode, k.key));
        std::vector<QueuedMessage> expected;
        if (k.vk) expected.push_back({WM_KEYDOWN, *k.vk, 0});
        if (k.character) expected.push_back({WM_CHAR, k.key, 0});
        EXPECT_EQ(take_messages(), expected);
        if (k.code) {
            EXPECT_EQ(host().dinput->key_state[*k.code], 0x80);
        }
        auto lit = std::count(host().dinput->key_state.begin(), host().dinput->key_state.end(), 0x80);
        // Virtual keys of Shift and Ctrl also press their left-hand code.
        EXPECT_LE(lit, k.code ? 2 : 0);
        send(key_event(false, k.scancode, k.key));
        expected.clear();
        if (k.vk) expected.push_back({WM_KEYUP, *k.vk, 0});
        EXPECT_EQ(take_messages(), expected);
    }
}

TEST_F(WindowEvents, CharactersAreTheUnshiftedKeyAndRepeat) {
    // Shift held: the character is still the key's own, "a".
    send(key_event(true, 225, 0x400000E1));
    send(key_event(true, 4, 'a'));
    send(key_event(true, 4, 'a', true));
    EXPECT_EQ(take_messages(), (std::vector<QueuedMessage>{{WM_KEYDOWN, 0x10, 0},
                                                           {WM_KEYDOWN, 0x41, 0},
                                                           {WM_CHAR, 'a', 0},
                                                           {WM_KEYDOWN, 0x41, 0},
                                                           {WM_CHAR, 'a', 0}}));
}

TEST_F(WindowEvents, AKeyPressedAndReleasedBetweenReadsReadsDownOnce) {
    std::array<uint8_t, 256> state{};
    send(key_event(true, 4, 'a'));
    send(key_event(false, 4, 'a'));
    read_keyboard_state(*host().dinput, state);
    EXPECT_EQ(state[0x1E], 0x80);
    read_keyboard_state(*host().dinput, state);
    EXPECT_EQ(state[0x1E], 0);

    // Released after a read: up at once.
    send(key_event(true, 4, 'a'));
    read_keyboard_state(*host().dinput, state);
    EXPECT_EQ(state[0x1E], 0x80);
    send(key_event(false, 4, 'a'));
    read_keyboard_state(*host().dinput, state);
    EXPECT_EQ(state[0x1E], 0);

    // A read of 128 bytes copies only the first 128 key states.
    send(key_event(true, 82, 0x40000052));  // Up: 0xC8
    std::array<uint8_t, 256> part{};
    read_keyboard_state(*host().dinput, std::span(part).first(128));
    EXPECT_EQ(part[0xC8], 0);
    read_keyboard_state(*host().dinput, state);
    EXPECT_EQ(state[0xC8], 0x80);
}

TEST_F(WindowEvents, ADosProgramGetsSetOneScanCodesWithoutRepeats) {
    host().machine_tick = true;
    send(key_event(true, 4, 'a'));
    send(key_event(true, 4, 'a', true));  // auto-repeat: no second make code
    send(key_event(false, 4, 'a'));
    send(key_event(true, 82, 0x40000052));  // Up, behind E0
    send(key_event(false, 82, 0x40000052));
    send(key_event(true, 54, ','));  // no window message, but a scan code
    send(key_event(true, 67, SDLK_F10));
    send(key_event(false, 68, SDLK_F11));
    const std::deque<uint8_t> expected = {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8, 0x33};
    EXPECT_EQ(host().pc->scancodes, expected);
    host().machine_tick = false;
    host().pc->scancodes.clear();
    send(key_event(true, 4, 'a'));
    EXPECT_TRUE(host().pc->scancodes.empty()) << "a Windows program has no DOS keyboard";
}

TEST_F(WindowEvents, AltAloneAsksForTheMenu) {
    constexpr SDL_Keycode LALT = SDLK_LALT, RALT = SDLK_RALT;
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        bool requested;
    } cases[] = {
        {"Alt down and up", {key_event(true, 226, LALT), key_event(false, 226, LALT)}, true},
        {"right Alt", {key_event(true, 230, RALT), key_event(false, 230, RALT)}, true},
        {"a held Alt that repeats",
         {key_event(true, 226, LALT), key_event(true, 226, LALT, true), key_event(false, 226, LALT)},
         true},
        {"Alt with A between", {key_event(true, 226, LALT), key_event(true, 4, 'a'), key_event(false, 226, LALT)},
         false},
        {"Alt with a click between",
         {key_event(true, 226, LALT), button_event(true, SDL_BUTTON_LEFT), key_event(false, 226, LALT)},
         false},
        {"Alt up alone", {key_event(false, 226, LALT)}, false},
        {"a repeat that arms nothing", {key_event(true, 226, LALT, true), key_event(false, 226, LALT)}, false},
    };
    for (const Case& k : cases) {
        host().menu_requested = false;
        host().alt_armed = false;
        for (const SDL_Event& e : k.events) send(e);
        EXPECT_EQ(host().menu_requested, k.requested) << k.what;
    }
    // Alt is also an ordinary key of the game.
    host().message_queue.clear();
    send(key_event(true, 226, LALT));
    EXPECT_EQ(take_messages(), (std::vector<QueuedMessage>{{WM_KEYDOWN, 0x12, 0}}));
    EXPECT_EQ(host().dinput->key_state[0x38], 0x80);
}

TEST_F(WindowEvents, F10AndF11BelongToTheRuntime) {
    for (bool down : {true, false}) {
        send(key_event(down, 67, SDLK_F10));
        send(key_event(down, 68, SDLK_F11));
    }
    EXPECT_TRUE(window().stats_overlay);
    EXPECT_EQ(sdl_calls.fullscreen, std::vector<bool>{true});
    EXPECT_TRUE(take_messages().empty());
    EXPECT_EQ(host().dinput->key_state[0x44], 0);
    EXPECT_EQ(host().dinput->key_state[0x57], 0);
    send(key_event(true, 67, SDLK_F10));
    EXPECT_FALSE(window().stats_overlay);
}

// F11 asks for the other state than the one SDL last confirmed; the window's
// flag changes only with SDL's events, so a refused request or a user who
// leaves fullscreen through the window system leaves no stale flag.
TEST_F(WindowEvents, FullscreenFollowsSdlsEvents) {
    SDL_Event enter{}, leave{};
    enter.type = SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
    leave.type = SDL_EVENT_WINDOW_LEAVE_FULLSCREEN;
    auto f11 = [&] { send(key_event(true, 68, SDLK_F11)); };
    f11();
    EXPECT_FALSE(window().is_fullscreen) << "only asked for";
    f11();  // refused, or not yet confirmed: it asks again
    EXPECT_EQ(sdl_calls.fullscreen, (std::vector<bool>{true, true}));
    send(enter);
    EXPECT_TRUE(window().is_fullscreen);
    f11();
    EXPECT_EQ(sdl_calls.fullscreen.back(), false);
    send(leave);
    EXPECT_FALSE(window().is_fullscreen);
    send(enter);
    send(leave);  // the user left fullscreen
    f11();
    EXPECT_EQ(sdl_calls.fullscreen.back(), true);
    EXPECT_FALSE(window().is_fullscreen);
}

// A window whose pixels the window system lost or resized shows the game's
// picture anew at the next presentation, changed or not; other window
// events leave the presentation alone.
TEST_F(WindowEvents, AResizedExposedOrFullscreenWindowIsDrawnAgain) {
    struct Case {
        uint32_t type;
        bool redraws;
    } cases[] = {{SDL_EVENT_WINDOW_EXPOSED, true},         {SDL_EVENT_WINDOW_RESIZED, true},
                 {SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, true}, {SDL_EVENT_WINDOW_ENTER_FULLSCREEN, true},
                 {SDL_EVENT_WINDOW_LEAVE_FULLSCREEN, true}, {SDL_EVENT_WINDOW_MOVED, false},
                 {SDL_EVENT_WINDOW_FOCUS_GAINED, false},    {SDL_EVENT_WINDOW_MOUSE_ENTER, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        window().last_source = 1;
        window().last_frame_count = 7;
        SDL_Event event{};
        event.type = k.type;
        send(event);
        EXPECT_EQ(window().last_source, k.redraws ? 2 : 1);
    }
}

TEST_F(WindowEvents, AbsoluteMotionIsClampedToTheScreen) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        uint32_t cx, cy;
    } cases[] = {
        {10.7f, 20.2f, 10, 20}, {-0.5f, -3, 0, 0},   {700, 500, 639, 479},
        {639.9f, 479.9f, 639, 479}, {nan, nan, 0, 0}, {0, 479, 0, 479},
    };
    for (const Case& k : cases) {
        send(motion_event(k.x, k.y));
        EXPECT_EQ(host().cursor_position[0], k.cx) << k.x;
        EXPECT_EQ(host().cursor_position[1], k.cy) << k.y;
        EXPECT_EQ(take_messages(), (std::vector<QueuedMessage>{{WM_MOUSEMOVE, 0, k.cx + k.cy * 65536}}));
    }
}

TEST_F(WindowEvents, RelativeMotionCarriesFractionsAndOverflowsIntoTheDosMouse) {
    window().relative_mouse = true;
    host().cursor_position[0] = 100;
    host().cursor_position[1] = 100;
    for (int i = 0; i < 2; ++i) {
        send(motion_event(0, 0, 0.4f, 0));
        EXPECT_EQ(host().cursor_position[0], 100u);
    }
    send(motion_event(0, 0, 0.4f, 0));
    EXPECT_EQ(host().cursor_position[0], 101u) << "three times 0.4 is one pixel";

    // Without the capture, the edge just stops the cursor.
    host().cursor_position[0] = 0;
    send(motion_event(0, 0, -5, 0));
    EXPECT_EQ(host().cursor_position[0], 0u);
    EXPECT_EQ(host().dos->mouse.pending_motion[0], 0);

    // Captured by the game's mouse handler, the rest goes to the DOS mouse.
    capture_mouse(c);
    EXPECT_EQ(sdl_calls.relative, std::vector<bool>{true});
    send(motion_event(0, 0, -5, 3));
    EXPECT_EQ(host().cursor_position[0], 0u);
    EXPECT_EQ(host().cursor_position[1], 103u);
    EXPECT_EQ(host().dos->mouse.pending_motion[0], -5);
    EXPECT_EQ(host().dos->mouse.pending_motion[1], 0);
    host().cursor_position[1] = 479;
    send(motion_event(0, 0, 1e30f, 1e30f));
    EXPECT_EQ(host().cursor_position[0], 639u);
    EXPECT_EQ(host().cursor_position[1], 479u);
    EXPECT_GT(host().dos->mouse.pending_motion[0], 0) << "a huge step saturates instead of wrapping";
}

TEST_F(WindowEvents, ButtonsPostAtTheCursorAndEndADrag) {
    host().cursor_position[0] = 300;
    host().cursor_position[1] = 200;
    const uint32_t at = 300 + 200 * 65536;
    send(button_event(true, SDL_BUTTON_LEFT, 5, 5));
    send(button_event(true, SDL_BUTTON_MIDDLE));
    send(button_event(true, SDL_BUTTON_RIGHT));
    EXPECT_EQ(take_messages(), (std::vector<QueuedMessage>{{0x201, 1, at}, {0x204, 2, at}}));
    EXPECT_EQ(window().mouse_buttons, (1u << 1) | (1u << 2) | (1u << 3));
    EXPECT_EQ(dos_mouse_buttons(c), 7u);
    EXPECT_EQ(host().dinput->key_state[DINPUT_LEFT_BUTTON], 0x80);

    // The game moves its cursor during the drag: relative motion until the
    // buttons are released, then the pointer comes back over the cursor.
    set_cursor_position(c, 700, 100);
    EXPECT_EQ(host().cursor_position[0], 639u);
    EXPECT_TRUE(window().relative_mouse);
    send(button_event(false, SDL_BUTTON_LEFT));
    send(button_event(false, SDL_BUTTON_MIDDLE));
    EXPECT_TRUE(window().relative_mouse);
    send(button_event(false, SDL_BUTTON_RIGHT));
    EXPECT_FALSE(window().relative_mouse);
    EXPECT_EQ(sdl_calls.relative, (std::vector<bool>{true, false}));
    ASSERT_EQ(sdl_calls.warps.size(), 1u);
    // 1280x960 is twice the logical screen: the middle of pixel (639, 100).
    EXPECT_FLOAT_EQ(sdl_calls.warps[0].first, 1279);
    EXPECT_FLOAT_EQ(sdl_calls.warps[0].second, 201);
    const uint32_t now = 639 + 100 * 65536;
    EXPECT_EQ(take_messages(), (std::vector<QueuedMessage>{{0x202, 0, now}, {0x205, 0, now}}));
}

TEST_F(WindowEvents, ButtonsReachTheDosMouseHandlerQueueUpTo16) {
    host().machine_tick = true;
    send(button_event(true, SDL_BUTTON_LEFT));
    EXPECT_TRUE(host().dos->mouse.events.empty()) << "no handler installed";
    host().dos->mouse.handler_on = 1;
    for (int i = 0; i < 20; ++i) send(button_event(i % 2 == 1, SDL_BUTTON_LEFT));
    EXPECT_EQ(host().dos->mouse.events.size(), 16u);
    EXPECT_EQ(host().dos->mouse.events.front(), 0u);
    EXPECT_EQ(host().dos->mouse.events[1], 1u);
}

TEST_F(WindowEvents, DosMouseButtonsComeInInt33Order) {
    struct Case {
        uint32_t window_buttons, controller_buttons, expected;
    } cases[] = {
        {1u << SDL_BUTTON_LEFT, 0, 1},  {1u << SDL_BUTTON_RIGHT, 0, 2}, {1u << SDL_BUTTON_MIDDLE, 0, 4},
        {1u << 4, 0, 0},                {0, 1, 1},                       {0, 2, 2},
        {1u << SDL_BUTTON_LEFT, 2, 3},  {0, 0xFC, 0},
    };
    for (const Case& k : cases) {
        window().mouse_buttons = k.window_buttons;
        host().controller.mouse_buttons = k.controller_buttons;
        EXPECT_EQ(dos_mouse_buttons(c), k.expected) << k.window_buttons << " " << k.controller_buttons;
    }
    host().window.reset();
    host().controller.mouse_buttons = 3;
    EXPECT_EQ(dos_mouse_buttons(c), 3u) << "without a window only the controller's";
}

TEST_F(WindowEvents, ControllerEventsReachTheMapping) {
    send(gamepad_event(SDL_EVENT_GAMEPAD_ADDED, 0, 0, 17));
    EXPECT_EQ(sdl_calls.opened, std::vector<SDL_JoystickID>{17});
    send(gamepad_event(SDL_EVENT_GAMEPAD_AXIS_MOTION, 0, 32767));
    send(gamepad_event(SDL_EVENT_GAMEPAD_AXIS_MOTION, 3, -32767));
    EXPECT_FLOAT_EQ(host().controller.left_x, 1.0f);
    EXPECT_FLOAT_EQ(host().controller.right_y, -1.0f);
    send(gamepad_event(SDL_EVENT_GAMEPAD_BUTTON_DOWN, 10));
    send(gamepad_event(SDL_EVENT_GAMEPAD_BUTTON_UP, 10));
    EXPECT_TRUE(window().stats_overlay);
    send(gamepad_event(SDL_EVENT_GAMEPAD_REMOVED, 0));
    EXPECT_EQ(host().controller.left_x, 0.0f);
    EXPECT_EQ(host().controller.right_y, 0.0f);
}

TEST_F(WindowEvents, LetterboxAndCoordinateConversions) {
    struct Box {
        int w, h;
        ViewportRect expected;
    } boxes[] = {
        {1000, 500, {167, 0, 666, 500}}, {500, 1000, {0, 312, 500, 375}}, {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {240, 0, 1440, 1080}}, {0, 0, {0, 0, 1, 0}},
    };
    for (const Box& b : boxes) EXPECT_EQ(letterbox(b.w, b.h), b.expected) << b.w << "x" << b.h;

    sdl_calls.window_w = 1000;
    sdl_calls.window_h = 500;
    SDL_Event e = motion_event(167 + 333, 250, 666, 5);
    window_to_logical(window(), e);
    EXPECT_FLOAT_EQ(e.motion.x, 320);
    EXPECT_FLOAT_EQ(e.motion.y, 240);
    EXPECT_FLOAT_EQ(e.motion.xrel, 640);
    EXPECT_FLOAT_EQ(e.motion.yrel, 4.8f);
    SDL_Event b = button_event(true, 1, 167, 500);
    window_to_logical(window(), b);
    EXPECT_FLOAT_EQ(b.button.x, 0);
    EXPECT_FLOAT_EQ(b.button.y, 480);
    SDL_Event k = key_event(true, 4, 'a');
    window_to_logical(window(), k);
    EXPECT_EQ(k.key.scancode, 4u) << "other events are left alone";
    auto [wx, wy] = logical_to_window(window(), 320, 240);
    EXPECT_FLOAT_EQ(wx, 167 + 333);
    EXPECT_FLOAT_EQ(wy, 250);
}

using WindowQuit = WindowFixture;

TEST_F(WindowQuit, ClosingTheWindowEndsTheRun) {
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    EXPECT_EXIT(send(quit), testing::ExitedWithCode(0), "");
}

TEST_F(WindowQuit, ClosingTheWindowBeforeTheScriptEndsSaysTheRunWasCutShort) {
    host().script.reset(new ScriptRunner("wait:5 shot:end", ""));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ::testing::internal::CaptureStdout();
    EXPECT_EXIT(send(quit), testing::ExitedWithCode(EXIT_WINDOW_CLOSED_BEFORE_SCRIPT_END), "");
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
