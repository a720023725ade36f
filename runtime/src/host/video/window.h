// The game window: one SDL3 window, opened the first time the guest needs a
// screen and kept until the process ends, drawn either through OpenGL 3.3
// (which the Glide renderer shares) or through SDL's own 2D renderer.
// Everything the game sees is in the 640x480 logical screen, letterboxed at
// 4:3 into whatever size the window has.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/gl/gl.h"
#include "host/mod/host.h"
#include "sys/sdl3_abi.h"

struct GuestContext;
struct MenuNode;

// The SDL3 functions the window calls once it is open.
#define RECOMP_WINDOW_SDL_FUNCTIONS(X)                                                                     \
    X(SDL_GL_SwapWindow) X(SDL_GetWindowSize) X(SDL_GetWindowSizeInPixels) X(SDL_FlushRenderer)              \
    X(SDL_GetDisplayForWindow) X(SDL_GetCurrentDisplayMode) X(SDL_SetWindowRelativeMouseMode)                \
    X(SDL_WarpMouseInWindow) X(SDL_RenderCoordinatesToWindow) X(SDL_CreateTexture) X(SDL_UpdateTexture)      \
    X(SDL_RenderClear) X(SDL_RenderTexture) X(SDL_RenderPresent) X(SDL_PollEvent)                            \
    X(SDL_ConvertEventToRenderCoordinates) X(SDL_SetWindowFullscreen) X(SDL_OpenGamepad)                     \
    X(SDL_SetRenderDrawBlendMode) X(SDL_SetRenderDrawColor) X(SDL_RenderFillRect) X(SDL_RenderLine)          \
    X(SDL_RenderDebugText) X(SDL_SetRenderScale) X(SDL_ShowCursor) X(SDL_HideCursor)                         \
    /* reading the SDL renderer's picture back; either may be missing */                                    \
    X(SDL_RenderReadPixels) X(SDL_ConvertSurface)                                                            \
    /* for letting go of the window when its record is dropped */                                           \
    X(SDL_DestroyTexture) X(SDL_DestroyRenderer) X(SDL_DestroySurface) X(SDL_GL_DestroyContext)              \
    X(SDL_DestroyWindow)

struct WindowSdl {
#define RECOMP_WINDOW_SDL_MEMBER(name) name##_fn name = nullptr;
    RECOMP_WINDOW_SDL_FUNCTIONS(RECOMP_WINDOW_SDL_MEMBER)
#undef RECOMP_WINDOW_SDL_MEMBER
};

inline constexpr unsigned FRAME_TIME_CAPACITY = 120;
inline constexpr uint8_t BACKEND_SDL_RENDERER = 2;

struct GameWindow {
    GameWindow();
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    std::deque<float> frame_times;  // milliseconds, oldest first, at most 120
    Clock::time_point last_present;
    uint8_t last_source = 2;  // 2 nothing shown yet, 1 Glide, 0 the 2D side
    uint64_t last_frame_count = 0;
    std::optional<GlFunctions> gl;  // OpenGL back end only
    WindowSdl sdl;
    PictureProgram picture_program;
    SDL_Surface* overlay_surface = nullptr;  // OpenGL: 640x480 ABGR8888 for the overlay and widgets
    GLuint picture_texture = 0;
    GLuint overlay_texture = 0;
    GLuint shown_texture = 0;  // what the last draw_frame_source drew
    // 2: the SDL renderer; 0 or 1: OpenGL, 1 when the overlay was blended
    // over the last picture.
    uint8_t backend = BACKEND_SDL_RENDERER;
    SDL_Window* sdl_window = nullptr;
    // The window's renderer, or with OpenGL the software renderer that draws
    // into the overlay surface.
    SDL_Renderer* sdl_renderer = nullptr;
    SDL_Texture* streaming_texture = nullptr;  // SDL renderer only
    SDL_GLContext gl_context = nullptr;
    float motion_remainder[2] = {0, 0};
    float display_ms = 0;
    uint32_t mouse_buttons = 0;  // held SDL mouse buttons, bit (1 << button)
    bool stats_overlay = false;  // the statistics overlay that F10 toggles
    bool is_fullscreen = false;  // as SDL's last enter or leave fullscreen event said
    bool vsync = false;
    bool relative_mouse = false;
    bool mouse_captured = false;  // relative for good: the game's DOS mouse handler runs
    bool texture_failure_reported = false;
    // Draws again the runtime view that stays on the window while a script
    // drives it (a dialog's loop runs the script's steps), so that a read of
    // the window shows it; none while the window shows the game's picture.
    std::function<void(GameWindow&)> shown_view;

    bool uses_opengl() const { return backend != BACKEND_SDL_RENDERER; }
};

// The next presentation draws the game's picture anew, changed or not:
// after a runtime-drawn view, and when the window system lost what the
// window showed (a resize, an expose, fullscreen on or off).
inline void redraw_game_picture_next(GameWindow& w) {
    w.last_source = 2;
    w.last_frame_count = 0;
}

// Opens the window with the game's title and 64x64 RGBA icon; none when the
// run is headless, SDL3 is missing or its video can't start.  `gl_lookup`
// stands in for SDL's OpenGL lookup (tests use it); none means SDL's.
HostPart<GameWindow> video_open(std::string_view title, std::span<const uint8_t> icon,
                                GlLookup gl_lookup = nullptr);
// Opens the window into the Host when it has none.
void open_game_window(GuestContext& c);

// The display's frame period: 1/rate for rates of 24 Hz and more, else
// 16,667,000 ns.
Clock::duration display_refresh_period(const GameWindow& window);

// The letterbox rule: the 4:3 rectangle centred in a w x h window.
ViewportRect letterbox(int w, int h);
// A point of the logical screen in window coordinates.
std::pair<float, float> logical_to_window(const GameWindow& window, float x, float y);
// Rewrites a mouse event's position (and motion) from window coordinates to
// the logical screen.
void window_to_logical(const GameWindow& window, SDL_Event& event);
// SDL renderer back end: the streaming texture becomes XRGB8888 of that
// size; it stays as it was when the new one can't be made.
void recreate_streaming_texture(GameWindow& window, int width, int height);

// Every SDL event of the window: keys, mouse, controller, quit.
void handle_window_event(GuestContext& c, const SDL_Event& event);
// The game or a script moves the cursor; while a button is held this turns
// relative mouse motion on until every button is released.
void set_cursor_position(GuestContext& c, uint32_t x, uint32_t y);
// The DOS mouse handler takes the mouse for good (relative motion).
void capture_mouse(GuestContext& c);
// The held mouse buttons in INT 33h order: bit 0 left, bit 1 right, bit 2 middle.
uint32_t dos_mouse_buttons(GuestContext& c);
// A closed window while the script still has steps: the run was cut short.
inline constexpr int EXIT_WINDOW_CLOSED_BEFORE_SCRIPT_END = 4;

// The runtime's yes/no question and menu over the game window.
bool ask_question(GuestContext& c, std::string_view title, std::string_view text, std::string_view yes_label,
                  std::string_view no_label);
// The menu's top-level items; the chosen item's command id, or none.
std::optional<uint32_t> show_menu(GuestContext& c, std::string_view title, const std::vector<MenuNode>& nodes);
