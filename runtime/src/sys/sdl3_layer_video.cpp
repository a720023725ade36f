// SDL3's windows, displays, mouse modes and OpenGL over SDL2.  SDL3 numbers
// displays from 1 where SDL2 counts them from 0, takes booleans where SDL2
// took flags, and reports success as true where SDL2 returned 0.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sys/sdl3_layer.h"

namespace sdl3_layer {

sdl2::Window* unwrap(SDL_Window* window) {
    return window ? reinterpret_cast<LayerWindow*>(window)->window : nullptr;
}
LayerWindow* layer_window(SDL_Window* window) { return reinterpret_cast<LayerWindow*>(window); }

namespace {

const sdl2::Api& sdl() { return *sdl2::api(); }

// The windows that exist, for their fullscreen events.
std::vector<LayerWindow*> live_windows;

}  // namespace

bool fullscreen_change(SDL_Event* event) {
    for (LayerWindow* w : live_windows) {
        const bool now = (sdl().SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (now == w->fullscreen_reported) continue;
        if (event == nullptr) return true;
        w->fullscreen_reported = now;
        std::memset(event, 0, sizeof *event);
        event->type = now ? SDL_EVENT_WINDOW_ENTER_FULLSCREEN : SDL_EVENT_WINDOW_LEAVE_FULLSCREEN;
        event->window.windowID = w->id;
        return true;
    }
    return false;
}

namespace {

// Window flags that SDL2 has under another bit, and those it has the same.
constexpr SDL_WindowFlags SAME_BITS = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED |
                                      SDL_WINDOW_MOUSE_GRABBED | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS |
                                      SDL_WINDOW_MOUSE_CAPTURE | SDL_WINDOW_UTILITY | SDL_WINDOW_TOOLTIP |
                                      SDL_WINDOW_POPUP_MENU | SDL_WINDOW_KEYBOARD_GRABBED | SDL_WINDOW_VULKAN |
                                      SDL_WINDOW_METAL;

uint32_t to_sdl2_flags(SDL_WindowFlags flags) {
    uint32_t out = uint32_t(flags & SAME_BITS);
    // SDL3's fullscreen without a chosen mode is the desktop's own size.
    if (flags & SDL_WINDOW_FULLSCREEN) out |= sdl2::WINDOW_FULLSCREEN_DESKTOP;
    if (flags & SDL_WINDOW_HIGH_PIXEL_DENSITY) out |= sdl2::WINDOW_ALLOW_HIGHDPI;
    if (flags & SDL_WINDOW_ALWAYS_ON_TOP) out |= sdl2::WINDOW_ALWAYS_ON_TOP;
    return out;
}

SDL_WindowFlags from_sdl2_flags(uint32_t flags) {
    SDL_WindowFlags out = flags & SAME_BITS;
    if (flags & SDL_WINDOW_FULLSCREEN) out |= SDL_WINDOW_FULLSCREEN;
    if (flags & sdl2::WINDOW_ALLOW_HIGHDPI) out |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (flags & sdl2::WINDOW_ALWAYS_ON_TOP) out |= SDL_WINDOW_ALWAYS_ON_TOP;
    return out;
}

SDL_Window* layer_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags) {
    sdl2::Window* window = sdl().SDL_CreateWindow(title ? title : "", sdl2::WINDOWPOS_UNDEFINED,
                                                  sdl2::WINDOWPOS_UNDEFINED, w, h, to_sdl2_flags(flags));
    if (window == nullptr) return nullptr;
    auto* wrapped = new LayerWindow{window, sdl().SDL_GetWindowID(window)};
    live_windows.push_back(wrapped);
    return reinterpret_cast<SDL_Window*>(wrapped);
}

void layer_DestroyWindow(SDL_Window* window) {
    if (window == nullptr) return;
    sdl().SDL_DestroyWindow(unwrap(window));
    std::erase(live_windows, layer_window(window));
    delete layer_window(window);
}

SDL_WindowID layer_GetWindowID(SDL_Window* window) { return window ? layer_window(window)->id : 0; }

SDL_WindowFlags layer_GetWindowFlags(SDL_Window* window) {
    if (window == nullptr) return 0;
    SDL_WindowFlags flags = from_sdl2_flags(sdl().SDL_GetWindowFlags(unwrap(window)));
    if (sdl().SDL_GetRelativeMouseMode()) flags |= SDL_WINDOW_MOUSE_RELATIVE_MODE;
    return flags;
}

bool layer_GetWindowSize(SDL_Window* window, int* w, int* h) {
    if (window == nullptr) return fail("no window");
    sdl().SDL_GetWindowSize(unwrap(window), w, h);
    return true;
}

bool layer_SetWindowSize(SDL_Window* window, int w, int h) {
    if (window == nullptr || w < 1 || h < 1) return fail("no window or no size");
    sdl().SDL_SetWindowSize(unwrap(window), w, h);
    return true;
}

bool layer_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h) {
    if (window == nullptr) return fail("no window");
    sdl().SDL_GetWindowSizeInPixels(unwrap(window), w, h);
    return true;
}

bool layer_SetWindowFullscreen(SDL_Window* window, bool fullscreen) {
    if (window == nullptr) return fail("no window");
    return sdl().SDL_SetWindowFullscreen(unwrap(window), fullscreen ? sdl2::WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool layer_SetWindowIcon(SDL_Window* window, SDL_Surface* icon) {
    if (window == nullptr || icon == nullptr) return fail("no window or no icon");
    sdl().SDL_SetWindowIcon(unwrap(window), unwrap(icon));
    return true;
}

bool layer_ShowWindow(SDL_Window* window) {
    if (window == nullptr) return fail("no window");
    sdl().SDL_ShowWindow(unwrap(window));
    return true;
}

SDL_DisplayID layer_GetDisplayForWindow(SDL_Window* window) {
    if (window == nullptr) return fail("no window"), 0;
    int index = sdl().SDL_GetWindowDisplayIndex(unwrap(window));
    return index < 0 ? 0 : SDL_DisplayID(index + 1);
}

SDL_DisplayID layer_GetPrimaryDisplay() { return sdl().SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }

const SDL_DisplayMode* layer_GetCurrentDisplayMode(SDL_DisplayID display) {
    // SDL3 hands out modes it keeps; these stay until the next call for the
    // same display.
    static std::array<SDL_DisplayMode, 16> modes{};
    if (display < 1 || display > modes.size()) return fail("no such display"), nullptr;
    sdl2::DisplayMode mode{};
    if (sdl().SDL_GetCurrentDisplayMode(int(display - 1), &mode) != 0) return nullptr;
    SDL_DisplayMode& out = modes[display - 1];
    out = SDL_DisplayMode{};
    out.displayID = display;
    out.format = mode.format;
    out.w = mode.w;
    out.h = mode.h;
    out.pixel_density = 1.0f;
    out.refresh_rate = float(mode.refresh_rate);
    out.refresh_rate_numerator = mode.refresh_rate;
    out.refresh_rate_denominator = mode.refresh_rate ? 1 : 0;
    return &out;
}

bool layer_GetDisplayUsableBounds(SDL_DisplayID display, SDL_Rect* rect) {
    if (display < 1 || rect == nullptr) return fail("no such display");
    sdl2::Rect bounds{};
    if (sdl().SDL_GetDisplayUsableBounds(int(display - 1), &bounds) != 0) return false;
    *rect = SDL_Rect{bounds.x, bounds.y, bounds.w, bounds.h};
    return true;
}

// SDL2 has one relative mode for the whole application.
bool layer_SetWindowRelativeMouseMode(SDL_Window* window, bool enabled) {
    if (window == nullptr) return fail("no window");
    return sdl().SDL_SetRelativeMouseMode(enabled ? 1 : 0) == 0;
}

void layer_WarpMouseInWindow(SDL_Window* window, float x, float y) {
    sdl().SDL_WarpMouseInWindow(unwrap(window), int(x), int(y));
}

bool layer_ShowCursor() { return sdl().SDL_ShowCursor(1) >= 0; }
bool layer_HideCursor() { return sdl().SDL_ShowCursor(0) >= 0; }

// SDL3 dropped SDL2's EGL attribute, so the later attributes sit one lower.
bool layer_GL_SetAttribute(SDL_GLAttr attr, int value) {
    if (attr < 0 || attr >= SDL_GL_EGL_PLATFORM) return fail("this SDL has no such OpenGL attribute");
    int sdl2_attr = attr < sdl2::GL_CONTEXT_EGL ? attr : attr + 1;
    return sdl().SDL_GL_SetAttribute(sdl2_attr, value) == 0;
}

SDL_GLContext layer_GL_CreateContext(SDL_Window* window) {
    if (window == nullptr) return fail("no window"), nullptr;
    return static_cast<SDL_GLContext>(sdl().SDL_GL_CreateContext(unwrap(window)));
}

bool layer_GL_DestroyContext(SDL_GLContext context) {
    if (context == nullptr) return fail("no OpenGL context");
    sdl().SDL_GL_DeleteContext(context);
    return true;
}

SDL_FunctionPointer layer_GL_GetProcAddress(const char* name) {
    return reinterpret_cast<SDL_FunctionPointer>(sdl().SDL_GL_GetProcAddress(name));
}

bool layer_GL_SetSwapInterval(int interval) { return sdl().SDL_GL_SetSwapInterval(interval) == 0; }

bool layer_GL_SwapWindow(SDL_Window* window) {
    if (window == nullptr) return fail("no window");
    sdl().SDL_GL_SwapWindow(unwrap(window));
    return true;
}

const SymbolRow rows[] = {
    SDL3_LAYER_ROW(SDL_CreateWindow, layer_CreateWindow),
    SDL3_LAYER_ROW(SDL_DestroyWindow, layer_DestroyWindow),
    SDL3_LAYER_ROW(SDL_GetWindowID, layer_GetWindowID),
    SDL3_LAYER_ROW(SDL_GetWindowFlags, layer_GetWindowFlags),
    SDL3_LAYER_ROW(SDL_GetWindowSize, layer_GetWindowSize),
    SDL3_LAYER_ROW(SDL_SetWindowSize, layer_SetWindowSize),
    SDL3_LAYER_ROW(SDL_GetWindowSizeInPixels, layer_GetWindowSizeInPixels),
    SDL3_LAYER_ROW(SDL_SetWindowFullscreen, layer_SetWindowFullscreen),
    SDL3_LAYER_ROW(SDL_SetWindowIcon, layer_SetWindowIcon),
    SDL3_LAYER_ROW(SDL_ShowWindow, layer_ShowWindow),
    SDL3_LAYER_ROW(SDL_GetDisplayForWindow, layer_GetDisplayForWindow),
    SDL3_LAYER_ROW(SDL_GetPrimaryDisplay, layer_GetPrimaryDisplay),
    SDL3_LAYER_ROW(SDL_GetCurrentDisplayMode, layer_GetCurrentDisplayMode),
    SDL3_LAYER_ROW(SDL_GetDisplayUsableBounds, layer_GetDisplayUsableBounds),
    SDL3_LAYER_ROW(SDL_SetWindowRelativeMouseMode, layer_SetWindowRelativeMouseMode),
    SDL3_LAYER_ROW(SDL_WarpMouseInWindow, layer_WarpMouseInWindow),
    SDL3_LAYER_ROW(SDL_ShowCursor, layer_ShowCursor),
    SDL3_LAYER_ROW(SDL_HideCursor, layer_HideCursor),
    SDL3_LAYER_ROW(SDL_GL_SetAttribute, layer_GL_SetAttribute),
    SDL3_LAYER_ROW(SDL_GL_CreateContext, layer_GL_CreateContext),
    SDL3_LAYER_ROW(SDL_GL_DestroyContext, layer_GL_DestroyContext),
    SDL3_LAYER_ROW(SDL_GL_GetProcAddress, layer_GL_GetProcAddress),
    SDL3_LAYER_ROW(SDL_GL_SetSwapInterval, layer_GL_SetSwapInterval),
    SDL3_LAYER_ROW(SDL_GL_SwapWindow, layer_GL_SwapWindow),
};

}  // namespace

std::span<const SymbolRow> video_rows() { return rows; }

}  // namespace sdl3_layer
