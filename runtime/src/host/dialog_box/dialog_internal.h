// Inside the dialog boxes: templates, controls and their operations, the
// view a dialog is shown as, and the timers of a dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/dialog_box/dialog_box.h"

struct GuestContext;

inline constexpr uint32_t WS_DISABLED = 0x08000000u, WS_VISIBLE = 0x10000000u, WS_GROUP = 0x00020000u;

// A template's bytes as they lie at `address` in guest memory.
DialogTemplate parse_dialog_template_bytes(std::span<const uint8_t> bytes, uint32_t address);
// The RT_DIALOG resource with that id; none when it isn't there.
std::optional<DialogTemplate> parse_dialog_template(const GuestContext& c, uint32_t id);
ControlKind classify_control(const DialogItem& item);
// The kind's debug form: "Button(Check { own: true })", "Slider", ...
std::string control_kind_name(const ControlKind& kind);
// A new control for the item, with a new guest handle.
DialogControl make_control(GuestContext& c, const DialogItem& item);

// Puts the dialog of the template on the dialog stack: a new handle for it,
// then one for each control in template order; gives the dialog's handle.
uint32_t open_dialog(GuestContext& c, const DialogTemplate& t, uint32_t procedure);
// The open dialog with that handle; null when it is closed.  Pointers into
// the stack don't survive a guest call: callers look up again afterwards.
OpenDialog* find_dialog(GuestContext& c, uint32_t handle);

std::string strip_ampersands(std::string_view text);
// Each TAB becomes spaces up to the next multiple of 8 characters.
std::string expand_tabs(std::string_view text);
// The text in its debug form: in double quotes, a backslash before a double
// quote or a backslash, \t, \r, \n, and \u{hex} for other control characters.
std::string debug_quoted(std::string_view text);

// Calls the dialog's procedure while it is open and not ended.
void call_dialog_procedure(GuestContext& c, uint32_t dialog, uint32_t message, uint32_t wparam, uint32_t lparam);
// Operates control `index` of the dialog as a click does.
void click_control(GuestContext& c, uint32_t dialog, std::size_t index);
// Ticks the radio button at `index` and unticks the others of its group.
void check_radio_in_group(std::vector<DialogControl>& controls, std::size_t index);
// Moves the choice of a row of radio buttons by `step`.
void step_radio(GuestContext& c, uint32_t dialog, std::span<const std::size_t> indices, int step, bool wrap);

// Window timers of a dialog.
uint32_t set_timer(GuestContext& c, uint32_t window, uint32_t id, uint32_t milliseconds, uint32_t procedure);
void deliver_dialog_timers(GuestContext& c, uint32_t dialog);
void remove_window_timers(GuestContext& c, uint32_t window);
