// Inside the runtime-drawn views (dialog view, menu, question): the panel
// look they share, how a picture of one reaches the window, and the input
// rules of their modal loops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/mod/host.h"
#include "host/video/controls.h"
#include "sys/sdl3_abi.h"

struct GuestContext;
struct GameWindow;

struct PanelColour {
    uint8_t r, g, b, a;
};

inline constexpr PanelColour VEIL_OVER_LIST{0, 0, 0, 110};
inline constexpr PanelColour VEIL_OVER_QUESTION{0, 0, 0, 150};
inline constexpr PanelColour PANEL_COLOUR{20, 24, 32, 235};
inline constexpr PanelColour BORDER_COLOUR{150, 160, 180, 255};
inline constexpr PanelColour TITLE_COLOUR{255, 220, 120, 255};
inline constexpr PanelColour TEXT_COLOUR{230, 230, 230, 255};
inline constexpr PanelColour ACCENT_COLOUR{255, 220, 120, 255};
inline constexpr PanelColour HIGHLIGHT_COLOUR{230, 180, 70, 255};
inline constexpr PanelColour ON_HIGHLIGHT_COLOUR{20, 20, 20, 255};
inline constexpr PanelColour GREY_TEXT_ROW_COLOUR{190, 196, 210, 255};
inline constexpr PanelColour GREY_COLOUR{110, 116, 130, 255};
inline constexpr PanelColour SEPARATOR_COLOUR{70, 78, 96, 255};
inline constexpr PanelColour IDLE_BUTTON_COLOUR{60, 66, 82, 255};

// The cells of UTF-8 text in the debug font: one per character, a byte that
// starts no character one of its own.
uint32_t unicode_characters(std::string_view text);

// Drawing with the window's 2D renderer in logical pixels.
void set_colour(GameWindow& w, PanelColour colour);
void fill_rect(GameWindow& w, float x, float y, float width, float height);
void draw_line(GameWindow& w, float x1, float y1, float x2, float y2);
void draw_text(GameWindow& w, float x, float y, const std::string& text);
// The background (the last game picture, or a clear overlay), the veil over
// the whole screen, the panel and its border; blending stays on.
void begin_panel(GameWindow& w, PanelColour veil, float x, float y, float width, float height);
// The title at double size; (x, y) in logical pixels.
void draw_panel_title(GameWindow& w, float x, float y, const std::string& title);
// Blending off: the panel is drawn, not shown yet.
void end_panel(GameWindow& w);
// What was drawn reaches the window, over the last game picture.
void show_panel(GameWindow& w);
// Without vertical sync a frame of the modal loops is held to about 60 Hz.
void pace_panel(const GameWindow& w);
// Script mode, for a panel just drawn: the window as it shows the panel is
// saved as "{out}/{name}.png", with "{what} saved as {name}.png" (or a line
// saying that the window can't be read back); then the panel is shown, and
// the next presentation draws the game picture again.
void save_panel_picture(GuestContext& c, GameWindow& w, std::string_view what, std::string_view name);

// The game window taken out of the Host while a modal view runs, and put
// back when this ends (also on the way out of the loop).
class TakenWindow {
public:
    explicit TakenWindow(Host& host) : host_(host), window_(std::move(host.window)) {}
    ~TakenWindow() { put_back(); }
    TakenWindow(const TakenWindow&) = delete;
    TakenWindow& operator=(const TakenWindow&) = delete;
    explicit operator bool() const { return window_ != nullptr; }
    GameWindow& operator*() { return *window_; }
    GameWindow* operator->() { return window_.get(); }
    void put_back() {
        if (window_) host_.window = std::move(window_);
    }
    void take() {
        if (!window_) window_ = std::move(host_.window);
    }

private:
    Host& host_;
    HostPart<GameWindow> window_;
};

// The window's own handling of an event (F10, F11), with the window back in
// the Host for the call.
void lend_event_to_window(GuestContext& c, TakenWindow& window, const SDL_Event& event);
// The next pending event, its mouse position in the logical screen.
bool next_view_event(GameWindow& w, SDL_Event& event);
// Relative mouse off and the system pointer shown while a view is up.
void show_pointer_for_view(GameWindow& w);
// The view is gone: the pointer hidden, the game picture redrawn next, the
// window back in the Host, and the events the view deferred handed to the
// game in order.
void finish_view_input(GuestContext& c, TakenWindow& window, std::vector<SDL_Event>& deferred);

// What went down while a view was shown, in its focus state.  A release of
// something that was not held went down before the view opened: it is
// deferred for the game.  A key repeat is no key going down: a key held
// since before the view repeats without becoming the view's, so its release
// still reaches the game.
void hold_key(DialogFocus& held, const SDL_KeyboardEvent& key);
bool release_key(DialogFocus& held, const SDL_Event& event);
void hold_button(uint64_t& bits, uint8_t button);
bool release_button(DialogFocus& held, uint64_t& bits, uint8_t button, const SDL_Event& event);
// Whatever the view wants to know about an event of these types.
bool is_activate_key(SDL_Keycode key);
