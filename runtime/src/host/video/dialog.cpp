// The yes/no question: layout, picture and its modal loop.  Unlike a menu it
// mixes no audio: the whole game stands still until it is answered.
#include "host/video/dialog.h"

#include <array>
#include <cmath>
#include <optional>

#include "cpu/guest_context.h"
#include "host/video/controls.h"
#include "host/video/panel.h"
#include "host/video/window.h"
#include "sys/environment.h"
#include "sys/process.h"

namespace {

constexpr size_t LINE_BYTES = 52;
constexpr float BUTTON_WIDTH = 160, BUTTON_HEIGHT = 32;

// The code point of the well-formed UTF-8 sequence at text[i] (its length in
// `length`); a byte that starts none stands for itself.
uint32_t code_point_at(std::string_view text, size_t i, size_t& length) {
    length = utf8_sequence_length(text, i);
    const auto byte = [&](size_t k) { return uint32_t(static_cast<unsigned char>(text[i + k])); };
    switch (length) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default: length = 1; return byte(0);
    }
}

// Unicode's White_Space property.
bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const uint32_t c = code_point_at(text, i, length);
        if (is_white_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(text.substr(i, length));
        }
        i += length;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool inside(float x, float y, float bx, float by, float bw, float bh) {
    return x >= bx && x < bx + bw && y >= by && y < by + bh;
}

// Which button the point is in: 0 yes, 1 no.
std::optional<unsigned> button_at(const QuestionLayout& l, float x, float y) {
    if (inside(x, y, l.yes_x, l.yes_y, l.yes_width, l.yes_height)) return 0u;
    if (inside(x, y, l.no_x, l.no_y, l.no_width, l.no_height)) return 1u;
    return std::nullopt;
}

struct OpenQuestion {
    unsigned selection = 1;  // starts on no
    std::optional<bool> answer;
    bool stick_latched = false;
    std::optional<unsigned> pressed;  // the button the left mouse button went down in
    std::array<std::optional<SDL_Event>, 6> last_axis_events;
    DialogFocus held;

    void answer_with(unsigned button) { answer = button == 0; }
};

void question_event(GuestContext& c, TakenWindow& window, const QuestionLayout& layout, OpenQuestion& q,
                    const SDL_Event& e) {
    switch (e.type) {
    case SDL_EVENT_QUIT: process_exit(0);
    case SDL_EVENT_KEY_DOWN: {
        if (e.key.repeat) break;
        const SDL_Keycode key = e.key.key;
        if (key == SDLK_F10 || key == SDLK_F11) {
            lend_event_to_window(c, window, e);
            break;
        }
        hold_key(q.held, e.key);
        if (key == SDLK_TAB || key == SDLK_UP || key == SDLK_DOWN) q.selection ^= 1;
        else if (key == SDLK_LEFT) q.selection = 0;
        else if (key == SDLK_RIGHT) q.selection = 1;
        break;
    }
    case SDL_EVENT_KEY_UP:
        if (!release_key(q.held, e)) break;
        if (is_activate_key(e.key.key)) q.answer_with(q.selection);
        else if (e.key.key == SDLK_ESCAPE) q.answer_with(1);
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (auto button = button_at(layout, e.motion.x, e.motion.y)) q.selection = *button;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        hold_button(q.held.held_mouse_buttons, e.button.button);
        if (e.button.button == SDL_BUTTON_LEFT) {
            q.pressed = button_at(layout, e.button.x, e.button.y);
            if (q.pressed) q.selection = *q.pressed;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (!release_button(q.held, q.held.held_mouse_buttons, e.button.button, e)) break;
        if (e.button.button == SDL_BUTTON_LEFT) {
            const auto button = button_at(layout, e.button.x, e.button.y);
            if (button && q.pressed == button) q.answer_with(*button);
            else q.pressed.reset();
        }
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
        if (e.gaxis.axis >= q.last_axis_events.size()) break;
        if (e.gaxis.axis == 0) {
            const float value = float(e.gaxis.value) / 32767.0f;
            if (!q.stick_latched && std::fabs(value) >= 0.5f) {
                q.stick_latched = true;
                q.selection = value >= 0 ? 1 : 0;
            } else if (q.stick_latched && std::fabs(value) < 0.3f) {
                q.stick_latched = false;
            }
        }
        q.last_axis_events[e.gaxis.axis] = e;
        break;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        hold_button(q.held.held_controller_buttons, e.gbutton.button);
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_DPAD_UP:
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: q.selection ^= 1; break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: q.selection = 0; break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: q.selection = 1; break;
        default: break;
        }
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (!release_button(q.held, q.held.held_controller_buttons, e.gbutton.button, e)) break;
        if (e.gbutton.button == SDL_GAMEPAD_BUTTON_SOUTH) q.answer_with(q.selection);
        else if (e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST || e.gbutton.button == SDL_GAMEPAD_BUTTON_START)
            q.answer_with(1);
        break;
    case SDL_EVENT_GAMEPAD_ADDED: window->sdl.SDL_OpenGamepad(e.gdevice.which); break;
    case SDL_EVENT_GAMEPAD_REMOVED: q.held.deferred_events.push_back(e); break;
    default: break;
    }
}

void draw_button(GameWindow& w, float x, float y, const std::string& label, bool selected) {
    set_colour(w, selected ? HIGHLIGHT_COLOUR : IDLE_BUTTON_COLOUR);
    fill_rect(w, x, y, BUTTON_WIDTH, BUTTON_HEIGHT);
    set_colour(w, selected ? ON_HIGHLIGHT_COLOUR : TEXT_COLOUR);
    draw_text(w, std::floor(x + (BUTTON_WIDTH - 8 * float(unicode_characters(label))) / 2), std::floor(y + 12), label);
}

}  // namespace

QuestionLayout layout_question(std::string_view title, std::string_view text) {
    std::vector<std::string> lines;
    for (std::string& word : words_of(text)) {
        if (!lines.empty() && !lines.back().empty() && lines.back().size() + 1 + word.size() <= LINE_BYTES)
            lines.back() += " " + word;
        else
            lines.push_back(std::move(word));
    }
    QuestionLayout l;
    const float n = float(lines.size());
    l.panel_x = 90;
    l.panel_width = 460;
    l.panel_height = n * 12 + 128;
    l.panel_y = std::floor((480 - l.panel_height) / 2);
    l.title_x = std::max(320 - 8 * float(unicode_characters(title)), 110.0f);
    l.title_y = l.panel_y + 20;
    for (size_t i = 0; i < lines.size(); ++i)
        l.lines.push_back(QuestionLine{110, l.panel_y + 56 + 12 * float(i), dialog_text_cstring(lines[i])});
    l.yes_x = 140;
    l.no_x = 340;
    l.yes_y = l.no_y = l.panel_y + 76 + 12 * n;
    l.yes_width = l.no_width = BUTTON_WIDTH;
    l.yes_height = l.no_height = BUTTON_HEIGHT;
    return l;
}

std::string dialog_text_cstring(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

void draw_dialog_panel(GameWindow& w, const QuestionLayout& l, const std::string& title, const std::string& yes_label,
                       const std::string& no_label, unsigned selected) {
    begin_panel(w, VEIL_OVER_QUESTION, l.panel_x, l.panel_y, l.panel_width, l.panel_height);
    draw_panel_title(w, l.title_x, l.title_y, title);
    set_colour(w, TEXT_COLOUR);
    for (const QuestionLine& line : l.lines) draw_text(w, line.x, line.y, line.text);
    draw_button(w, l.yes_x, l.yes_y, yes_label, selected == 0);
    draw_button(w, l.no_x, l.no_y, no_label, selected == 1);
    end_panel(w);
}

bool run_question(GuestContext& c, std::string_view title, std::string_view text, std::string_view yes_label,
                  std::string_view no_label) {
    TakenWindow window(*c.host);
    if (!window) return false;
    show_pointer_for_view(*window);
    const QuestionLayout layout = layout_question(title, text);
    const std::string title_text = dialog_text_cstring(title), yes = dialog_text_cstring(yes_label),
                      no = dialog_text_cstring(no_label);
    OpenQuestion q;
    while (!q.answer) {
        SDL_Event e;
        while (!q.answer && next_view_event(*window, e)) question_event(c, window, layout, q, e);
        if (q.answer) break;
        draw_dialog_panel(*window, layout, title_text, yes, no, q.selection);
        show_panel(*window);
        pace_panel(*window);
    }
    for (const auto& axis : q.last_axis_events)
        if (axis) q.held.deferred_events.push_back(*axis);
    finish_view_input(c, window, q.held.deferred_events);
    return *q.answer;
}

void snapshot_question(GuestContext& c, std::string_view title, std::string_view text, std::string_view yes_label,
                       std::string_view no_label) {
    GameWindow* w = c.host->window.get();
    if (w == nullptr) return;
    draw_dialog_panel(*w, layout_question(title, text), dialog_text_cstring(title), dialog_text_cstring(yes_label),
                      dialog_text_cstring(no_label), 1);
    save_panel_picture(c, *w, "question", "question");
}
