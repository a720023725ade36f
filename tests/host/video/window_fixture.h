// A guest context with a fresh Host and a game window whose SDL calls are
// stand-ins that record what they were asked, for event tests without an X
// server; and builders of SDL3 events.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/video/window.h"
#include "sys/guest_memory.h"

// What the stand-ins were asked.
struct SdlCalls {
    std::vector<bool> fullscreen;
    std::vector<bool> relative;
    std::vector<std::pair<float, float>> warps;
    std::vector<SDL_JoystickID> opened;
    // fake_window_size reports these, so a test that needs another size sets them before it sends
    // its event; the next fixture puts 1280x960 back.
    int window_w = 1280, window_h = 960;
};
inline SdlCalls sdl_calls;

// Records the request and reports success, but no SDL event follows: a test that needs the change
// confirmed sends that event itself.
inline bool fake_fullscreen(SDL_Window*, bool on) {
    sdl_calls.fullscreen.push_back(on);
    return true;
}
inline bool fake_relative(SDL_Window*, bool on) {
    sdl_calls.relative.push_back(on);
    return true;
}
inline void fake_warp(SDL_Window*, float x, float y) { sdl_calls.warps.emplace_back(x, y); }
inline bool fake_window_size(SDL_Window*, int* w, int* h) {
    *w = sdl_calls.window_w;
    *h = sdl_calls.window_h;
    return true;
}
// Null is SDL's answer for a gamepad that failed to open, so the id is recorded but the caller
// gets no handle.
inline SDL_Gamepad* fake_open_gamepad(SDL_JoystickID id) {
    sdl_calls.opened.push_back(id);
    return nullptr;
}

inline bool operator==(const QueuedMessage& a, const QueuedMessage& b) {
    return a.message == b.message && a.wparam == b.wparam && a.lparam == b.lparam;
}
// Numbers print in hex without a prefix: message 0x100 with wparam 0x41 and lparam 1 reads {100,
// 41, 1}. The stream is put back to decimal for whatever gtest prints next.
inline std::ostream& operator<<(std::ostream& out, const QueuedMessage& m) {
    return out << "{" << std::hex << m.message << ", " << m.wparam << ", " << m.lparam << std::dec << "}";
}

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(std::filesystem::temp_directory_path()));
        c.host->script.reset(new ScriptRunner("", ""));
        // Drops what an earlier test in the same process recorded.
        sdl_calls = SdlCalls{};
        HostPart<GameWindow> w(new GameWindow());
        // The OpenGL back end's coordinate arithmetic, in a 1280x960 window.
        w->backend = 0;
        w->sdl.SDL_SetWindowFullscreen = fake_fullscreen;
        w->sdl.SDL_SetWindowRelativeMouseMode = fake_relative;
        w->sdl.SDL_WarpMouseInWindow = fake_warp;
        w->sdl.SDL_GetWindowSize = fake_window_size;
        w->sdl.SDL_OpenGamepad = fake_open_gamepad;
        // Ownership moves to the host here, so w is not to be used afterwards; tests go through
        // window().
        c.host->window = std::move(w);
    }

    Host& host() { return *c.host; }
    GameWindow& window() { return *c.host->window; }

    // Oldest first. The queue is emptied, so a second call returns only what was posted since the
    // first.
    std::vector<QueuedMessage> take_messages() {
        std::vector<QueuedMessage> out(host().message_queue.begin(), host().message_queue.end());
        host().message_queue.clear();
        return out;
    }

    // Calls the handler directly, without SDL's queue, so its effects can be checked as soon as
    // this returns.
    void send(const SDL_Event& e) { handle_window_event(c, e); }

    GuestContext c;
};

inline SDL_Event key_event(bool down, SDL_Scancode scancode, SDL_Keycode key, bool repeat = false) {
    SDL_Event e;
    // SDL_Event is a union: zeroing all of it gives the fields not set below, such as the window
    // id and timestamp, a known value.
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = scancode;
    e.key.key = key;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

// Position and relative movement are independent here; neither is worked out from the other.
inline SDL_Event motion_event(float x, float y, float xrel = 0, float yrel = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return e;
}

inline SDL_Event button_event(bool down, uint8_t button, float x = 0, float y = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.button = button;
    e.button.down = down;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The type picks which union member is filled. The value counts only for axis motion, and device
// events ignore axis_or_button too. The default id is 1 because SDL3 reserves 0 for an invalid
// joystick.
inline SDL_Event gamepad_event(uint32_t type, uint8_t axis_or_button, int16_t value = 0, SDL_JoystickID which = 1) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    if (type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        e.gaxis.which = which;
        e.gaxis.axis = axis_or_button;
        e.gaxis.value = value;
    } else if (type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || type == SDL_EVENT_GAMEPAD_BUTTON_UP) {
        e.gbutton.which = which;
        e.gbutton.button = axis_or_button;
        e.gbutton.down = type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    } else {
        e.gdevice.which = which;
    }
    return e;
}
