#include "host/mod/controller.h"

#include <algorithm>
#include <cmath>

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"
#include "host/dos/dos.h"
#include "host/mod/host.h"
#include "host/mod/services.h"
#include "host/pc/pc.h"
#include "host/video/window.h"

namespace {

constexpr uint32_t WM_MOUSEMOVE = 0x200, WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202;
constexpr uint32_t WM_RBUTTONDOWN = 0x204, WM_RBUTTONUP = 0x205, WM_KEYDOWN = 0x100, WM_KEYUP = 0x101;
constexpr uint32_t LEFT_BUTTON = 1, RIGHT_BUTTON = 2;

uint32_t cursor_lparam(const Host& h) { return (h.cursor_position[1] << 16) | h.cursor_position[0]; }

// A mouse button of the controller changed: the bit, and the message that
// says so with every button the controller holds.
void mouse_button(GuestContext& c, uint32_t bit, bool pressed) {
    Host& h = *c.host;
    if (pressed) h.controller.mouse_buttons |= bit;
    else h.controller.mouse_buttons &= ~bit;
    const uint32_t message = bit == LEFT_BUTTON ? (pressed ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                                : (pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP);
    post_message(c, QueuedMessage{message, h.controller.mouse_buttons, cursor_lparam(h)});
}

// Pixels per second of a stick component: a dead zone of 0.18, then a
// squared ramp to full speed.
float stick_speed(float v, float full_speed) {
    if (std::isnan(v)) return 0;
    const float m = std::clamp((std::fabs(v) - 0.18f) / 0.82f, 0.0f, 1.0f);
    return std::copysign(m * m * full_speed, v);
}

}  // namespace

void gamepad_axis(GuestContext& c, uint8_t axis, float value) {
    Host& h = *c.host;
    ControllerState& pad = h.controller;
    switch (axis) {
    case 0: pad.left_x = value; return;
    case 1: pad.left_y = value; return;
    case 2: pad.right_x = value; return;
    case 3: pad.right_y = value; return;
    case 4:
    case 5: break;
    default: return;
    }
    if (h.machine_tick) {
        // A DOS game reads the triggers at the game port.
        const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        (axis == 4 ? pad.left_trigger : pad.right_trigger) = v;
        return;
    }
    // Hysteresis, so a trigger resting near the threshold doesn't chatter:
    // pressed from 0.5, released below 0.3.
    bool& down = axis == 4 ? pad.left_trigger_down : pad.right_trigger_down;
    bool now = down;
    if (!down && value >= 0.5f) now = true;
    else if (down && value < 0.3f) now = false;
    if (now == down) return;
    down = now;
    // The left trigger is the right mouse button and the right trigger the left.
    mouse_button(c, axis == 4 ? RIGHT_BUTTON : LEFT_BUTTON, now);
}

void gamepad_motion(GuestContext& c) { gamepad_motion_at(c, std::chrono::steady_clock::now()); }

void gamepad_motion_at(GuestContext& c, std::chrono::steady_clock::time_point now) {
    Host& h = *c.host;
    ControllerState& pad = h.controller;
    const double dt = std::clamp(std::chrono::duration<double>(now - pad.last_poll).count(), 0.0, 0.1);
    pad.last_poll = now;
    const float speed[2] = {stick_speed(pad.left_x, 420) + stick_speed(pad.right_x, 90),
                            stick_speed(pad.left_y, 420) + stick_speed(pad.right_y, 90)};
    int64_t whole[2];
    for (int i = 0; i < 2; ++i) {
        float d = pad.motion_remainder[i] + float(dt) * speed[i];
        if (!std::isfinite(d)) d = 0;
        whole[i] = int64_t(std::trunc(d));
        pad.motion_remainder[i] = d - float(whole[i]);
    }
    if (whole[0] == 0 && whole[1] == 0) return;
    h.cursor_position[0] = uint32_t(std::clamp<int64_t>(int64_t(h.cursor_position[0]) + whole[0], 0, 639));
    h.cursor_position[1] = uint32_t(std::clamp<int64_t>(int64_t(h.cursor_position[1]) + whole[1], 0, 479));
    post_message(c, QueuedMessage{WM_MOUSEMOVE, pad.mouse_buttons, cursor_lparam(h)});
}

void gamepad_button(GuestContext& c, uint8_t button, bool pressed) {
    Host& h = *c.host;
    if (button == 4) {  // back: the runtime menu, on release
        if (!pressed) h.menu_requested = true;
        return;
    }
    if (button == 10) {  // right shoulder: the statistics overlay
        if (pressed && h.window) h.window->stats_overlay = !h.window->stats_overlay;
        return;
    }
    if (h.machine_tick && button <= 3) {
        if (pressed) h.controller.port_buttons |= uint8_t(1u << button);
        else h.controller.port_buttons &= uint8_t(~(1u << button));
    }
    if (button == 0 || button == 1) {
        mouse_button(c, button == 0 ? LEFT_BUTTON : RIGHT_BUTTON, pressed);
        if (h.machine_tick) queue_dos_mouse_event(c, dos_mouse_buttons(c));
        return;
    }
    uint32_t vk = 0;
    switch (button) {
    case 6: vk = 27; break;   // start: Escape
    case 11: vk = 38; break;  // d-pad up
    case 12: vk = 40; break;  // down
    case 13: vk = 37; break;  // left
    case 14: vk = 39; break;  // right
    default: return;
    }
    if (!h.machine_tick) {
        post_message(c, QueuedMessage{pressed ? WM_KEYDOWN : WM_KEYUP, vk, 0});
        return;
    }
    if (auto code = vk_to_scancode(vk)) push_scancode(c, *code, pressed);
}
