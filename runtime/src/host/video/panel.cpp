// The panel look shared by the runtime-drawn views and the rules of their
// modal loops: a darkened game picture, a dark panel with a light border, a
// title at double size, and input that remembers what went down while the
// view was up, so releases of earlier presses still reach the game.
#include "host/video/panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/script/png.h"
#include "host/script/script.h"
#include "host/video/capture.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "sys/debug_text.h"
#include "sys/environment.h"
#include "sys/thread.h"

uint32_t unicode_characters(std::string_view text) { return uint32_t(debug_text_cells(text)); }

void set_colour(GameWindow& w, PanelColour c) { w.sdl.SDL_SetRenderDrawColor(w.sdl_renderer, c.r, c.g, c.b, c.a); }

void fill_rect(GameWindow& w, float x, float y, float width, float height) {
    const SDL_FRect rect{x, y, width, height};
    w.sdl.SDL_RenderFillRect(w.sdl_renderer, &rect);
}

void draw_line(GameWindow& w, float x1, float y1, float x2, float y2) {
    w.sdl.SDL_RenderLine(w.sdl_renderer, x1, y1, x2, y2);
}

void draw_text(GameWindow& w, float x, float y, const std::string& text) {
    w.sdl.SDL_RenderDebugText(w.sdl_renderer, x, y, text.c_str());
}

void begin_panel(GameWindow& w, PanelColour veil, float x, float y, float width, float height) {
    if (w.uses_opengl()) {
        set_colour(w, PanelColour{0, 0, 0, 0});
        w.sdl.SDL_RenderClear(w.sdl_renderer);
    } else {
        set_colour(w, PanelColour{0, 0, 0, 255});
        w.sdl.SDL_RenderClear(w.sdl_renderer);
        if (w.streaming_texture) w.sdl.SDL_RenderTexture(w.sdl_renderer, w.streaming_texture, nullptr, nullptr);
    }
    w.sdl.SDL_SetRenderDrawBlendMode(w.sdl_renderer, SDL_BLENDMODE_BLEND);
    set_colour(w, veil);
    fill_rect(w, 0, 0, 640, 480);
    set_colour(w, PANEL_COLOUR);
    fill_rect(w, x, y, width, height);
    set_colour(w, BORDER_COLOUR);
    const float right = x + width - 1, bottom = y + height - 1;
    draw_line(w, x, y, right, y);
    draw_line(w, x, bottom, right, bottom);
    draw_line(w, x, y, x, bottom);
    draw_line(w, right, y, right, bottom);
}

void draw_panel_title(GameWindow& w, float x, float y, const std::string& title) {
    set_colour(w, TITLE_COLOUR);
    w.sdl.SDL_SetRenderScale(w.sdl_renderer, 2, 2);
    draw_text(w, std::floor(x / 2), y / 2, title);
    w.sdl.SDL_SetRenderScale(w.sdl_renderer, 1, 1);
}

void end_panel(GameWindow& w) { w.sdl.SDL_SetRenderDrawBlendMode(w.sdl_renderer, SDL_BLENDMODE_NONE); }

void show_panel(GameWindow& w) {
    if (!w.uses_opengl()) {
        w.sdl.SDL_RenderPresent(w.sdl_renderer);
        return;
    }
    draw_frame_source(w, FrameSource{FrameSource::PREVIOUS}, true);
    w.sdl.SDL_GL_SwapWindow(w.sdl_window);
}

void pace_panel(const GameWindow& w) {
    if (!w.vsync) sleep_at_least(std::chrono::nanoseconds(16'667'000));
}

void save_panel_picture(GuestContext& c, GameWindow& w, std::string_view what, std::string_view name) {
    // Read before it is shown: the SDL renderer's back buffer holds nothing
    // once presented.  With OpenGL the panel is in the overlay surface.
    if (w.uses_opengl()) draw_frame_source(w, FrameSource{FrameSource::PREVIOUS}, true);
    const std::optional<RgbPicture> picture = read_drawn_window_rgb(w);
    show_panel(w);
    redraw_game_picture_next(w);
    if (!picture) {
        fmt::print("{} not saved as {}.png: the game window can't be read back\n", what, name);
        return;
    }
    const std::string path = fmt::format("{}/{}.png", c.host->script->out_dir, name);
    if (write_png(path, picture->width, picture->height, picture->rgb)) fmt::print("{} saved as {}.png\n", what, name);
}

void lend_event_to_window(GuestContext& c, TakenWindow& window, const SDL_Event& event) {
    window.put_back();
    handle_window_event(c, event);
    window.take();
}

bool next_view_event(GameWindow& w, SDL_Event& event) {
    if (!w.sdl.SDL_PollEvent(&event)) return false;
    if (event.type >= SDL_EVENT_MOUSE_MOTION && event.type <= SDL_EVENT_MOUSE_BUTTON_UP) window_to_logical(w, event);
    return true;
}

void show_pointer_for_view(GameWindow& w) {
    w.sdl.SDL_SetWindowRelativeMouseMode(w.sdl_window, false);
    w.sdl.SDL_ShowCursor();
    w.relative_mouse = false;
}

void finish_view_input(GuestContext& c, TakenWindow& window, std::vector<SDL_Event>& deferred) {
    if (window) {
        window->sdl.SDL_HideCursor();
        redraw_game_picture_next(*window);
    }
    window.put_back();
    std::vector<SDL_Event> events = std::move(deferred);
    deferred.clear();
    if (!c.host->window) return;
    for (const SDL_Event& event : events) handle_window_event(c, event);
}

void hold_key(DialogFocus& held, const SDL_KeyboardEvent& key) {
    if (!key.repeat && std::find(held.held_keys.begin(), held.held_keys.end(), key.key) == held.held_keys.end())
        held.held_keys.push_back(key.key);
}

bool release_key(DialogFocus& held, const SDL_Event& event) {
    auto found = std::find(held.held_keys.begin(), held.held_keys.end(), event.key.key);
    if (found == held.held_keys.end()) {
        held.deferred_events.push_back(event);
        return false;
    }
    held.held_keys.erase(found);
    return true;
}

void hold_button(uint64_t& bits, uint8_t button) {
    if (button < 64) bits |= uint64_t(1) << button;
}

bool release_button(DialogFocus& held, uint64_t& bits, uint8_t button, const SDL_Event& event) {
    const uint64_t bit = button < 64 ? uint64_t(1) << button : 0;
    if ((bits & bit) == 0) {
        held.deferred_events.push_back(event);
        return false;
    }
    bits &= ~bit;
    return true;
}

bool is_activate_key(SDL_Keycode key) { return key == SDLK_RETURN || key == SDLK_SPACE || key == SDLK_KP_ENTER; }
