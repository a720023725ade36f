// Steps that act as a player would: mouse, keyboard, window commands and the
// game controller.  They feed the same paths as the window's events.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"
#include "host/dos/dos.h"
#include "host/mod/controller.h"
#include "host/mod/services.h"
#include "host/pc/pc.h"
#include "host/script/steps.h"
#include "host/video/window.h"

namespace {

constexpr uint32_t WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_CHAR = 0x102, WM_COMMAND = 0x111;
constexpr uint32_t WM_MOUSEMOVE = 0x200, WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202;
constexpr uint32_t MK_LBUTTON = 1;

void post(GuestContext& c, uint32_t message, uint32_t wparam, uint32_t lparam = 0) {
    post_message(c, QueuedMessage{message, wparam, lparam});
}

// Moves the cursor to the step's X,Y unclamped and tells the game; gives the
// message's lParam.
uint32_t move_cursor(const ScriptStep& step) {
    const StepArguments args(step.text, step.arguments);
    const auto x = static_cast<uint32_t>(args.decimal(0, 32, 0));
    const auto y = static_cast<uint32_t>(args.decimal(1, 32, 0));
    Host& h = *step.c.host;
    h.cursor_position[0] = x;
    h.cursor_position[1] = y;
    if (h.machine_tick) {
        // The cursor cannot pass the screen's edge, so a move onto it also
        // pushes the DOS mouse's relative motion that way.
        // Motion no handler takes piles up, so it stops at the ends of its range.
        auto push = [](int32_t motion, uint32_t v, uint32_t last) {
            const int64_t step = v == 0 ? -1000 : v > last ? 1000 : 0;
            return static_cast<int32_t>(std::clamp<int64_t>(motion + step, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
        };
        int32_t* motion = h.dos->mouse.pending_motion;
        motion[0] = push(motion[0], x, 638);
        motion[1] = push(motion[1], y, 478);
    }
    const uint32_t lparam = y << 16 | x;
    post(step.c, WM_MOUSEMOVE, 0, lparam);
    return lparam;
}

std::string cursor_text(const Host& h) { return fmt::format("({}, {})", h.cursor_position[0], h.cursor_position[1]); }

}  // namespace

void step_move(const ScriptStep& step) { move_cursor(step); }

void step_click(const ScriptStep& step) {
    const uint32_t lparam = move_cursor(step);
    post(step.c, WM_LBUTTONDOWN, MK_LBUTTON, lparam);
    post(step.c, WM_LBUTTONUP, 0, lparam);
    if (step.c.host->machine_tick) {
        queue_dos_mouse_event(step.c, 1);
        queue_dos_mouse_event(step.c, 0);
    }
}

void step_key(const ScriptStep& step) {
    const auto code = static_cast<uint32_t>(StepArguments(step.text, step.arguments).decimal(0, 32, 0));
    if (step.c.host->machine_tick) {
        if (auto scancode = vk_to_scancode(code)) {
            push_scancode(step.c, *scancode, true);
            push_scancode(step.c, *scancode, false);
        }
        return;
    }
    post(step.c, WM_KEYDOWN, code);
    if (code == 8 || code == 9 || code == 13 || code == 27) post(step.c, WM_CHAR, code);
    post(step.c, WM_KEYUP, code);
}

void step_type(const ScriptStep& step) {
    for (char ch : step.arguments) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) continue;  // every byte of a character outside ASCII
        const uint32_t key = c >= 'a' && c <= 'z' ? c - 32u : c;
        post(step.c, WM_KEYDOWN, key);
        post(step.c, WM_CHAR, c);
        post(step.c, WM_KEYUP, key);
    }
}

void step_command(const ScriptStep& step) {
    const auto id = static_cast<uint32_t>(StepArguments(step.text, step.arguments).hex(0, 32, 0));
    post(step.c, WM_COMMAND, id);
}

void step_alt(const ScriptStep& step) { step.c.host->menu_requested = true; }

void step_stick(const ScriptStep& step) {
    const StepArguments args(step.text, step.arguments);
    const double x = args.real(0, 0), y = args.real(1, 0);
    gamepad_axis(step.c, 0, static_cast<float>(x));
    gamepad_axis(step.c, 1, static_cast<float>(y));
}

void step_hold(const ScriptStep& step) {
    const StepArguments args(step.text, step.arguments);
    const auto button = static_cast<uint8_t>(args.decimal(0, 8, 0));
    gamepad_button(step.c, button, args.value(1) != "0");
}

void step_trigger(const ScriptStep& step) {
    const uint8_t axis = step.arguments == "lt" ? 4 : 5;
    if (!step.arguments.empty() && step.arguments != "lt" && step.arguments != "rt")
        fmt::print("script step {}: \"{}\" isn't lt or rt, so rt is used\n", printable(step.text),
                   printable(step.arguments));
    fmt::print("trigger {} at {}\n", printable(step.arguments), cursor_text(*step.c.host));
    gamepad_axis(step.c, axis, 1.0f);
    gamepad_axis(step.c, axis, 0.0f);
}

void step_pad(const ScriptStep& step) {
    const uint8_t button = step.arguments == "start" ? 6 : step.arguments == "east" ? 1 : 0;
    if (!step.arguments.empty() && button == 0 && step.arguments != "south")
        fmt::print("script step {}: \"{}\" isn't start, east or south, so south is used\n", printable(step.text),
                   printable(step.arguments));
    fmt::print("pad {} at {}\n", printable(step.arguments), cursor_text(*step.c.host));
    gamepad_button(step.c, button, true);
    gamepad_button(step.c, button, false);
}

void step_stats(const ScriptStep& step) {
    if (GameWindow* window = step.c.host->window.get()) window->stats_overlay = !window->stats_overlay;
}
