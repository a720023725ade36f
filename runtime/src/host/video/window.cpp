// Opening the game window and choosing its back end, once: OpenGL when a
// 3.3 core context with every entry point can be had and is not a software
// rasteriser (unless RECOMP_GLIDE=gpu keeps one), else SDL's 2D renderer.
// Also the coordinate conversions between the window and the 640x480
// logical screen, which every picture and every mouse event go through.
#include "host/video/window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/script/script.h"
#include "host/video/dialog.h"
#include "host/video/menu.h"
#include "sys/environment.h"
#include "sys/sdl.h"

namespace {

template <typename F>
F need(void* library, const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(library, name));
}
template <typename F>
F maybe(void* library, const char* name) {
    return reinterpret_cast<F>(sdl_symbol(library, name));
}
#define NEED(name) need<name##_fn>(library, #name)
#define MAYBE(name) maybe<name##_fn>(library, #name)

bool env_is(const char* name, const char* value) { return env_text(name) == value; }

// Mesa's and others' processor rasterisers: the game's own processor
// rasteriser is faster than OpenGL drawn by the processor.
bool is_software_opengl(std::string renderer) {
    std::transform(renderer.begin(), renderer.end(), renderer.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software"})
        if (renderer.find(word) != std::string::npos) return true;
    return false;
}

void report_texture_failure(GameWindow& w, void* library) {
    if (w.texture_failure_reported) return;
    w.texture_failure_reported = true;
    fmt::print("the game window's picture texture couldn't be made ({}), so the window stays black\n",
               sdl_error(library));
}

// The OpenGL back end on a window of its own; false (with the window gone
// and a line saying why) when OpenGL can't be used.
bool open_opengl(void* library, GameWindow& w, const std::string& title, bool keep_software, GlLookup gl_lookup) {
    auto set_attribute = NEED(SDL_GL_SetAttribute);
    auto destroy_window = NEED(SDL_DestroyWindow);
    set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = NEED(SDL_CreateWindow)(title.c_str(), 1280, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        fmt::print("no OpenGL window here ({}), so the processor draws\n", sdl_error(library));
        return false;
    }

    auto create_context = NEED(SDL_GL_CreateContext);
    auto destroy_context = NEED(SDL_GL_DestroyContext);
    auto get_proc_address = NEED(SDL_GL_GetProcAddress);
    auto set_swap_interval = NEED(SDL_GL_SetSwapInterval);
    auto create_surface = NEED(SDL_CreateSurface);
    auto create_software_renderer = NEED(SDL_CreateSoftwareRenderer);

    SDL_GLContext context = create_context(window);
    if (context == nullptr) {
        fmt::print("no OpenGL 3.3 here, so the processor draws\n");
        destroy_window(window);
        return false;
    }
    auto give_up = [&] {
        destroy_context(context);
        destroy_window(window);
        return false;
    };
    std::optional<GlFunctions> gl = load_gl_functions(gl_lookup ? gl_lookup : get_proc_address);
    if (!gl) return give_up();
    const std::string renderer = gl_string(*gl, GL_RENDERER);
    const std::string version = gl_string(*gl, GL_VERSION);
    if (!keep_software && is_software_opengl(renderer)) {
        fmt::print("OpenGL here is software ({}), so the processor draws\n", renderer);
        return give_up();
    }
    fmt::print("OpenGL {} on {}\n", version, renderer);
    auto program = present_program(*gl);
    if (auto* log = std::get_if<std::string>(&program)) {
        fmt::print("OpenGL can't be used, so the processor draws: {}\n", *log);
        return give_up();
    }
    SDL_Surface* overlay = create_surface(640, 480, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* overlay_renderer = overlay ? create_software_renderer(overlay) : nullptr;
    if (overlay_renderer == nullptr) {
        if (overlay && w.sdl.SDL_DestroySurface) w.sdl.SDL_DestroySurface(overlay);
        return give_up();
    }
    w.picture_texture = create_texture(*gl, GL_LINEAR);
    w.overlay_texture = create_texture(*gl, GL_NEAREST);
    w.sdl.SDL_GL_SwapWindow = NEED(SDL_GL_SwapWindow);
    w.sdl.SDL_GetWindowSize = NEED(SDL_GetWindowSize);
    w.sdl.SDL_GetWindowSizeInPixels = NEED(SDL_GetWindowSizeInPixels);
    w.sdl.SDL_FlushRenderer = NEED(SDL_FlushRenderer);
    if (!env_is_set("RECOMP_NO_VSYNC")) {
        // Adaptive first: a late frame tears instead of waiting a whole period.
        w.vsync = set_swap_interval(-1) || set_swap_interval(1);
    } else {
        set_swap_interval(0);
        w.vsync = false;
    }
    w.sdl_window = window;
    w.gl_context = context;
    w.gl = *gl;
    w.picture_program = std::get<PictureProgram>(program);
    w.overlay_surface = overlay;
    w.sdl_renderer = overlay_renderer;
    w.streaming_texture = nullptr;
    w.backend = 0;
    return true;
}

}  // namespace

GameWindow::GameWindow() : last_present(Clock::now()) {}

GameWindow::~GameWindow() {
    if (streaming_texture && sdl.SDL_DestroyTexture) sdl.SDL_DestroyTexture(streaming_texture);
    if (sdl_renderer && sdl.SDL_DestroyRenderer) sdl.SDL_DestroyRenderer(sdl_renderer);
    if (overlay_surface && sdl.SDL_DestroySurface) sdl.SDL_DestroySurface(overlay_surface);
    if (gl_context && sdl.SDL_GL_DestroyContext) sdl.SDL_GL_DestroyContext(gl_context);
    if (sdl_window && sdl.SDL_DestroyWindow) sdl.SDL_DestroyWindow(sdl_window);
}

HostPart<GameWindow> video_open(std::string_view title, std::span<const uint8_t> icon, GlLookup gl_lookup) {
    if (env_is_set("RECOMP_HEADLESS")) return nullptr;
    void* library = sdl_library();
    if (library == nullptr) return nullptr;
    auto init = NEED(SDL_Init);
    auto create_window = NEED(SDL_CreateWindow);
    auto create_renderer = NEED(SDL_CreateRenderer);
    auto set_logical_presentation = NEED(SDL_SetRenderLogicalPresentation);
    auto create_texture = NEED(SDL_CreateTexture);
    auto hide_cursor = NEED(SDL_HideCursor);
    if (!init(SDL_INIT_VIDEO)) {
        fmt::print("there is no display for the game window, so the game runs without a window ({})\n",
                   sdl_error(library));
        return nullptr;
    }
    init(SDL_INIT_GAMEPAD);

    HostPart<GameWindow> w(new GameWindow());
    w->sdl.SDL_DestroyTexture = MAYBE(SDL_DestroyTexture);
    w->sdl.SDL_DestroyRenderer = MAYBE(SDL_DestroyRenderer);
    w->sdl.SDL_DestroySurface = MAYBE(SDL_DestroySurface);
    w->sdl.SDL_GL_DestroyContext = MAYBE(SDL_GL_DestroyContext);
    w->sdl.SDL_DestroyWindow = MAYBE(SDL_DestroyWindow);
    const std::string title_text(title);

    bool opengl = false;
    if (!env_is("RECOMP_GLIDE", "cpu")) opengl = open_opengl(library, *w, title_text, env_is("RECOMP_GLIDE", "gpu"), gl_lookup);
    if (!opengl) {
        w->sdl_window = create_window(title_text.c_str(), 1280, 960, SDL_WINDOW_RESIZABLE);
        if (w->sdl_window == nullptr) {
            fmt::print("the game window couldn't be opened, so the game runs without a window ({})\n",
                       sdl_error(library));
            return nullptr;
        }
    }

    if (icon.size() == 64 * 64 * 4) {
        auto surface_from = NEED(SDL_CreateSurfaceFrom);
        auto set_icon = NEED(SDL_SetWindowIcon);
        if (SDL_Surface* surface =
                surface_from(64, 64, SDL_PIXELFORMAT_ABGR8888, const_cast<uint8_t*>(icon.data()), 256)) {
            set_icon(w->sdl_window, surface);
            if (w->sdl.SDL_DestroySurface) w->sdl.SDL_DestroySurface(surface);
        }
    }

    if (!opengl) {
        w->sdl_renderer = create_renderer(w->sdl_window, nullptr);
        if (w->sdl_renderer == nullptr) {
            // A window nothing can draw into would stay open and unanswered.
            fmt::print("the game window couldn't get a renderer ({}), so it is closed again\n", sdl_error(library));
            return nullptr;
        }
        auto set_vsync = NEED(SDL_SetRenderVSync);
        w->vsync = env_is_set("RECOMP_NO_VSYNC") ? false : set_vsync(w->sdl_renderer, 1);
        set_logical_presentation(w->sdl_renderer, 640, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        w->streaming_texture =
            create_texture(w->sdl_renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, 640, 480);
        if (w->streaming_texture == nullptr) report_texture_failure(*w, library);
        w->backend = BACKEND_SDL_RENDERER;
    }

    hide_cursor();  // the game draws its own pointer
    w->sdl.SDL_SetWindowFullscreen = NEED(SDL_SetWindowFullscreen);
    // is_fullscreen follows when SDL confirms the request with its event.
    if (env_is("RECOMP_FULLSCREEN", "1")) w->sdl.SDL_SetWindowFullscreen(w->sdl_window, true);
    w->last_present = Clock::now();
    w->sdl.SDL_CreateTexture = create_texture;
    w->sdl.SDL_GetDisplayForWindow = NEED(SDL_GetDisplayForWindow);
    w->sdl.SDL_GetCurrentDisplayMode = NEED(SDL_GetCurrentDisplayMode);
    w->sdl.SDL_SetWindowRelativeMouseMode = NEED(SDL_SetWindowRelativeMouseMode);
    w->sdl.SDL_RenderCoordinatesToWindow = NEED(SDL_RenderCoordinatesToWindow);
    w->sdl.SDL_WarpMouseInWindow = NEED(SDL_WarpMouseInWindow);
    w->sdl.SDL_UpdateTexture = NEED(SDL_UpdateTexture);
    w->sdl.SDL_RenderClear = NEED(SDL_RenderClear);
    w->sdl.SDL_RenderTexture = NEED(SDL_RenderTexture);
    w->sdl.SDL_RenderPresent = NEED(SDL_RenderPresent);
    w->sdl.SDL_PollEvent = NEED(SDL_PollEvent);
    w->sdl.SDL_ConvertEventToRenderCoordinates = NEED(SDL_ConvertEventToRenderCoordinates);
    w->sdl.SDL_OpenGamepad = NEED(SDL_OpenGamepad);
    w->sdl.SDL_SetRenderDrawBlendMode = NEED(SDL_SetRenderDrawBlendMode);
    w->sdl.SDL_SetRenderDrawColor = NEED(SDL_SetRenderDrawColor);
    w->sdl.SDL_RenderFillRect = NEED(SDL_RenderFillRect);
    w->sdl.SDL_RenderLine = NEED(SDL_RenderLine);
    w->sdl.SDL_RenderDebugText = NEED(SDL_RenderDebugText);
    w->sdl.SDL_SetRenderScale = NEED(SDL_SetRenderScale);
    w->sdl.SDL_ShowCursor = NEED(SDL_ShowCursor);
    w->sdl.SDL_HideCursor = hide_cursor;
    // The read-back's size, for either back end.
    w->sdl.SDL_GetWindowSizeInPixels = NEED(SDL_GetWindowSizeInPixels);
    w->sdl.SDL_RenderReadPixels = MAYBE(SDL_RenderReadPixels);
    w->sdl.SDL_ConvertSurface = MAYBE(SDL_ConvertSurface);
    return w;
}

void open_game_window(GuestContext& c) {
    Host& h = *c.host;
    if (!h.window) h.window = video_open(h.game_name, h.icon);
}

Clock::duration display_refresh_period(const GameWindow& w) {
    const SDL_DisplayMode* mode = w.sdl.SDL_GetCurrentDisplayMode(w.sdl.SDL_GetDisplayForWindow(w.sdl_window));
    if (mode != nullptr && mode->refresh_rate >= 24.0f)
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(1.0f / mode->refresh_rate));
    return std::chrono::nanoseconds(16'667'000);
}

ViewportRect letterbox(int w, int h) { return letterbox_fit(w, h, 640, 480); }

std::pair<float, float> logical_to_window(const GameWindow& w, float x, float y) {
    if (!w.uses_opengl()) {
        float wx = 0, wy = 0;
        w.sdl.SDL_RenderCoordinatesToWindow(w.sdl_renderer, x, y, &wx, &wy);
        return {wx, wy};
    }
    int ww = 0, wh = 0;
    w.sdl.SDL_GetWindowSize(w.sdl_window, &ww, &wh);
    ViewportRect r = letterbox(ww, wh);
    return {x * float(r.width) / 640.0f + float(r.x), y * float(r.height) / 480.0f + float(r.y)};
}

void window_to_logical(const GameWindow& w, SDL_Event& event) {
    if (!w.uses_opengl()) {
        w.sdl.SDL_ConvertEventToRenderCoordinates(w.sdl_renderer, &event);
        return;
    }
    if (event.type < SDL_EVENT_MOUSE_MOTION || event.type > SDL_EVENT_MOUSE_BUTTON_UP) return;
    int ww = 0, wh = 0;
    w.sdl.SDL_GetWindowSize(w.sdl_window, &ww, &wh);
    ViewportRect r = letterbox(ww, wh);
    const float sx = 640.0f / float(r.width), sy = 480.0f / float(r.height);
    // Motion and button events keep their position at the same offsets.
    float& x = event.type == SDL_EVENT_MOUSE_MOTION ? event.motion.x : event.button.x;
    float& y = event.type == SDL_EVENT_MOUSE_MOTION ? event.motion.y : event.button.y;
    x = (x - float(r.x)) * sx;
    y = (y - float(r.y)) * sy;
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
        event.motion.xrel *= sx;
        event.motion.yrel *= sy;
    }
}

void recreate_streaming_texture(GameWindow& w, int width, int height) {
    if (w.uses_opengl()) return;
    SDL_Texture* texture =
        w.sdl.SDL_CreateTexture(w.sdl_renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture == nullptr) {
        report_texture_failure(w, sdl_library());
        return;
    }
    if (w.streaming_texture && w.sdl.SDL_DestroyTexture) w.sdl.SDL_DestroyTexture(w.streaming_texture);
    w.streaming_texture = texture;
}

// In script mode, or without a window, the question is answered as the
// script says, and with a window its picture is saved once.
bool ask_question(GuestContext& c, std::string_view title, std::string_view text, std::string_view yes_label,
                  std::string_view no_label) {
    const ScriptRunner& script = *c.host->script;
    if (c.host->window && !script.active) return run_question(c, title, text, yes_label, no_label);
    fmt::print("question: {} {}\n", title, script.answer ? yes_label : no_label);
    if (c.host->window) snapshot_question(c, title, text, yes_label, no_label);
    return script.answer;
}

std::optional<uint32_t> show_menu(GuestContext& c, std::string_view title, const std::vector<MenuNode>& nodes) {
    if (!c.host->window) return std::nullopt;
    if (c.host->script->active) {
        snapshot_menu(c, title, nodes);
        return std::nullopt;
    }
    return run_menu(c, title, nodes);
}
