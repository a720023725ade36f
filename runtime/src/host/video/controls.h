// The runtime-drawn dialog view: a titled list of rows drawn in the game
// window over the last game picture, operated with the keyboard, the mouse
// and a game controller.  Each frame reports what the player did as a list
// of events; whoever built the view applies them and builds it anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sys/sdl3_abi.h"

struct GuestContext;
struct GameWindow;

// The six kinds of row, each with its own data.
struct TextRow {
    bool operator==(const TextRow&) const = default;
};
struct ButtonRow {
    bool operator==(const ButtonRow&) const = default;
};
struct CheckRow {
    bool ticked = false;
    bool operator==(const CheckRow&) const = default;
};
struct ChoiceRow {
    std::vector<std::string> entries;
    std::optional<uint64_t> selected;
    bool operator==(const ChoiceRow&) const = default;
};
struct SliderRow {
    int32_t minimum = 0, maximum = 0, value = 0;
    bool operator==(const SliderRow&) const = default;
};
struct LineRow {
    bool selected = false;
    bool operator==(const LineRow&) const = default;
};
using DialogRowKind = std::variant<TextRow, ButtonRow, CheckRow, ChoiceRow, SliderRow, LineRow>;

struct DialogRow {
    DialogRowKind kind;
    std::string label;
    // A row that is not selectable is drawn grey and never takes the focus
    // or produces events.
    bool selectable = false;
};

struct DialogView {
    std::string title;
    std::vector<DialogRow> rows;  // top to bottom
};

// Logical pixels of the 640x480 screen.
struct DialogLayout {
    float panel_x = 0, panel_y = 0, panel_width = 0, panel_height = 0;
    float title_x = 0, title_y = 0;
    std::string title;
    uint64_t row_count = 0;
    float row_height = 0;
};

// A box of a row of buttons or entries.
struct ButtonBox {
    float x = 0, width = 0;
};

// What one dialog's view keeps from one frame to the next.
struct DialogFocus {
    uint64_t focus = 0;  // the row with the focus, once set
    bool focus_set = false;
    bool pressed = false;  // the left button went down on a selectable row
    uint64_t pressed_row = 0;
    std::vector<SDL_Keycode> held_keys;  // went down while the view was shown
    uint64_t held_mouse_buttons = 0;       // bit n: SDL mouse button n
    uint64_t held_controller_buttons = 0;  // bit n: SDL gamepad button n
    // Events the view did not consume that belong to the game: releases of
    // what went down before the view was shown, a controller going away.
    std::vector<SDL_Event> deferred_events;
};

// What the player did in one frame.  Fields a kind does not name are not
// read.
struct DialogEvent {
    enum Kind : uint32_t { Activate = 0, Adjust = 1, Pick = 2, Set = 3, Cancel = 4 };
    uint32_t kind = Activate;
    int32_t value = 0;   // the step of Adjust (-1 or +1); the slider value of Set
    uint64_t row = 0;    // Activate, Adjust, Pick, Set
    uint64_t entry = 0;  // Pick
    bool operator==(const DialogEvent&) const = default;
};

// The row's width in characters.
uint32_t row_width_chars(const DialogRow& row);
DialogLayout layout_dialog_view(const DialogView& view);
// (characters + 2) x 8 pixels each.
std::vector<float> button_widths(const std::vector<std::string>& texts);
// Boxes side by side, the last ending 10 pixels inside the panel's right edge.
std::vector<ButtonBox> layout_dialog_buttons(const DialogLayout& layout, const std::vector<std::string>& texts);
// Same rows: label, kind, the kind's data and the selectable flag.
bool dialog_rows_equal(const std::vector<DialogRow>& a, const std::vector<DialogRow>& b);
// The text for SDL (texts never hold a NUL character).
std::string control_text_cstring(std::string_view text);

// One picture of the view with that row focused.
void draw_list_panel(GameWindow& window, const DialogView& view, const DialogLayout& layout, uint64_t focus);
// One frame of the interactive view: draws it, shows it and returns the
// player's events in the order they arose; none without a window.
std::vector<DialogEvent> poll_dialog_view(GuestContext& c, const DialogView& view, DialogFocus& focus);
// Script mode: the view drawn once and saved as "{out}/{name}.png".
void snapshot_dialog_view(GuestContext& c, const DialogView& view, std::string_view name);
// While a script drives the dialog, the window shows its view as the
// snapshot drew it: a read of the window (the step "window") draws it
// again.  Forgotten when the dialog closes.
void keep_dialog_view_shown(GuestContext& c, const DialogView& view);
void forget_shown_view(GuestContext& c);

// Around a shown dialog: the system pointer and absolute mouse while it is
// up; afterwards the releases it deferred reach the game.
void begin_dialog_input(GuestContext& c, DialogFocus& focus);
void end_dialog_input(GuestContext& c, DialogFocus& focus);
