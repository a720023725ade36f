// The controls of open dialogs: what a click does, radio groups, the
// control messages and the user32 dialog-item functions, and the template
// dump of the script step "dialog".
#include <algorithm>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dialog_box/dialog_internal.h"
#include "host/mod/guest_calls.h"
#include "host/mod/guest_strings.h"
#include "host/user32/win32.h"

namespace {
constexpr uint32_t WM_SETTEXT = 0x0C, WM_SETFONT = 0x30, WM_COMMAND = 0x111;
constexpr uint32_t BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_GETSTATE = 0xF2, BM_SETSTATE = 0xF3,
                   BM_SETSTYLE = 0xF4;
constexpr uint32_t LB_ADDSTRING = 0x180, LB_INSERTSTRING = 0x181, LB_DELETESTRING = 0x182,
                   LB_RESETCONTENT = 0x184, LB_SETCURSEL = 0x186, LB_GETCURSEL = 0x188, LB_GETTEXT = 0x189,
                   LB_GETTEXTLEN = 0x18A, LB_GETCOUNT = 0x18B, LB_SETTABSTOPS = 0x192, LB_GETITEMDATA = 0x199,
                   LB_SETITEMDATA = 0x19A;
constexpr uint32_t TBM_GETPOS = 0x400, TBM_GETRANGEMIN = 0x401, TBM_GETRANGEMAX = 0x402, TBM_SETPOS = 0x405,
                   TBM_SETRANGE = 0x406, TBM_SETRANGEMIN = 0x407, TBM_SETRANGEMAX = 0x408;
// The list messages' failure result, -1 as the guest sees it. LB_INSERTSTRING also takes this
// value as an index, where it means "at the end".
constexpr uint32_t LB_ERR = 0xFFFFFFFFu;

std::vector<OpenDialog>& stack_of(GuestContext& c) { return c.host->win32->dialog_stack; }

// Where a control lies: its dialog's handle and its index there.
struct ControlPlace {
    // A handle and an index rather than a pointer, so control_at can look the dialog up anew and
    // check the index again.
    uint32_t dialog = 0;
    std::size_t index = 0;
};

// Searches the dialogs from the bottom of the stack up, so a control is found even when its dialog
// is not the topmost one.
std::optional<ControlPlace> find_control(const GuestContext& c, uint32_t handle) {
    for (const OpenDialog& d : c.host->win32->dialog_stack)
        for (std::size_t i = 0; i < d.controls.size(); ++i)
            if (d.controls[i].handle == handle) return ControlPlace{d.handle, i};
    return std::nullopt;
}

// Null when the dialog has left the stack or the index is past its controls.
DialogControl* control_at(GuestContext& c, const ControlPlace& place) {
    OpenDialog* d = find_dialog(c, place.dialog);
    return d != nullptr && place.index < d->controls.size() ? &d->controls[place.index] : nullptr;
}

DialogControl* control_by_handle(GuestContext& c, uint32_t handle) {
    auto place = find_control(c, handle);
    return place ? control_at(c, *place) : nullptr;
}

// By id only inside the dialog named, the id's low 16 bits.
DialogControl* control_by_id(GuestContext& c, uint32_t dialog, uint32_t id) {
    // The mask is applied to the id asked for, so 0x103E9 finds the control whose id is 0x3E9.
    // When two controls share an id, the earlier one in the dialog's order wins.
    OpenDialog* d = find_dialog(c, dialog);
    if (d == nullptr) return nullptr;
    for (DialogControl& k : d->controls)
        if (k.id == (id & 0xFFFF)) return &k;
    return nullptr;
}

// Control text is held as UTF-8, but the guest is told lengths in characters: "é" takes two bytes
// and counts as one.
std::size_t character_count(std::string_view text) { return utf8_decode(text).size(); }

// std::clamp is undefined when its upper bound lies below the lower one, and the guest can set
// such a range. The inner max prevents that: with minimum 10 and maximum 5, every value becomes
// 10.
int32_t clamp_slider(int64_t v, int32_t minimum, int32_t maximum) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, minimum, std::max(minimum, maximum)));
}

// The control messages of one kind; none when the kind doesn't know it.
std::optional<uint32_t> list_message(GuestContext& c, DialogControl& k, uint32_t message, uint32_t wparam,
                                     uint32_t lparam) {
    // Taken before the message changes the list, so LB_ADDSTRING can return it as the new line's
    // index: adding to 3 lines gives 3.
    const std::size_t count = k.lines.size();
    switch (message) {
    case LB_ADDSTRING:
        k.lines.push_back({read_guest_latin1(c, lparam), 0});
        return static_cast<uint32_t>(count);
    case LB_INSERTSTRING: {
        // An index past the end appends instead of failing: 5 in a list of 3 lines inserts at 3,
        // and 3 is returned.
        std::size_t at = wparam == LB_ERR || wparam > count ? count : wparam;
        k.lines.insert(k.lines.begin() + static_cast<std::ptrdiff_t>(at), {read_guest_latin1(c, lparam), 0});
        return static_cast<uint32_t>(at);
    }
    case LB_DELETESTRING:
        if (wparam >= count) return LB_ERR;
        k.lines.erase(k.lines.begin() + wparam);
        // The selection is an index, and erasing a line moves those after it down, so it is
        // dropped whichever line was deleted.
        k.selection.reset();
        return static_cast<uint32_t>(k.lines.size());
    case LB_RESETCONTENT:
        k.lines.clear();
        k.selection.reset();
        return 0;
    case LB_SETCURSEL:
        // An index out of range clears the selection, so sending -1 is how the guest deselects.
        // The result is LB_ERR in that case too.
        if (wparam < count) k.selection = wparam;
        else k.selection.reset();
        return wparam < count ? wparam : LB_ERR;
    case LB_GETCURSEL: return k.selection ? static_cast<uint32_t>(*k.selection) : LB_ERR;
    case LB_GETTEXT:
        if (wparam >= count) return LB_ERR;
        write_guest_str(c, lparam, k.lines[wparam].text);
        // Counted in characters, as LB_GETTEXTLEN does, so a guest that sizes its buffer by one
        // message gets the same number from the other.
        return static_cast<uint32_t>(character_count(k.lines[wparam].text));
    case LB_GETTEXTLEN: return wparam < count ? static_cast<uint32_t>(character_count(k.lines[wparam].text)) : LB_ERR;
    case LB_GETCOUNT: return static_cast<uint32_t>(count);
    // Accepted but not stored: expand_tabs lays list lines out on fixed stops of 8 characters.
    case LB_SETTABSTOPS: return 1;
    case LB_GETITEMDATA: return wparam < count ? k.lines[wparam].data : LB_ERR;
    case LB_SETITEMDATA:
        if (wparam >= count) return LB_ERR;
        k.lines[wparam].data = lparam;
        return 0;
    // No value tells dialog_control_message to report the message as unknown, which differs from a
    // known message that returns 0.
    default: return std::nullopt;
    }
}

std::optional<uint32_t> slider_message(DialogControl& k, uint32_t message, uint32_t lparam) {
    // Positions may be negative, so the bits are read as signed: 0xFFFFFFFB is -5.
    const auto signed_lparam = static_cast<int32_t>(lparam);
    switch (message) {
    case TBM_GETPOS: return static_cast<uint32_t>(k.value);
    case TBM_GETRANGEMIN: return static_cast<uint32_t>(k.minimum);
    case TBM_GETRANGEMAX: return static_cast<uint32_t>(k.maximum);
    // Clamped to the range in force now, so the order of messages matters: a position sent before
    // its range is cut to the old range.
    case TBM_SETPOS: k.value = clamp_slider(signed_lparam, k.minimum, k.maximum); return 0;
    case TBM_SETRANGE:
        // Both ends are packed into one argument, the minimum in the low half and the maximum in
        // the high half, each signed. 0x0064FFF6 gives -10 to 100, and a slider standing at 150 is
        // then pulled back to 100.
        k.minimum = static_cast<int16_t>(lparam & 0xFFFF);
        k.maximum = static_cast<int16_t>(lparam >> 16);
        k.value = clamp_slider(k.value, k.minimum, k.maximum);
        return 0;
    case TBM_SETRANGEMIN: k.minimum = signed_lparam; return 0;
    case TBM_SETRANGEMAX: k.maximum = signed_lparam; return 0;
    default:
        // These messages are accepted without effect. Returning 0 here keeps
        // dialog_control_message from printing a line for each of them.
        if (message == 0x403 || message == 0x404 || (message >= 0x409 && message <= 0x420)) return 0;
        return std::nullopt;
    }
}

std::optional<uint32_t> button_message(DialogControl& k, uint32_t message, uint32_t wparam) {
    switch (message) {
    case BM_GETCHECK:
    // The state is the tick alone, since pushed and focused states are not kept.
    case BM_GETSTATE: return k.ticked ? 1 : 0;
    // The low two bits hold the check state. The third state, 2, counts as not ticked, because a
    // control here has just the two.
    case BM_SETCHECK: k.ticked = (wparam & 3) == 1; return 0;
    case BM_SETSTATE:
    case BM_SETSTYLE: return 0;
    default: return std::nullopt;
    }
}
}  // namespace

// A dialog marked as ended is still found while it is on the stack. Callers that must not act on
// it check `ended` themselves, as call_dialog_procedure does.
OpenDialog* find_dialog(GuestContext& c, uint32_t handle) {
    for (OpenDialog& d : stack_of(c))
        if (d.handle == handle) return &d;
    return nullptr;
}

// Like find_dialog, this counts a dialog that is marked as ended but still on the stack.
bool is_open_dialog(const GuestContext& c, uint32_t handle) {
    const auto& stack = c.host->win32->dialog_stack;
    return std::any_of(stack.begin(), stack.end(), [&](const OpenDialog& d) { return d.handle == handle; });
}

bool is_dialog_control(const GuestContext& c, uint32_t handle) { return find_control(c, handle).has_value(); }

DialogControl make_control(GuestContext& c, const DialogItem& item) {
    DialogControl k;
    // Each control takes a handle of its own, so the order of these calls decides which control
    // gets which handle.
    k.handle = c.host->new_handle();
    k.id = item.id;
    k.style = item.style;
    k.kind = classify_control(item);
    k.text = item.text;
    k.x = item.x;
    k.y = item.y;
    k.cx = item.cx;
    k.cy = item.cy;
    // The style gives the starting state and is kept as it was. EnableWindow and
    // show_dialog_control change these flags later, so read the flags and not k.style for the
    // current state.
    k.disabled = (item.style & WS_DISABLED) != 0;
    k.hidden = (item.style & WS_VISIBLE) == 0;
    return k;
}

std::string strip_ampersands(std::string_view text) {
    std::string out;
    // Going byte by byte is right for UTF-8, since the byte of '&' can't occur inside a longer
    // sequence.
    for (char ch : text)
        if (ch != '&') out += ch;
    return out;
}

std::string expand_tabs(std::string_view text) {
    std::string out;
    std::size_t column = 0;
    for (char32_t cp : utf8_decode(text)) {
        if (cp == '\t') {
            // A tab gives at least one space, even when it stands on a stop: "ab" and a tab add 6
            // spaces to reach column 8, and another tab adds 8 more. Columns are characters, not
            // bytes.
            do {
                out += ' ';
                ++column;
            } while (column % 8 != 0);
        } else {
            utf8_append(out, cp);
            ++column;
        }
    }
    return out;
}

void call_dialog_procedure(GuestContext& c, uint32_t dialog, uint32_t message, uint32_t wparam, uint32_t lparam) {
    const OpenDialog* d = find_dialog(c, dialog);
    // Looked up on every call, so a caller may send several messages in a row: once one of them
    // closes or ends the dialog, the rest do nothing.
    if (d == nullptr || d->ended) return;
    call_guest(c, d->procedure, {dialog, message, wparam, lparam});
}

void click_control(GuestContext& c, uint32_t dialog, std::size_t index) {
    OpenDialog* d = find_dialog(c, dialog);
    if (d == nullptr || index >= d->controls.size()) return;
    DialogControl& k = d->controls[index];
    // The one gate for disabled and hidden controls on a click, whether it comes from an event, a
    // script action or step_radio.
    if (k.disabled || k.hidden) return;
    // The tick changes before the procedure is called, so a procedure that asks with BM_GETCHECK
    // sees the new state. Buttons without `own` leave the tick to the procedure.
    if (k.kind.is(ButtonKind::Check) && k.kind.own) k.ticked = !k.ticked;
    if (k.kind.is(ButtonKind::Radio) && k.kind.own) check_radio_in_group(d->controls, index);
    // Words, pictures, edits, lists and sliders send no click. Lists and sliders tell the
    // procedure by select_line and set_slider instead.
    if (k.kind.kind != ControlKind::Button && k.kind.kind != ControlKind::Other) return;
    // The high half of wParam is 0, the code for a click, which is why the id is cut to 16 bits.
    // The control reference must not be used after this call, as guest code may change the stack.
    call_dialog_procedure(c, dialog, WM_COMMAND, k.id & 0xFFFF, k.handle);
}

void check_radio_in_group(std::vector<DialogControl>& controls, std::size_t index) {
    std::size_t first = 0;
    // Counts down from `index` itself to 0 without the unsigned counter wrapping in the body. A
    // group starts at the nearest control with WS_GROUP at or before the clicked one, or at the
    // first control. `index` must be in range.
    for (std::size_t i = index + 1; i-- > 0;)
        if (controls[i].style & WS_GROUP) {
            first = i;
            break;
        }
    std::size_t end = controls.size();
    // The next WS_GROUP control already belongs to the following group. With the flag on controls
    // 0 and 4, a click on 2 covers 0 to 3, and a click on 4 starts at 4.
    for (std::size_t i = index + 1; i < controls.size(); ++i)
        if (controls[i].style & WS_GROUP) {
            end = i;
            break;
        }
    // Other kinds of control inside the group keep their ticks.
    for (std::size_t i = first; i < end; ++i)
        if (controls[i].kind.is(ButtonKind::Radio)) controls[i].ticked = i == index;
}

void step_radio(GuestContext& c, uint32_t dialog, std::span<const std::size_t> indices, int step, bool wrap) {
    const OpenDialog* d = find_dialog(c, dialog);
    if (d == nullptr || indices.empty()) return;
    const auto count = static_cast<int64_t>(indices.size());
    // `position` counts within the row of radio buttons, while `index` counts within the dialog's
    // controls.
    auto usable = [&](int64_t position) {
        std::size_t index = indices[static_cast<std::size_t>(position)];
        return index < d->controls.size() && !d->controls[index].disabled;
    };
    // With nothing ticked, the start lies just outside the row, so a step of 1 lands on the first
    // button and a step of -1 on the last.
    int64_t position = step < 1 ? count : -1;
    for (int64_t k = 0; k < count; ++k) {
        std::size_t index = indices[static_cast<std::size_t>(k)];
        if (index < d->controls.size() && d->controls[index].ticked) {
            position = k;
            break;
        }
    }
    // At most one try for each button, so a row with every button disabled ends the loop.
    for (int64_t tries = 0; tries < count; ++tries) {
        if (wrap) {
            // The remainder keeps the sign in C++, so the count is added and the remainder taken
            // again: from 0, a step of -1 in a row of 3 gives -1, then 2.
            position = ((position + step) % count + count) % count;
        } else {
            // Without wrapping, a step past either end leaves the choice as it is.
            if (position + step < 0 || position + step > count - 1) return;
            position += step;
        }
        if (usable(position)) {
            // The click runs guest code, after which `d` may be stale, so the function returns at
            // once.
            click_control(c, dialog, indices[static_cast<std::size_t>(position)]);
            return;
        }
    }
}

uint32_t dialog_control_message(GuestContext& c, uint32_t handle, uint32_t message, uint32_t wparam,
                                uint32_t lparam) {
    DialogControl* k = control_by_handle(c, handle);
    if (k == nullptr) return 0;
    // Text and font messages are handled before the kind is looked at, so they work for every
    // control.
    if (message == WM_SETTEXT) {
        k->text = read_guest_latin1(c, lparam);
        return 1;
    }
    if (message == WM_SETFONT) return 0;
    std::optional<uint32_t> result;
    switch (k->kind.kind) {
    case ControlKind::Button: result = button_message(*k, message, wparam); break;
    case ControlKind::List: result = list_message(c, *k, message, wparam, lparam); break;
    case ControlKind::Slider: result = slider_message(*k, message, lparam); break;
    // The remaining kinds know no messages of their own, so anything else sent to them is printed
    // below.
    default: break;
    }
    if (result) return *result;
    fmt::print("a {} control was sent message {:#x} ({:#x}, {:#x}), which isn't known\n", control_kind_name(k->kind),
               message, wparam, lparam);
    return 0;
}

bool show_dialog_control(GuestContext& c, uint32_t handle, uint32_t command) {
    DialogControl* k = control_by_handle(c, handle);
    if (k == nullptr) return false;
    // Command 0 is SW_HIDE, and every other command shows the control. The result tells whether
    // the handle was a control, not whether it was visible.
    k->hidden = command == 0;
    return true;
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t cp : utf8_decode(text)) {
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
            else utf8_append(out, cp);
        }
    }
    return out + "\"";
}

void dump_dialogs(GuestContext& c, uint32_t id) {
    // Reads the template afresh and opens nothing, so a dump makes no handles and leaves the
    // dialog stack alone.
    auto t = parse_dialog_template(c, id);
    if (!t) {
        fmt::print("no dialog {:#x}\n", id);
        return;
    }
    fmt::print("dialog {:#x} {} {}x{} style {:#x}\n", id, debug_quoted(t->title), t->width, t->height, t->style);
    for (const DialogItem& item : t->items)
        fmt::print("  {:#x} {} {} at {},{} {}x{} style {:#x}\n", item.id, item.class_name, debug_quoted(item.text),
                   item.x, item.y, item.cx, item.cy, item.style);
}

// GetDlgItem(dialog, id)
void GetDlgItem(GuestContext& c) {
    const DialogControl* k = control_by_id(c, stack_arg(c, 1), stack_arg(c, 2));
    // The last number is the count of the function's arguments, as in the other functions here. It
    // must match the signature, since a stdcall function removes its own arguments from the stack.
    hle_return(c, k ? k->handle : 0, 2);
}

// GetDlgItemTextA(dialog, id, buffer, size): characters from 128 up are
// left out.
void GetDlgItemTextA(GuestContext& c) {
    const DialogControl* k = control_by_id(c, stack_arg(c, 1), stack_arg(c, 2));
    const uint32_t buffer = stack_arg(c, 3), size = stack_arg(c, 4);
    uint32_t written = 0;
    if (k != nullptr && size != 0) {
        std::string text;
        // One byte of the buffer is kept for the terminator: with size 4, "Hello" becomes "Hel"
        // and 3 is returned. The test for size 0 above keeps the subtraction from wrapping.
        // Without a control the buffer is left untouched.
        for (char32_t cp : utf8_decode(k->text))
            if (cp < 128 && text.size() < size - 1u) text += static_cast<char>(cp);
        write_guest_str(c, buffer, text);
        written = static_cast<uint32_t>(text.size());
    }
    hle_return(c, written, 4);
}

// SetDlgItemTextA(dialog, id, text)
void SetDlgItemTextA(GuestContext& c) {
    DialogControl* k = control_by_id(c, stack_arg(c, 1), stack_arg(c, 2));
    if (k != nullptr) k->text = read_guest_latin1(c, stack_arg(c, 3));
    hle_return(c, k ? 1 : 0, 3);
}

// SendDlgItemMessageA(dialog, id, message, wParam, lParam)
void SendDlgItemMessageA(GuestContext& c) {
    const DialogControl* k = control_by_id(c, stack_arg(c, 1), stack_arg(c, 2));
    // The id is turned into a handle so that both ways of sending a message share one path. A
    // missing control gives 0.
    uint32_t result = k ? dialog_control_message(c, k->handle, stack_arg(c, 3), stack_arg(c, 4), stack_arg(c, 5)) : 0;
    hle_return(c, result, 5);
}

// CheckRadioButton(dialog, first, last, check): every control in the id
// range, whatever its kind.
void CheckRadioButton(GuestContext& c) {
    OpenDialog* d = find_dialog(c, stack_arg(c, 1));
    const uint32_t first = stack_arg(c, 2), last = stack_arg(c, 3), check = stack_arg(c, 4);
    if (d != nullptr)
        for (DialogControl& k : d->controls)
            if (k.id >= first && k.id <= last) k.ticked = k.id == check;
    hle_return(c, d ? 1 : 0, 4);
}

// EnableWindow(window, enable)
void EnableWindow(GuestContext& c) {
    // A handle that belongs to no dialog control is ignored.
    if (DialogControl* k = control_by_handle(c, stack_arg(c, 1))) k->disabled = stack_arg(c, 2) == 0;
    hle_return(c, 0, 2);
}
