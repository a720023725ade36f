// Dialog boxes of a Windows program, run by the runtime as dialog views; in
// script mode operated by scripted actions instead of the player.  Dialogs
// are records built from the program's RT_DIALOG templates, never real
// windows.  Window timers live here too: a dialog's own timers fire inside
// its loop, the others through get_message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/mod/host.h"

struct GuestContext;

// What the script steps "press", "slide" and "line" ask of the topmost dialog.
struct DialogAction {
    enum Kind : uint32_t { Press = 0, Slide = 1, Line = 2 };
    uint32_t kind = Press;
    uint32_t control_id = 0;
    // Slide: the position as a signed 32-bit value in the low half; Line: the
    // line index; not read for Press.
    uint64_t value = 0;
};

// One item of a dialog template, as read.
struct DialogItem {
    std::string class_name;  // an atom's name ("Button", ...) or "#" and the atom
    std::string text;        // with its "&" markers; an ordinal as "#" and the number
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0, style = 0;
    bool operator==(const DialogItem&) const = default;
};

struct DialogTemplate {
    std::string title;
    int32_t width = 0, height = 0;
    uint32_t style = 0;
    std::vector<DialogItem> items;
    bool operator==(const DialogTemplate&) const = default;
};

enum class ButtonKind : uint8_t { Push, Check, Radio, Frame };

struct ControlKind {
    enum Class : uint8_t { Button, Words, Picture, Edit, List, Slider, Other };
    Class kind = Other;
    ButtonKind button = ButtonKind::Push;  // Button only
    bool own = false;  // Check and Radio: the runtime ticks it when clicked
    bool operator==(const ControlKind&) const = default;

    bool is(ButtonKind b) const { return kind == Button && button == b; }
};

struct ListBoxLine {
    std::string text;
    uint32_t data = 0;
};

struct DialogControl {
    uint32_t handle = 0;
    uint32_t id = 0, style = 0;
    ControlKind kind;
    std::string text;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    std::vector<ListBoxLine> lines;
    std::optional<uint64_t> selection;
    int32_t minimum = 0, maximum = 100, value = 0;  // a slider's range and position
    bool ticked = false;
    bool disabled = false, hidden = false;
};

struct OpenDialog {
    std::string title;
    std::vector<DialogControl> controls;  // in template order
    std::vector<DialogAction> pending;    // the script's actions, not yet applied
    bool ended = false;
    int32_t result = 0;
    uint32_t handle = 0;
    uint32_t procedure = 0;
};

// A user32 timer: it repeats until killed; identified by (window, id).
struct WindowTimer {
    Clock::duration period{};
    Clock::time_point due{};
    uint32_t window = 0;     // 0 for a timer without a window
    uint32_t id = 0;
    uint32_t procedure = 0;  // 0: WM_TIMER goes to the window's procedure
};

// Runs the dialog of that template modally; its result.
int32_t run_dialog(GuestContext& c, uint32_t template_id, uint32_t procedure, uint32_t parameter);
// Hands the action to the topmost open dialog; false when none is open.
bool push_dialog_action(GuestContext& c, const DialogAction& action);
// Prints the dialog template with that resource id and its controls.
void dump_dialogs(GuestContext& c, uint32_t id);

// For the window functions of user32: controls and dialogs by handle.
bool is_dialog_control(const GuestContext& c, uint32_t handle);
bool is_open_dialog(const GuestContext& c, uint32_t handle);
// A control message to the control with that handle in any open dialog.
uint32_t dialog_control_message(GuestContext& c, uint32_t handle, uint32_t message, uint32_t wparam,
                                uint32_t lparam);
// ShowWindow on a control; false when the handle is no control.
bool show_dialog_control(GuestContext& c, uint32_t handle, uint32_t command);

// The due timers of the main window and of no window become WM_TIMER
// messages, each timer once however late it is.
void queue_due_window_timers(GuestContext& c);
// A WM_TIMER's timer procedure, called with (window, WM_TIMER, id, time).
uint32_t call_timer_procedure(GuestContext& c, uint32_t procedure, uint32_t window, uint32_t id);

// The user32 functions served here.
void DialogBoxParamA(GuestContext& c);
void EndDialog(GuestContext& c);
void GetDlgItem(GuestContext& c);
void GetDlgItemTextA(GuestContext& c);
void SetDlgItemTextA(GuestContext& c);
void SendDlgItemMessageA(GuestContext& c);
void CheckRadioButton(GuestContext& c);
void EnableWindow(GuestContext& c);
void SetTimer(GuestContext& c);
void KillTimer(GuestContext& c);
