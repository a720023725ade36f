// Every SDL event of the game window, fed to whoever consumes it whatever
// kind of program runs: the DOS keyboard and mouse, DirectInput's key state,
// the guest's window messages, and the runtime's own switches (statistics
// overlay, fullscreen, the runtime menu, the game controller).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"
#include "host/dos/dos.h"
#include "host/mod/controller.h"
#include "host/mod/services.h"
#include "host/pc/pc.h"
#include "host/script/script.h"
#include "host/video/window.h"
#include "sys/process.h"

namespace {

constexpr uint32_t WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_CHAR = 0x102, WM_MOUSEMOVE = 0x200;
constexpr uint32_t WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202, WM_RBUTTONDOWN = 0x204, WM_RBUTTONUP = 0x205;

uint32_t cursor_lparam(const Host& h) { return h.cursor_position[0] + h.cursor_position[1] * 65536u; }

// SDL keycodes to Windows virtual keys; none for punctuation, the keypad and
// the like, which then make no window message.
std::optional<uint32_t> virtual_key(SDL_Keycode key) {
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    if (key >= '0' && key <= '9') return key;
    switch (key) {
    case 8:
    case 9:
    case 13:
    case 27:
    case 32: return key;
    case 127: return 0x2E;
    case 0x40000049: return 0x2D;  // Insert
    case 0x4000004A: return 0x24;  // Home
    case 0x4000004B: return 0x21;  // Page Up
    case 0x4000004D: return 0x23;  // End
    case 0x4000004E: return 0x22;  // Page Down
    case 0x4000004F: return 0x27;  // Right
    case 0x40000050: return 0x25;  // Left
    case 0x40000051: return 0x28;  // Down
    case 0x40000052: return 0x26;  // Up
    case 0x400000E0:
    case 0x400000E4: return 0x11;  // Ctrl
    case 0x400000E1:
    case 0x400000E5: return 0x10;  // Shift
    case 0x400000E2:
    case 0x400000E6: return 0x12;  // Alt
    default: break;
    }
    if ((key & SDLK_SCANCODE_MASK) && (key & 0xFF) >= 58 && (key & 0xFF) <= 69) return (key & 0xFF) + 54;  // F1..F12
    return std::nullopt;
}

void handle_key(GuestContext& c, const SDL_KeyboardEvent& key) {
    Host& h = *c.host;
    const bool down = key.type == SDL_EVENT_KEY_DOWN;
    // Alt pressed and released with nothing between asks for the runtime menu.
    if (key.key == SDLK_LALT || key.key == SDLK_RALT) {
        if (down && !key.repeat) h.alt_armed = true;
        if (!down) {
            if (h.alt_armed) h.menu_requested = true;
            h.alt_armed = false;
        }
    } else if (down) {
        h.alt_armed = false;
    }
    // F10 and F11 belong to the runtime; the game never sees them.
    if (key.key == SDLK_F10 || key.key == SDLK_F11) {
        GameWindow* w = h.window.get();
        if (down && w != nullptr) {
            if (key.key == SDLK_F10) {
                w->stats_overlay = !w->stats_overlay;
            } else {
                // A request: the flag follows when SDL confirms it.
                w->sdl.SDL_SetWindowFullscreen(w->sdl_window, !w->is_fullscreen);
            }
        }
        return;
    }
    if (auto code = sdl_to_scancode(key.scancode)) {
        if (down) press_key(*h.dinput, *code);
        else release_key(*h.dinput, *code);
        if (h.machine_tick && !key.repeat) push_scancode(c, *code, down);
    }
    auto vk = virtual_key(key.key);
    if (!vk) return;
    post_message(c, QueuedMessage{down ? WM_KEYDOWN : WM_KEYUP, *vk, 0});
    const bool character = (key.key >= 32 && key.key <= 126) || key.key == 8 || key.key == 9 || key.key == 13 ||
                           key.key == 27;
    if (down && character) post_message(c, QueuedMessage{WM_CHAR, key.key, 0});
}

// Whole pixels of a float, saturating at the 32-bit range; NaN counts 0.
int64_t whole_steps(float v) {
    if (std::isnan(v)) return 0;
    double t = std::trunc(double(v));
    if (t > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (t < double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int64_t(t);
}

uint32_t clamp_absolute(float v, uint32_t last) {
    if (v > float(last)) return last;
    if (v >= 0) return uint32_t(v);
    return 0;  // below 0 or NaN
}

int32_t saturating_add(int32_t a, int64_t b) {
    int64_t sum = int64_t(a) + b;
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void handle_motion(GuestContext& c, const SDL_MouseMotionEvent& motion) {
    Host& h = *c.host;
    GameWindow& w = *h.window;
    uint32_t x, y;
    if (w.relative_mouse) {
        // A non-number in the motion would stall the remainder for good.
        w.motion_remainder[0] += std::isfinite(motion.xrel) ? motion.xrel : 0.0f;
        w.motion_remainder[1] += std::isfinite(motion.yrel) ? motion.yrel : 0.0f;
        const int64_t steps[2] = {whole_steps(w.motion_remainder[0]), whole_steps(w.motion_remainder[1])};
        w.motion_remainder[0] -= float(steps[0]);
        w.motion_remainder[1] -= float(steps[1]);
        const int64_t wanted[2] = {int64_t(h.cursor_position[0]) + steps[0], int64_t(h.cursor_position[1]) + steps[1]};
        x = uint32_t(std::clamp<int64_t>(wanted[0], 0, 639));
        y = uint32_t(std::clamp<int64_t>(wanted[1], 0, 479));
        const int64_t overflow[2] = {wanted[0] - int64_t(x), wanted[1] - int64_t(y)};
        // A game that reads mouse motion keeps turning at the screen's edge.
        if (w.mouse_captured && (overflow[0] != 0 || overflow[1] != 0)) {
            DosMouse& mouse = h.dos->mouse;
            mouse.pending_motion[0] = saturating_add(mouse.pending_motion[0], overflow[0]);
            mouse.pending_motion[1] = saturating_add(mouse.pending_motion[1], overflow[1]);
        }
    } else {
        x = clamp_absolute(motion.x, 639);
        y = clamp_absolute(motion.y, 479);
    }
    h.cursor_position[0] = x;
    h.cursor_position[1] = y;
    post_message(c, QueuedMessage{WM_MOUSEMOVE, 0, cursor_lparam(h)});
}

void handle_button(GuestContext& c, const SDL_MouseButtonEvent& button) {
    Host& h = *c.host;
    GameWindow& w = *h.window;
    const bool down = button.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    if (down) h.alt_armed = false;
    const uint32_t bit = button.button < 32 ? 1u << button.button : 0;
    if (down) {
        w.mouse_buttons |= bit;
    } else {
        w.mouse_buttons &= ~bit;
        if (w.mouse_buttons == 0 && w.relative_mouse && !w.mouse_captured) {
            // The drag is over: the system pointer comes back where the
            // game's cursor is, in the middle of its logical pixel.
            w.relative_mouse = false;
            w.sdl.SDL_SetWindowRelativeMouseMode(w.sdl_window, false);
            auto [wx, wy] = logical_to_window(w, float(h.cursor_position[0]) + 0.5f,
                                              float(h.cursor_position[1]) + 0.5f);
            w.sdl.SDL_WarpMouseInWindow(w.sdl_window, wx, wy);
        }
    }
    if (h.machine_tick) queue_dos_mouse_event(c, dos_mouse_buttons(c));
    uint32_t message = 0, wparam = 0;
    if (button.button == SDL_BUTTON_LEFT) {
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        wparam = down ? 1 : 0;
    } else if (button.button == SDL_BUTTON_RIGHT) {
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        wparam = down ? 2 : 0;
    } else {
        return;
    }
    post_message(c, QueuedMessage{message, wparam, cursor_lparam(h)});
}

[[noreturn]] void window_closed(GuestContext& c) {
    const ScriptRunner& script = *c.host->script;
    if (!script.steps.empty())
        process_exit(EXIT_WINDOW_CLOSED_BEFORE_SCRIPT_END,
                     fmt::format("the game window was closed with {} script steps still to run\n", script.steps.size()));
    process_exit(0);
}

}  // namespace

void handle_window_event(GuestContext& c, const SDL_Event& event) {
    Host& h = *c.host;
    switch (event.type) {
    case SDL_EVENT_QUIT: window_closed(c);
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: handle_key(c, event.key); break;
    case SDL_EVENT_MOUSE_MOTION: handle_motion(c, event.motion); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: handle_button(c, event.button); break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: gamepad_axis(c, event.gaxis.axis, float(event.gaxis.value) / 32767.0f); break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        gamepad_button(c, event.gbutton.button, event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN);
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        if (h.window) h.window->sdl.SDL_OpenGamepad(event.gdevice.which);
        break;
    // Fullscreen is what the window system confirms, whoever asked for it.
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
        if (h.window) {
            h.window->is_fullscreen = event.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
            redraw_game_picture_next(*h.window);
        }
        break;
    // What the window showed is gone or the wrong size; a game whose picture
    // stands still (a paused 3D scene) shows nothing new by itself.
    case SDL_EVENT_WINDOW_EXPOSED:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        if (h.window) redraw_game_picture_next(*h.window);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        h.controller.left_x = h.controller.left_y = h.controller.right_x = h.controller.right_y = 0;
        break;
    default: break;
    }
}

void set_cursor_position(GuestContext& c, uint32_t x, uint32_t y) {
    Host& h = *c.host;
    h.cursor_position[0] = std::min<uint32_t>(x, 639);
    h.cursor_position[1] = std::min<uint32_t>(y, 479);
    GameWindow* w = h.window.get();
    if (w != nullptr && w->mouse_buttons != 0 && !w->relative_mouse) {
        w->relative_mouse = true;
        w->motion_remainder[0] = w->motion_remainder[1] = 0;
        w->sdl.SDL_SetWindowRelativeMouseMode(w->sdl_window, true);
    }
}

void capture_mouse(GuestContext& c) {
    GameWindow* w = c.host->window.get();
    if (w == nullptr || w->mouse_captured) return;
    w->relative_mouse = w->mouse_captured = true;
    w->motion_remainder[0] = w->motion_remainder[1] = 0;
    w->sdl.SDL_SetWindowRelativeMouseMode(w->sdl_window, true);
}

uint32_t dos_mouse_buttons(GuestContext& c) {
    const Host& h = *c.host;
    const uint32_t b = h.window ? h.window->mouse_buttons : 0;
    return (b & 4) | ((b >> 2) & 2) | ((b >> 1) & 1) | (h.controller.mouse_buttons & 3);
}
