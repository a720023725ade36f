// A dialog as a view: the rows the runtime draws, built anew from the
// controls on every pass, and what the player's events and the script's
// actions do to the controls through them.
#include <algorithm>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dialog_box/dialog_view.h"
#include "host/mod/guest_strings.h"
#include "host/mod/text.h"

namespace {
constexpr uint32_t WM_COMMAND = 0x111, WM_HSCROLL = 0x114, WM_VSCROLL = 0x115;
constexpr uint32_t IDCANCEL = 2, SB_LINEUP = 0, SB_LINEDOWN = 1, SB_ENDSCROLL = 8;
// TBS_VERT chooses which scroll message a slider sends, LBS_NOTIFY whether a list reports a
// selection, and BS_DEFPUSHBUTTON marks the default button for cancel_button.
constexpr uint32_t TBS_VERT = 0x2, LBS_NOTIFY = 0x1, BS_DEFPUSHBUTTON = 1;
// Line candidates whose centres lie this close or closer share a line.
constexpr int64_t kLineSpread = 8;

// A piece of the dialog on its way to becoming rows: a block of text, a list, or a line of
// controls standing side by side. `key` is its vertical place, by which the pieces are sorted.
struct Entry {
    enum Kind : uint8_t { Text, List, Line } kind = Text;
    int64_t key = 0;
    std::vector<std::size_t> members;  // control indices; one for Text and List
};

// Widened to 64 bits so the sum can't overflow on odd template values. A control at 10 with height
// 14 has its centre at 17.
int64_t centre(const DialogControl& k) { return int64_t(k.y) + k.cy / 2; }

// Frames, pictures, lists and words of several lines can't share a line with other controls.
bool is_line_candidate(const DialogControl& k) {
    switch (k.kind.kind) {
    case ControlKind::Button: return k.kind.button != ButtonKind::Frame;
    case ControlKind::Words: return k.text.find('\n') == std::string::npos;
    case ControlKind::Edit:
    case ControlKind::Slider:
    case ControlKind::Other: return true;
    default: return false;
    }
}

// Sorts the visible controls into pieces from top to bottom. Pictures and frames without text
// match no branch and so get no row.
std::vector<Entry> entries_of(const std::vector<DialogControl>& controls) {
    std::vector<Entry> entries;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& k = controls[i];
        if (k.hidden) continue;
        if (k.kind.is(ButtonKind::Frame)) {
            // One less than its top, so a frame's caption comes before a text or list that starts
            // at the same height.
            if (!k.text.empty()) entries.push_back({Entry::Text, int64_t(k.y) - 1, {i}});
        } else if (k.kind.kind == ControlKind::Words && k.text.find('\n') != std::string::npos) {
            entries.push_back({Entry::Text, k.y, {i}});
        } else if (k.kind.kind == ControlKind::List) {
            entries.push_back({Entry::List, k.y, {i}});
        } else if (is_line_candidate(k)) {
            candidates.push_back(i);
        }
    }
    // Stable, so controls with equal centres keep their template order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return centre(controls[a]) < centre(controls[b]); });
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const int64_t at = centre(controls[candidates[k]]);
        // Each centre is compared with the one before it, not with the line's first, so a line can
        // grow step by step: 10, 18 and 26 share one line, and 35 starts another. The first
        // candidate always opens a line, so entries.back() below is the current one.
        if (k == 0 || at > centre(controls[candidates[k - 1]]) + kLineSpread) entries.push_back({Entry::Line, at, {}});
        entries.back().members.push_back(candidates[k]);
    }
    // A line is keyed by the centre of its topmost member, texts and lists by their top edge. On
    // equal keys, texts and lists come first, as they were added first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

std::string trim(std::string_view s) {
    auto space = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Adds to both vectors at once, which keeps actions[i] the action of rows[i]. apply_dialog_event
// depends on this, so rows must not be added any other way.
void add_row(BuiltDialogView& out, DialogRowKind kind, std::string label, bool selectable, RowAction action) {
    out.view.rows.push_back({std::move(kind), std::move(label), selectable});
    out.actions.push_back(std::move(action));
}

// Blank lines inside the text keep a row, but a line break at the end adds none: "a\r\nb\n" gives
// the rows "a" and "b". Empty text gives no rows.
void add_text_rows(BuiltDialogView& out, std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        add_row(out, TextRow{}, strip_ampersands(line), false, {});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void add_line_rows(BuiltDialogView& out, const std::vector<DialogControl>& controls, std::vector<std::size_t> members) {
    // Members arrive ordered by height, so they are put in order from left to right here. Words,
    // choices and rows all follow this order.
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t a, std::size_t b) { return controls[a].x < controls[b].x; });
    std::vector<std::string> word_texts;
    std::vector<std::size_t> radios;
    for (std::size_t i : members) {
        if (controls[i].kind.kind == ControlKind::Words) word_texts.push_back(strip_ampersands(controls[i].text));
        if (controls[i].kind.is(ButtonKind::Radio)) radios.push_back(i);
    }
    // The words standing on a line become the label of its controls that have no text of their own
    // to show.
    const std::string words = expand_tabs(join_words(word_texts, " "));
    bool words_used = false;
    // Gives the words and notes that a row shows them. Several rows may take them, such as two
    // sliders on one line.
    auto take_words = [&] {
        words_used = true;
        return words;
    };

    // Collected apart from `out`, because whether the words need a row of their own, placed before
    // these, is known only after the loop.
    BuiltDialogView rows;
    for (std::size_t i : members) {
        const DialogControl& k = controls[i];
        const RowAction control{RowAction::Control, i, {}, 0};
        // Two or more radio buttons on a line become one choice row, added when the leftmost is
        // reached, and the others are skipped. A lone radio button is shown as a check row further
        // down.
        if (k.kind.is(ButtonKind::Radio) && radios.size() >= 2) {
            if (i != radios.front()) continue;
            ChoiceRow choice;
            bool any_enabled = false;
            for (std::size_t p = 0; p < radios.size(); ++p) {
                const DialogControl& r = controls[radios[p]];
                choice.entries.push_back(strip_ampersands(r.text));
                // The first ticked button counts when several are ticked, as CheckRadioButton or
                // BM_SETCHECK can bring about.
                if (r.ticked && !choice.selected) choice.selected = p;
                any_enabled = any_enabled || !r.disabled;
            }
            // The group lists the buttons in the same order as the entries shown, so an entry's
            // number picks its control directly.
            add_row(rows, std::move(choice), take_words(), any_enabled, {RowAction::Group, 0, radios, 0});
        } else if (k.kind.is(ButtonKind::Check) || k.kind.is(ButtonKind::Radio)) {
            std::string label = strip_ampersands(k.text);
            if (label.empty()) label = take_words();
            add_row(rows, CheckRow{k.ticked}, std::move(label), !k.disabled, control);
        } else if (k.kind.is(ButtonKind::Push) || k.kind.kind == ControlKind::Other) {
            add_row(rows, ButtonRow{}, strip_ampersands(k.text), !k.disabled, control);
        } else if (k.kind.kind == ControlKind::Edit) {
            // Either part may be empty, and the trim then removes the space between them.
            add_row(rows, TextRow{}, trim(take_words() + " " + k.text), false, {});
        } else if (k.kind.kind == ControlKind::Slider) {
            add_row(rows, SliderRow{k.minimum, k.maximum, k.value}, take_words(), !k.disabled, control);
        }
    }
    // Words that no row took still have to be seen, so they get a text row ahead of the line's
    // controls.
    if (!words.empty() && !words_used) add_row(out, TextRow{}, words, false, {});
    for (std::size_t r = 0; r < rows.view.rows.size(); ++r)
        add_row(out, std::move(rows.view.rows[r].kind), std::move(rows.view.rows[r].label),
                rows.view.rows[r].selectable, std::move(rows.actions[r]));
}

DialogControl* control_of(GuestContext& c, uint32_t dialog, std::size_t index) {
    OpenDialog* d = find_dialog(c, dialog);
    return d != nullptr && index < d->controls.size() ? &d->controls[index] : nullptr;
}

void set_slider(GuestContext& c, uint32_t dialog, std::size_t index, int64_t v) {
    DialogControl* k = control_of(c, dialog, index);
    // A hidden slider isn't refused here, though it has no row in the view.
    if (k == nullptr || k->kind.kind != ControlKind::Slider || k->disabled) return;
    const auto value = static_cast<int32_t>(std::clamp<int64_t>(v, k->minimum, std::max(k->minimum, k->maximum)));
    // A value that clamps to the current one sends nothing, so pushing against the end of the
    // range doesn't call the procedure.
    if (value == k->value) return;
    const bool down = value >= k->value;
    // Stored before the procedure is called, since the procedure may ask for the new position with
    // TBM_GETPOS.
    k->value = value;
    const uint32_t message = (k->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // Copied because the first call runs guest code, after which `k` may point to nothing. If that
    // call closes the dialog, the second one does nothing.
    const uint32_t handle = k->handle;
    call_dialog_procedure(c, dialog, message, down ? SB_LINEDOWN : SB_LINEUP, handle);
    call_dialog_procedure(c, dialog, message, SB_ENDSCROLL, handle);
}

void select_line(GuestContext& c, uint32_t dialog, std::size_t index, uint64_t line) {
    DialogControl* k = control_of(c, dialog, index);
    if (k == nullptr || k->kind.kind != ControlKind::List || k->disabled || line >= k->lines.size()) return;
    k->selection = line;
    // The high half of wParam is 1, the code for a changed selection: id 0x3E9 gives 0x103E9. A
    // list without LBS_NOTIFY is selected silently, and picking the selected line again notifies
    // again.
    if (k->style & LBS_NOTIFY) call_dialog_procedure(c, dialog, WM_COMMAND, (k->id & 0xFFFF) + 0x10000u, k->handle);
}

// The button Escape clicks when the procedure leaves IDCANCEL unanswered.
std::optional<std::size_t> cancel_button(const OpenDialog& d) {
    // Usable push buttons, split by whether they are the default one, since the default usually
    // confirms rather than cancels.
    std::vector<std::size_t> plain, defaults;
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const DialogControl& k = d.controls[i];
        if (!k.kind.is(ButtonKind::Push) || k.hidden || k.disabled) continue;
        ((k.style & 0xF) == BS_DEFPUSHBUTTON ? defaults : plain).push_back(i);
    }
    // With a default "OK" and a plain "Cancel", the single plain button is "Cancel". With two
    // plain buttons the choice is unclear, and the search for "ok" below decides.
    if (plain.size() == 1) return plain.front();
    if (plain.empty() && defaults.size() == 1) return defaults.front();
    // Compares without ampersands or case, so "&OK" matches.
    for (std::size_t i = 0; i < d.controls.size(); ++i)
        if (d.controls[i].kind.is(ButtonKind::Push) && ascii_iequals(strip_ampersands(d.controls[i].text), "ok"))
            return i;
    return std::nullopt;
}

void cancel(GuestContext& c, uint32_t dialog) {
    call_dialog_procedure(c, dialog, WM_COMMAND, IDCANCEL, 0);
    // Looked up again, since the procedure may have closed the dialog. One that is gone or ended
    // has answered, and no button is clicked.
    const OpenDialog* d = find_dialog(c, dialog);
    if (d == nullptr || d->ended) return;
    if (auto button = cancel_button(*d)) click_control(c, dialog, *button);
}
}  // namespace

BuiltDialogView build_dialog_view(const OpenDialog& d) {
    BuiltDialogView out;
    out.view.title = d.title;
    for (const Entry& e : entries_of(d.controls)) {
        // Every entry has at least one member, because entries_of adds one as soon as it opens a
        // line.
        const DialogControl& first = d.controls[e.members.front()];
        switch (e.kind) {
        case Entry::Text: add_text_rows(out, first.text); break;
        case Entry::List:
            // Each line becomes a row that carries its own index, and an empty list gives no rows.
            // With no selection, the comparison is false for every line.
            for (std::size_t line = 0; line < first.lines.size(); ++line)
                add_row(out, LineRow{first.selection == line}, expand_tabs(first.lines[line].text), !first.disabled,
                        {RowAction::ListLine, e.members.front(), {}, line});
            break;
        case Entry::Line: add_line_rows(out, d.controls, e.members); break;
        }
    }
    return out;
}

void apply_dialog_event(GuestContext& c, uint32_t dialog, const std::vector<RowAction>& actions,
                        const DialogEvent& event) {
    if (event.kind == DialogEvent::Cancel) {
        cancel(c, dialog);
        return;
    }
    // Declared outside the expression because `a` is a reference to it when the row is out of
    // range. It equals the action of a text row, so such an event does nothing.
    const RowAction none;
    const RowAction& a = event.row < actions.size() ? actions[event.row] : none;
    switch (event.kind) {
    case DialogEvent::Activate:
        // Activating a choice row moves on to the next usable button and wraps from the last to
        // the first. Adjusting one, further down, stops at the ends.
        if (a.kind == RowAction::Control) click_control(c, dialog, a.control);
        else if (a.kind == RowAction::Group) step_radio(c, dialog, a.group, 1, true);
        else if (a.kind == RowAction::ListLine) select_line(c, dialog, a.control, a.line);
        break;
    case DialogEvent::Adjust:
        if (a.kind == RowAction::Control) {
            if (const DialogControl* k = control_of(c, dialog, a.control);
                k != nullptr && k->kind.kind == ControlKind::Slider) {
                // One step is a twentieth of the range but at least 1: 0 to 100 moves by 5, 0 to
                // 10 by 1. The subtraction is done in 64 bits, as the ends may lie far apart.
                const int64_t unit = std::max<int64_t>((int64_t(k->maximum) - k->minimum) / 20, 1);
                set_slider(c, dialog, a.control, int64_t(k->value) + int64_t(event.value) * unit);
            }
        } else if (a.kind == RowAction::Group) {
            step_radio(c, dialog, a.group, event.value, false);
        }
        break;
    case DialogEvent::Pick:
        // The event may name an entry that the row doesn't have, so it is checked before use.
        if (a.kind == RowAction::Group && event.entry < a.group.size()) click_control(c, dialog, a.group[event.entry]);
        break;
    case DialogEvent::Set:
        // set_slider itself refuses controls that aren't sliders, so a check or button row ignores
        // this event.
        if (a.kind == RowAction::Control) set_slider(c, dialog, a.control, event.value);
        break;
    default: break;
    }
}

void apply_dialog_action(GuestContext& c, uint32_t dialog, const DialogAction& action) {
    const OpenDialog* d = find_dialog(c, dialog);
    if (d == nullptr) return;
    // The id is compared whole, without the 16-bit mask of control_by_id, and the first match
    // wins.
    auto it = std::find_if(d->controls.begin(), d->controls.end(),
                           [&](const DialogControl& k) { return k.id == action.control_id; });
    if (it == d->controls.end()) {
        fmt::print("the dialog has no control {:#x}\n", action.control_id);
        return;
    }
    // Passed on as an index, because the functions below look the control up again around guest
    // calls.
    const auto index = static_cast<std::size_t>(it - d->controls.begin());
    switch (action.kind) {
    case DialogAction::Press: click_control(c, dialog, index); break;
    case DialogAction::Slide:
        // The low 32 bits are read as a signed number, so a script can slide to a negative value:
        // 0xFFFFFFFB is -5.
        set_slider(c, dialog, index, static_cast<int32_t>(static_cast<uint32_t>(action.value)));
        break;
    case DialogAction::Line: select_line(c, dialog, index, action.value); break;
    default: break;
    }
}

// Gives one line for each row, such as "  Sound [x]", "  Size: [Small] Large" or "  Volume: 50 of
// 0 to 100", with the chosen entry in brackets.
std::string dialog_view_text(const DialogView& view) {
    std::string out = fmt::format("dialog {}:\n", debug_quoted(view.title));
    for (const DialogRow& row : view.rows) {
        std::string kind;
        if (std::holds_alternative<ButtonRow>(row.kind)) {
            kind = " (button)";
        } else if (const auto* check = std::get_if<CheckRow>(&row.kind)) {
            kind = check->ticked ? " [x]" : " [ ]";
        } else if (const auto* choice = std::get_if<ChoiceRow>(&row.kind)) {
            std::vector<std::string> entries;
            for (std::size_t e = 0; e < choice->entries.size(); ++e)
                entries.push_back(choice->selected == e ? "[" + choice->entries[e] + "]" : choice->entries[e]);
            kind = ": " + join_words(entries, " ");
        } else if (const auto* slider = std::get_if<SliderRow>(&row.kind)) {
            kind = fmt::format(": {} of {} to {}", slider->value, slider->minimum, slider->maximum);
        } else if (const auto* line = std::get_if<LineRow>(&row.kind)) {
            if (line->selected) kind = " (selected)";
        }
        // Text rows are added as not selectable, so they are left out here, or each of them would
        // be marked as greyed.
        const bool greyed = !row.selectable && !std::holds_alternative<TextRow>(row.kind);
        out += fmt::format("  {}{}{}\n", row.label, kind, greyed ? " greyed" : "");
    }
    return out;
}
