// The main window and its message queue: a Windows program gets one window,
// the game window, opened by its first CreateWindowExA.  Every message in
// the queue belongs to it; get_message is the program's pump.
#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/ddraw/ddraw.h"
#include "host/dialog_box/dialog_box.h"
#include "host/mod/controller.h"
#include "host/mod/guest_calls.h"
#include "host/mod/guest_strings.h"
#include "host/mod/services.h"
#include "host/script/script.h"
#include "host/timers/timers.h"
#include "host/user32/functions.h"
#include "host/user32/user32.h"
#include "host/user32/win32.h"
#include "host/video/present.h"
#include "host/video/window.h"

namespace {
// Seven 32-bit fields: the last one get_message writes is the cursor's y at offset 24, and 24 + 4
// = 28.
constexpr uint32_t MSG_SIZE = 28;

// Runs guest code, so a handler that gets here saves its stack pointer first. window_proc must not
// be zero: callers test it or go through send_if_procedure.
uint32_t call_window_procedure(GuestContext& c, uint32_t message, uint32_t wparam, uint32_t lparam) {
    const Host& h = *c.host;
    return call_guest(c, h.window_proc, {h.main_window, message, wparam, lparam});
}

// Sent only while the program has registered a window procedure.
void send_if_procedure(GuestContext& c, uint32_t message, uint32_t wparam, uint32_t lparam) {
    if (c.host->window_proc != 0) call_window_procedure(c, message, wparam, lparam);
}

// main_window is 0 until the first CreateWindowExA; without the first test a null handle would
// then pass for the game window.
bool is_main_window(const Host& h, uint32_t window) { return h.main_window != 0 && window == h.main_window; }

void write_rect(GuestContext& c, uint32_t address, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    store_u32(c, address, left);
    store_u32(c, address + 4, top);
    store_u32(c, address + 8, right);
    store_u32(c, address + 12, bottom);
}

// The releases that reopen the runtime menu while it shows over a picture.
bool reopens_menu(const QueuedMessage& m) {
    // Virtual key codes of Enter (13), Escape (27) and the space bar (32).
    return (m.message == WM_KEYUP && (m.wparam == 13 || m.wparam == 27 || m.wparam == 32)) ||
           m.message == WM_LBUTTONUP;
}
}  // namespace

// A clock start that lies ahead of now gives 0 instead of a huge number; the cast keeps the low 32
// bits.
uint32_t message_time(const GuestContext& c) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(timer_now() - c.host->clock_start);
    return static_cast<uint32_t>(std::max<int64_t>(elapsed.count(), 0));
}

bool get_message(GuestContext& c, uint32_t msg, uint32_t remove) {
    Host& h = *c.host;
    // The queue is read only after these steps, so a message they post can go out in this same
    // pass.
    run_script_steps(c);
    present_frame(c);
    gamepad_motion(c);
    mix_audio(c);
    queue_due_window_timers(c);

    // Taken before show_game_menu can run and used again at the removal below, so both decisions
    // of a pass rest on the same state.
    const bool menu_over_picture = h.window_menu != 0 && h.ddraw->gdi_frame != nullptr;
    // An earlier pass set menu_pending when it handed out the release, so the program has received
    // that message before the menu returns.
    if (menu_over_picture && h.menu_pending) {
        h.menu_pending = false;
        show_game_menu(c);
    }
    // The request is cleared even when the window has no menu; it isn't kept for a later pass.
    if (std::exchange(h.menu_requested, false) && h.window_menu != 0) show_game_menu(c);

    if (h.message_queue.empty()) return false;
    // A copy, because pop_front destroys the front element.
    const QueuedMessage m = h.message_queue.front();
    // A look without removal leaves menu_pending alone, so one release counts once, when it leaves
    // the queue.
    if (remove & 1) {
        h.message_queue.pop_front();
        if (menu_over_picture && reopens_menu(m)) h.menu_pending = true;
    }
    guest_memset(c, msg, MSG_SIZE, 0);
    store_u32(c, msg, h.main_window);
    store_u32(c, msg + 4, m.message);
    store_u32(c, msg + 8, m.wparam);
    store_u32(c, msg + 12, m.lparam);
    // Time and cursor position are taken at delivery, not at posting: a message first peeked at
    // and later removed can carry different values each time.
    store_u32(c, msg + 16, message_time(c));
    store_u32(c, msg + 20, h.cursor_position[0]);
    store_u32(c, msg + 24, h.cursor_position[1]);
    return true;
}

// RegisterClassA(WNDCLASSA*)
void RegisterClassA(GuestContext& c) {
    // Offset 4 of WNDCLASSA is the window procedure. One is kept for the whole program, so a later
    // registration replaces it.
    c.host->window_proc = load_u32(c, stack_arg(c, 1) + 4);
    hle_return(c, 1, 1);
}

// CreateWindowExA(ex style, class, title, style, x, y, width, height,
// parent, menu, instance, parameter)
void CreateWindowExA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    Host& h = *c.host;
    const uint32_t menu = stack_arg(c, 10);
    // Each call answers with a handle, but only the first one sets main_window, opens the host
    // window and sends WM_CREATE.
    const uint32_t window = h.new_handle();
    if (h.main_window == 0) {
        // Stored before WM_CREATE goes out, since call_window_procedure passes main_window as the
        // window argument.
        h.main_window = window;
        h.window_menu = menu;
        h.window = video_open(h.game_name, h.icon);
        // The WM_CREATE handler reads zeros here, not the position, size or title given to this
        // call.
        guest_memset(c, CREATESTRUCT_ADDRESS, 64, 0);
        send_if_procedure(c, WM_CREATE, 0, CREATESTRUCT_ADDRESS);
    }
    hle_return_after_calls(c, entry_esp, window, 12);
}

// ShowWindow(window, show command)
void ShowWindow(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const uint32_t window = stack_arg(c, 1), command = stack_arg(c, 2);
    Host& h = *c.host;
    // A dialog's control gets the first try. For the game window the activation messages go out
    // once, on the first call, whatever the command.
    if (!show_dialog_control(c, window, command) && is_main_window(h, window) && !h.win32->window_shown) {
        // Set before the messages, so that a ShowWindow made by the window procedure while it
        // handles them doesn't start the sequence again.
        h.win32->window_shown = true;
        send_if_procedure(c, WM_SHOWWINDOW, 1, 0);
        send_if_procedure(c, WM_ACTIVATEAPP, 1, 0);
        send_if_procedure(c, WM_ACTIVATE, 1, 0);
        send_if_procedure(c, WM_SETFOCUS, 0, 0);
    }
    hle_return_after_calls(c, entry_esp, 0, 2);
}

// The paint message goes through the queue, so the window procedure isn't called before this
// returns; it paints when the program dispatches the message.
void UpdateWindow(GuestContext& c) {
    post_message(c, {WM_PAINT, 0, 0});
    hle_return(c, 1, 1);
}

// main_window and window_proc keep their values, so a WM_QUIT posted by the WM_DESTROY handler can
// still be fetched. Any other handle sends nothing and returns 0.
void DestroyWindow(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const bool main = is_main_window(*c.host, stack_arg(c, 1));
    if (main) {
        send_if_procedure(c, WM_DESTROY, 0, 0);
        send_if_procedure(c, WM_NCDESTROY, 0, 0);
    }
    hle_return_after_calls(c, entry_esp, main ? 1 : 0, 1);
}

// GetMessageA(MSG*, window, first, last): waits until a message comes.
void GetMessageA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const uint32_t msg = stack_arg(c, 1);
    while (!get_message(c, msg, 1)) idle_sleep(c, std::chrono::milliseconds(1));
    // The answer comes from the MSG just written: 0 for WM_QUIT ends the usual message loop.
    hle_return_after_calls(c, entry_esp, load_u32(c, msg + 4) == WM_QUIT ? 0 : 1, 4);
}

// PeekMessageA(MSG*, window, first, last, remove)
void PeekMessageA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    // Only PM_REMOVE, bit 0, is passed on; PM_NOYIELD and the other bits are dropped.
    const bool delivered = get_message(c, stack_arg(c, 1), stack_arg(c, 5) & 1);
    hle_return_after_calls(c, entry_esp, delivered ? 1 : 0, 5);
}

// The exit code travels as wParam, and GetMessageA returns 0 once it delivers this message.
void PostQuitMessage(GuestContext& c) {
    post_message(c, {WM_QUIT, stack_arg(c, 1), 0});
    hle_return(c, 0, 1);
}

// SendMessageA(window, message, wParam, lParam)
void SendMessageA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const uint32_t window = stack_arg(c, 1), message = stack_arg(c, 2);
    const uint32_t wparam = stack_arg(c, 3), lparam = stack_arg(c, 4);
    uint32_t result = 0;
    const Host& h = *c.host;
    // Dialog controls come first, then open dialogs, which answer 0, then the game window. A
    // handle that is none of these also gets 0.
    if (is_dialog_control(c, window)) result = dialog_control_message(c, window, message, wparam, lparam);
    else if (is_open_dialog(c, window)) result = 0;
    else if (is_main_window(h, window) && h.window_proc != 0)
        result = call_window_procedure(c, message, wparam, lparam);
    hle_return_after_calls(c, entry_esp, result, 4);
}

// DispatchMessageA(MSG*)
void DispatchMessageA(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const uint32_t msg = stack_arg(c, 1);
    const uint32_t message = load_u32(c, msg + 4), wparam = load_u32(c, msg + 8), lparam = load_u32(c, msg + 12);
    uint32_t result = 0;
    // A WM_TIMER with a nonzero lParam carries the address of a timer procedure, which is called
    // in place of the window procedure; wParam is the timer's id.
    if (message == WM_TIMER && lparam != 0) result = call_timer_procedure(c, lparam, c.host->main_window, wparam);
    else if (c.host->window_proc != 0) result = call_window_procedure(c, message, wparam, lparam);
    hle_return_after_calls(c, entry_esp, result, 1);
}

// Returns after a millisecond whether or not a message came. The pump itself runs in get_message,
// so the program must still fetch messages.
void WaitMessage(GuestContext& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hle_return(c, 1, 0);
}

// GetActiveWindow and GetForegroundWindow
void GetActiveWindow(GuestContext& c) { hle_return(c, c.host->main_window, 0); }

// Focus never moves: the game window is reported as the previous holder for any argument.
void SetFocus(GuestContext& c) { hle_return(c, c.host->main_window, 1); }

// GetWindowRect(window, RECT*) and GetClipCursor(RECT*) through their own
// argument counts.
void GetWindowRect(GuestContext& c) {
    // The window covers the whole 640 by 480 screen. Right and bottom are exclusive, so the last
    // pixel is (639, 479), the limit SetCursorPos clamps to.
    write_rect(c, stack_arg(c, 2), 0, 0, 640, 480);
    hle_return(c, 1, 2);
}

void GetClipCursor(GuestContext& c) {
    write_rect(c, stack_arg(c, 1), 0, 0, 640, 480);
    hle_return(c, 1, 1);
}

void GetCursorPos(GuestContext& c) {
    const Host& h = *c.host;
    store_u32(c, stack_arg(c, 1), h.cursor_position[0]);
    store_u32(c, stack_arg(c, 1) + 4, h.cursor_position[1]);
    hle_return(c, 1, 1);
}

// SetCursorPos(x, y): signed values, kept on the screen.
void SetCursorPos(GuestContext& c) {
    // The sign matters to the clamp: -5 read as unsigned would be 4294967291 and land on 639
    // instead of 0.
    const auto x = static_cast<int32_t>(stack_arg(c, 1)), y = static_cast<int32_t>(stack_arg(c, 2));
    set_cursor_position(c, static_cast<uint32_t>(std::clamp(x, 0, 639)), static_cast<uint32_t>(std::clamp(y, 0, 479)));
    hle_return(c, 1, 2);
}

// Index 0 is the screen width and 1 its height.
void GetSystemMetrics(GuestContext& c) {
    const uint32_t index = stack_arg(c, 1);
    hle_return(c, index == 0 ? 640 : index == 1 ? 480 : 0, 1);
}

// SetRect(RECT*, left, top, right, bottom)
void SetRect(GuestContext& c) {
    write_rect(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3), stack_arg(c, 4), stack_arg(c, 5));
    hle_return(c, 1, 5);
}

// The low word of the result is the scan code, and bit 16 says that Shift is held. 0xFFFFFFFF
// means the character is in none of the rows.
uint32_t oem_key_scan(uint32_t character) {
    struct KeyRow {
        std::string_view keys;
        uint32_t first_code;
    };
    // Scan codes rise by one along a keyboard row, so a row needs only its first code. 'd' is at
    // index 2 of the third row: 30 + 2 = 32. 'Q' becomes 'q' with Shift: 16 + 0x10000 = 0x10010.
    static constexpr KeyRow rows[] = {
        {"1234567890-=", 2}, {"qwertyuiop[]", 16}, {"asdfghjkl;'`", 30}, {"\\zxcvbnm,./", 43}};
    char ch = static_cast<char>(character & 0xFF);
    if (ch == ' ') return 57;
    uint32_t shift = 0;
    if (ch >= 'A' && ch <= 'Z') {
        ch = static_cast<char>(ch + 32);
        shift = 0x10000;
    }
    for (const KeyRow& row : rows) {
        std::size_t at = row.keys.find(ch);
        if (at != std::string_view::npos) return (row.first_code + static_cast<uint32_t>(at)) | shift;
    }
    return 0xFFFFFFFFu;
}

void OemKeyScan(GuestContext& c) { hle_return(c, oem_key_scan(stack_arg(c, 1)), 1); }

// MessageBoxA(window, text, caption, type): printed, never shown.
void MessageBoxA(GuestContext& c) {
    fmt::print("message box: {}: {}\n", read_guest_latin1(c, stack_arg(c, 3)), read_guest_latin1(c, stack_arg(c, 2)));
    // 1 is IDOK, so the program goes on as if OK had been pressed.
    hle_return(c, 1, 4);
}
