// A guest context whose game window is a stand-in for the runtime-drawn
// views: events arrive frame by frame from a script of batches, and every
// drawing call is recorded, so view loops run without an X server.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/video/window.h"
#include "sys/guest_memory.h"
#include "window_fixture.h"

// One recorded drawing call, in logical pixels, with the colour, blend mode
// and render scale in force.
struct DrawOp {
    enum Kind { Clear, Fill, Line, Text, Present } kind = Clear;
    float x = 0, y = 0, w = 0, h = 0;  // a line: (x, y) to (w, h)
    std::string text;
    uint8_t colour[4] = {0, 0, 0, 0};
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    float scale = 1;

    bool coloured(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) const {
        return colour[0] == r && colour[1] == g && colour[2] == b && colour[3] == a;
    }
};

struct FakeScreen {
    // Each batch is what one frame's polling finds.
    std::deque<std::vector<SDL_Event>> frames;
    unsigned idle_polls = 0;
    unsigned frames_polled = 0;
    std::vector<DrawOp> ops;
    uint8_t colour[4] = {0, 0, 0, 0};
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    float scale = 1;
    int cursor_shown = 0, cursor_hidden = 0;
    std::vector<SDL_JoystickID> gamepads_opened;

    // The ops of the last picture drawn (up to its present, if any).
    std::vector<DrawOp> last_picture() const {
        std::vector<DrawOp> shown, current;
        for (const DrawOp& op : ops) {
            if (op.kind != DrawOp::Present) current.push_back(op);
            else shown = std::exchange(current, {});
        }
        return current.empty() ? shown : current;
    }
};
inline FakeScreen fake_screen;

inline bool fake_poll(SDL_Event* event) {
    FakeScreen& f = fake_screen;
    if (f.frames.empty()) {
        // A loop that never ends would hang the test: fail it instead.
        if (++f.idle_polls > 200) throw std::runtime_error("the view kept running after its last event");
        ++f.frames_polled;
        return false;
    }
    std::vector<SDL_Event>& batch = f.frames.front();
    if (batch.empty()) {
        f.frames.pop_front();
        ++f.frames_polled;
        return false;
    }
    *event = batch.front();
    batch.erase(batch.begin());
    return true;
}
inline bool fake_convert(SDL_Renderer*, SDL_Event*) { return true; }  // a 640x480 window
inline bool fake_draw_colour(SDL_Renderer*, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t c[4] = {r, g, b, a};
    std::memcpy(fake_screen.colour, c, 4);
    return true;
}
inline DrawOp fake_op(DrawOp::Kind kind) {
    DrawOp op;
    op.kind = kind;
    std::memcpy(op.colour, fake_screen.colour, 4);
    op.blend = fake_screen.blend;
    op.scale = fake_screen.scale;
    return op;
}
inline bool fake_clear(SDL_Renderer*) {
    fake_screen.ops.push_back(fake_op(DrawOp::Clear));
    return true;
}
inline bool fake_fill(SDL_Renderer*, const SDL_FRect* r) {
    DrawOp op = fake_op(DrawOp::Fill);
    op.x = r->x, op.y = r->y, op.w = r->w, op.h = r->h;
    fake_screen.ops.push_back(op);
    return true;
}
inline bool fake_line(SDL_Renderer*, float x1, float y1, float x2, float y2) {
    DrawOp op = fake_op(DrawOp::Line);
    op.x = x1, op.y = y1, op.w = x2, op.h = y2;
    fake_screen.ops.push_back(op);
    return true;
}
inline bool fake_text(SDL_Renderer*, float x, float y, const char* text) {
    DrawOp op = fake_op(DrawOp::Text);
    op.x = x, op.y = y, op.text = text;
    fake_screen.ops.push_back(op);
    return true;
}
inline bool fake_blend(SDL_Renderer*, SDL_BlendMode mode) {
    fake_screen.blend = mode;
    return true;
}
inline bool fake_scale(SDL_Renderer*, float x, float) {
    fake_screen.scale = x;
    return true;
}
inline bool fake_present(SDL_Renderer*) {
    fake_screen.ops.push_back(fake_op(DrawOp::Present));
    return true;
}
inline bool fake_texture(SDL_Renderer*, SDL_Texture*, const SDL_FRect*, const SDL_FRect*) { return true; }
inline bool fake_show_cursor() { return ++fake_screen.cursor_shown, true; }
inline bool fake_hide_cursor() { return ++fake_screen.cursor_hidden, true; }
inline SDL_Gamepad* fake_view_gamepad(SDL_JoystickID id) {
    fake_screen.gamepads_opened.push_back(id);
    return nullptr;
}

// The window is an SDL renderer window of 640x480 with vertical sync, so
// frames follow each other without sleeping.
class ViewFixture : public WindowFixture {
protected:
    ViewFixture() {
        fake_screen = FakeScreen{};
        GameWindow& w = window();
        w.backend = BACKEND_SDL_RENDERER;
        w.vsync = true;
        w.sdl.SDL_PollEvent = fake_poll;
        w.sdl.SDL_ConvertEventToRenderCoordinates = fake_convert;
        w.sdl.SDL_SetRenderDrawColor = fake_draw_colour;
        w.sdl.SDL_RenderClear = fake_clear;
        w.sdl.SDL_RenderFillRect = fake_fill;
        w.sdl.SDL_RenderLine = fake_line;
        w.sdl.SDL_RenderDebugText = fake_text;
        w.sdl.SDL_SetRenderDrawBlendMode = fake_blend;
        w.sdl.SDL_SetRenderScale = fake_scale;
        w.sdl.SDL_RenderPresent = fake_present;
        w.sdl.SDL_RenderTexture = fake_texture;
        w.sdl.SDL_ShowCursor = fake_show_cursor;
        w.sdl.SDL_HideCursor = fake_hide_cursor;
        w.sdl.SDL_OpenGamepad = fake_view_gamepad;
    }

    void frames(std::vector<std::vector<SDL_Event>> batches) {
        for (auto& batch : batches) fake_screen.frames.push_back(std::move(batch));
    }
};

// Keys as SDL3 gives them.
inline SDL_Event key_down(SDL_Keycode key, bool repeat = false) { return key_event(true, 0, key, repeat); }
inline SDL_Event key_up(SDL_Keycode key) { return key_event(false, 0, key); }
inline std::vector<SDL_Event> press(SDL_Keycode key) { return {key_down(key), key_up(key)}; }
// One frame of keys pressed and let go in turn.
using Frame = std::vector<SDL_Event>;
inline Frame keys(std::initializer_list<SDL_Keycode> pressed) {
    Frame f;
    for (SDL_Keycode k : pressed) {
        f.push_back(key_down(k));
        f.push_back(key_up(k));
    }
    return f;
}
inline SDL_Event pad_down(uint8_t button) { return gamepad_event(SDL_EVENT_GAMEPAD_BUTTON_DOWN, button); }
inline SDL_Event pad_up(uint8_t button) { return gamepad_event(SDL_EVENT_GAMEPAD_BUTTON_UP, button); }
