// The dialog view: its layout, its picture and one frame of its input.  The
// view is laid out anew every frame; only the focus state carries over.
#include "host/video/controls.h"

#include <algorithm>
#include <cmath>

#include "cpu/guest_context.h"
#include "host/video/panel.h"
#include "host/video/window.h"
#include "sys/process.h"

namespace {

constexpr float SLIDER_TRACK = 160;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string row_text(const DialogRow& row) {
    if (const auto* check = std::get_if<CheckRow>(&row.kind)) return (check->ticked ? "[x] " : "[ ] ") + row.label;
    if (const auto* line = std::get_if<LineRow>(&row.kind)) return (line->selected ? "> " : "  ") + row.label;
    return row.label;
}

float row_top(const DialogLayout& layout, uint64_t i) { return layout.panel_y + 40 + float(i) * layout.row_height; }
float text_line(const DialogLayout& layout, uint64_t i) {
    return std::floor(row_top(layout, i) + (layout.row_height - 8) / 2);
}
float slider_track_x(const DialogLayout& layout) { return layout.panel_x + layout.panel_width - 210; }

// Where the knob sits on the track, in whole pixels from its start.  Worked
// in 64 bits: a guest range may span the whole 32-bit space.
float knob_offset(const SliderRow& s) {
    if (s.minimum >= s.maximum) return 0;
    const double range = double(int64_t(s.maximum) - int64_t(s.minimum));
    return float(std::round(double(int64_t(s.value) - int64_t(s.minimum)) / range * SLIDER_TRACK));
}

// The value a click at x sets: the fraction of the track in single
// precision, then added to the minimum in 64 bits and kept between the ends.
int32_t slider_value_at(const SliderRow& s, float x, float track_x) {
    const float fraction = std::clamp((x - track_x) / SLIDER_TRACK, 0.0f, 1.0f);
    const float product = float(int64_t(s.maximum) - int64_t(s.minimum)) * fraction;
    const int64_t steps = std::isnan(product) ? 0 : int64_t(std::round(double(product)));
    const int64_t low = std::min(s.minimum, s.maximum), high = std::max(s.minimum, s.maximum);
    return int32_t(std::clamp(int64_t(s.minimum) + steps, low, high));
}

bool selectable(const DialogView& view, uint64_t i) { return i < view.rows.size() && view.rows[i].selectable; }

uint64_t first_selectable(const DialogView& view) {
    for (uint64_t i = 0; i < view.rows.size(); ++i)
        if (view.rows[i].selectable) return i;
    return 0;
}

// The next selectable row in that direction, wrapping around; the focus
// stays when no other row is selectable.
void move_focus(const DialogView& view, DialogFocus& focus, int direction) {
    const uint64_t n = view.rows.size();
    for (uint64_t k = 1; k <= n; ++k) {
        const uint64_t i = direction > 0 ? (focus.focus + k) % n : (focus.focus + n * k - k) % n;
        if (view.rows[i].selectable) {
            focus.focus = i;
            return;
        }
    }
}

std::optional<uint64_t> selectable_row_at(const DialogView& view, const DialogLayout& layout, float x, float y) {
    if (!(x >= layout.panel_x + 4 && x < layout.panel_x + layout.panel_width - 4)) return std::nullopt;
    for (uint64_t i = 0; i < view.rows.size(); ++i) {
        const float top = row_top(layout, i);
        if (view.rows[i].selectable && y >= top && y < top + layout.row_height) return i;
    }
    return std::nullopt;
}

// Left and Right, or the pad's left and right, on a choice or a slider.
void adjust(const DialogView& view, const DialogFocus& focus, int32_t step, std::vector<DialogEvent>& events) {
    if (focus.focus >= view.rows.size()) return;
    const DialogRowKind& kind = view.rows[focus.focus].kind;
    if (std::holds_alternative<ChoiceRow>(kind) || std::holds_alternative<SliderRow>(kind))
        events.push_back(DialogEvent{DialogEvent::Adjust, step, focus.focus, 0});
}

// A left click that went down and came up on this row.
std::optional<DialogEvent> click(const DialogView& view, const DialogLayout& layout, uint64_t row, float x) {
    return std::visit(
        Overloaded{
            [](const TextRow&) -> std::optional<DialogEvent> { return std::nullopt; },
            [&](const ChoiceRow& choice) -> std::optional<DialogEvent> {
                const std::vector<ButtonBox> boxes = layout_dialog_buttons(layout, choice.entries);
                for (uint64_t j = 0; j < boxes.size(); ++j)
                    if (x >= boxes[j].x && x < boxes[j].x + boxes[j].width)
                        return DialogEvent{DialogEvent::Pick, 0, row, j};
                return std::nullopt;
            },
            [&](const SliderRow& slider) -> std::optional<DialogEvent> {
                return DialogEvent{DialogEvent::Set, slider_value_at(slider, x, slider_track_x(layout)), row, 0};
            },
            [&](const auto&) -> std::optional<DialogEvent> { return DialogEvent{DialogEvent::Activate, 0, row, 0}; },
        },
        view.rows[row].kind);
}

void view_event(GuestContext& c, TakenWindow& window, const DialogView& view, const DialogLayout& layout,
                DialogFocus& focus, const SDL_Event& e, std::vector<DialogEvent>& events) {
    switch (e.type) {
    case SDL_EVENT_QUIT: process_exit(0);
    case SDL_EVENT_KEY_DOWN: {
        const SDL_Keycode key = e.key.key;
        if (key == SDLK_F10 || key == SDLK_F11) {
            lend_event_to_window(c, window, e);
            break;
        }
        hold_key(focus, e.key);
        if (key == SDLK_RIGHT) adjust(view, focus, 1, events);
        else if (key == SDLK_LEFT) adjust(view, focus, -1, events);
        else if (key == SDLK_DOWN) move_focus(view, focus, 1);
        else if (key == SDLK_UP) move_focus(view, focus, -1);
        break;
    }
    case SDL_EVENT_KEY_UP:
        if (!release_key(focus, e)) break;
        if (is_activate_key(e.key.key)) events.push_back(DialogEvent{DialogEvent::Activate, 0, focus.focus, 0});
        else if (e.key.key == SDLK_ESCAPE) events.push_back(DialogEvent{DialogEvent::Cancel, 0, 0, 0});
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (auto row = selectable_row_at(view, layout, e.motion.x, e.motion.y)) focus.focus = *row;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        hold_button(focus.held_mouse_buttons, e.button.button);
        if (e.button.button == SDL_BUTTON_LEFT) {
            const auto row = selectable_row_at(view, layout, e.button.x, e.button.y);
            focus.pressed = row.has_value();
            if (row) focus.pressed_row = focus.focus = *row;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (!release_button(focus, focus.held_mouse_buttons, e.button.button, e)) break;
        if (e.button.button == SDL_BUTTON_LEFT) {
            const auto row = selectable_row_at(view, layout, e.button.x, e.button.y);
            if (row && focus.pressed && *row == focus.pressed_row)
                if (auto event = click(view, layout, *row, e.button.x)) events.push_back(*event);
            focus.pressed = false;
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
            events.push_back(DialogEvent{DialogEvent::Cancel, 0, 0, 0});
        }
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        hold_button(focus.held_controller_buttons, e.gbutton.button);
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_DPAD_UP: move_focus(view, focus, -1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move_focus(view, focus, 1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: adjust(view, focus, -1, events); break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: adjust(view, focus, 1, events); break;
        default: break;
        }
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (!release_button(focus, focus.held_controller_buttons, e.gbutton.button, e)) break;
        if (e.gbutton.button == SDL_GAMEPAD_BUTTON_SOUTH)
            events.push_back(DialogEvent{DialogEvent::Activate, 0, focus.focus, 0});
        else if (e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST || e.gbutton.button == SDL_GAMEPAD_BUTTON_START)
            events.push_back(DialogEvent{DialogEvent::Cancel, 0, 0, 0});
        break;
    case SDL_EVENT_GAMEPAD_ADDED: window->sdl.SDL_OpenGamepad(e.gdevice.which); break;
    case SDL_EVENT_GAMEPAD_REMOVED: focus.deferred_events.push_back(e); break;
    default: break;
    }
}

}  // namespace

uint32_t row_width_chars(const DialogRow& row) {
    const uint32_t label = unicode_characters(row.label);
    return std::visit(Overloaded{
                          [&](const CheckRow&) { return label + 4; },
                          [&](const LineRow&) { return label + 4; },
                          [&](const SliderRow&) { return label + 27; },
                          [&](const ChoiceRow& choice) {
                              uint32_t width = label + 2;
                              for (const std::string& entry : choice.entries) width += unicode_characters(entry) + 2;
                              return width;
                          },
                          [&](const auto&) { return label; },
                      },
                      row.kind);
}

DialogLayout layout_dialog_view(const DialogView& view) {
    const uint64_t n = view.rows.size();
    uint64_t widest = 0;
    for (const DialogRow& row : view.rows) widest = std::max<uint64_t>(widest, row_width_chars(row));
    const float content = n == 0 ? 20.0f : float(widest) * 8 + 20;
    const float title_width = float(unicode_characters(view.title)) * 16;
    DialogLayout l;
    l.panel_width = std::clamp(std::max(content, title_width) + 24, 260.0f, 624.0f);
    const uint64_t shown_rows = std::max<uint64_t>(n, 1);
    l.row_height = float(std::clamp<uint64_t>(420 / shown_rows, 10, 18));
    l.panel_height = float(shown_rows) * l.row_height + 52;
    l.panel_y = std::floor(std::max((480 - l.panel_height) / 2, 4.0f));
    l.panel_x = std::floor((640 - l.panel_width) / 2);
    l.title_x = l.panel_x + (l.panel_width - title_width) / 2;
    l.title_y = l.panel_y + 12;
    l.title = control_text_cstring(view.title);
    l.row_count = n;
    return l;
}

std::vector<float> button_widths(const std::vector<std::string>& texts) {
    std::vector<float> widths;
    for (const std::string& text : texts) widths.push_back(float(uint64_t(unicode_characters(text)) + 2) * 8);
    return widths;
}

std::vector<ButtonBox> layout_dialog_buttons(const DialogLayout& layout, const std::vector<std::string>& texts) {
    const std::vector<float> widths = button_widths(texts);
    float total = 0;
    for (float w : widths) total += w;
    float x = layout.panel_x + layout.panel_width - 10 - total;
    std::vector<ButtonBox> boxes;
    for (float w : widths) {
        boxes.push_back(ButtonBox{x, w});
        x += w;
    }
    return boxes;
}

bool dialog_rows_equal(const std::vector<DialogRow>& a, const std::vector<DialogRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].kind != b[i].kind || a[i].selectable != b[i].selectable) return false;
    return true;
}

std::string control_text_cstring(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

void draw_list_panel(GameWindow& w, const DialogView& view, const DialogLayout& l, uint64_t focus) {
    begin_panel(w, VEIL_OVER_LIST, l.panel_x, l.panel_y, l.panel_width, l.panel_height);
    draw_panel_title(w, l.title_x, l.title_y, l.title);
    for (uint64_t i = 0; i < view.rows.size(); ++i) {
        const DialogRow& row = view.rows[i];
        const float top = row_top(l, i), line = text_line(l, i);
        PanelColour text = TEXT_COLOUR, accent = ACCENT_COLOUR;
        if (i == focus && row.selectable) {
            set_colour(w, HIGHLIGHT_COLOUR);
            fill_rect(w, l.panel_x + 4, top, l.panel_width - 8, l.row_height);
            text = accent = ON_HIGHLIGHT_COLOUR;
        } else if (!row.selectable) {
            text = accent = std::holds_alternative<TextRow>(row.kind) ? GREY_TEXT_ROW_COLOUR : GREY_COLOUR;
        }
        set_colour(w, text);
        draw_text(w, l.panel_x + 10, line, control_text_cstring(row_text(row)));
        if (const auto* choice = std::get_if<ChoiceRow>(&row.kind)) {
            const std::vector<ButtonBox> boxes = layout_dialog_buttons(l, choice->entries);
            for (uint64_t j = 0; j < boxes.size(); ++j) {
                const ButtonBox& box = boxes[j];
                const bool chosen = choice->selected == j;
                set_colour(w, chosen ? accent : text);
                if (chosen) {
                    const float left = box.x, right = box.x + box.width - 1;
                    const float upper = top + 1, lower = top + l.row_height - 2;
                    draw_line(w, left, upper, right, upper);
                    draw_line(w, left, lower, right, lower);
                    draw_line(w, left, upper, left, lower);
                    draw_line(w, right, upper, right, lower);
                }
                draw_text(w, box.x + 8, line, control_text_cstring(choice->entries[j]));
            }
        } else if (const auto* slider = std::get_if<SliderRow>(&row.kind)) {
            const float t = slider_track_x(l), middle = top + l.row_height / 2;
            set_colour(w, text);
            draw_line(w, t, middle, t + SLIDER_TRACK, middle);
            set_colour(w, accent);
            fill_rect(w, t + knob_offset(*slider) - 2, top + 2, 5, l.row_height - 4);
            draw_text(w, t + 168, line, std::to_string(slider->value));
        }
    }
    end_panel(w);
}

std::vector<DialogEvent> poll_dialog_view(GuestContext& c, const DialogView& view, DialogFocus& focus) {
    TakenWindow window(*c.host);
    if (!window) return {};
    const DialogLayout layout = layout_dialog_view(view);
    if (!focus.focus_set || !selectable(view, focus.focus)) {
        focus.focus = first_selectable(view);
        focus.focus_set = true;
    }
    std::vector<DialogEvent> events;
    SDL_Event e;
    while (next_view_event(*window, e)) view_event(c, window, view, layout, focus, e, events);
    std::erase_if(events, [&](const DialogEvent& event) {
        return event.kind != DialogEvent::Cancel && !selectable(view, event.row);
    });
    draw_list_panel(*window, view, layout, focus.focus);
    show_panel(*window);
    pace_panel(*window);
    return events;
}

void snapshot_dialog_view(GuestContext& c, const DialogView& view, std::string_view name) {
    GameWindow* w = c.host->window.get();
    if (w == nullptr) return;
    draw_list_panel(*w, view, layout_dialog_view(view), first_selectable(view));
    save_panel_picture(c, *w, "dialog", name);
}

void keep_dialog_view_shown(GuestContext& c, const DialogView& view) {
    GameWindow* w = c.host->window.get();
    if (w == nullptr) return;
    w->shown_view = [view](GameWindow& window) {
        draw_list_panel(window, view, layout_dialog_view(view), first_selectable(view));
    };
}

void forget_shown_view(GuestContext& c) {
    if (GameWindow* w = c.host->window.get()) w->shown_view = nullptr;
}

void begin_dialog_input(GuestContext& c, DialogFocus&) {
    if (GameWindow* w = c.host->window.get()) show_pointer_for_view(*w);
}

void end_dialog_input(GuestContext& c, DialogFocus& focus) {
    TakenWindow window(*c.host);
    if (!window) {
        focus.deferred_events.clear();
        return;
    }
    finish_view_input(c, window, focus.deferred_events);
}
