// The launcher's window and the drawing of its pages: a 320x240 logical
// screen that SDL letterboxes into a resizable window, drawn from scratch
// every frame with filled rectangles and SDL's 8x8 debug font.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "host/launcher/launcher_internal.h"
#include "host/mod/text.h"
#include "sys/host_path.h"
#include "sys/sdl.h"

std::atomic<bool> LAUNCHER_PICTURE{false};

namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

constexpr uint32_t BACKGROUND = rgb(8, 22, 16);
constexpr uint32_t SCAN_LINE = rgb(5, 15, 11);
constexpr uint32_t BEZEL_LIGHT = rgb(95, 105, 118);
constexpr uint32_t BEZEL_DARK = rgb(40, 46, 56);
constexpr uint32_t BEZEL_SHINE = rgb(170, 180, 190);
constexpr uint32_t CHEVRON = rgb(220, 30, 25);
constexpr uint32_t BRIGHT = rgb(235, 245, 238);
constexpr uint32_t DIM = rgb(95, 130, 110);
constexpr uint32_t LABEL = rgb(200, 225, 210);
constexpr uint32_t GOOD = rgb(120, 230, 150);
constexpr uint32_t BAD = rgb(235, 50, 40);
constexpr uint32_t ROW = rgb(16, 38, 28);
constexpr uint32_t ROW_SELECTED = rgb(30, 70, 50);
constexpr uint32_t ROW_OUTLINE = rgb(150, 210, 175);

template <typename F>
F need(void* library, const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(library, name));
}
#define NEED(name) need<name##_fn>(library, #name)

void set_colour(const LauncherWindow& w, uint32_t colour) {
    w.sdl.SDL_SetRenderDrawColor(w.renderer, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 255);
}

void fill(const LauncherWindow& w, uint32_t colour, SDL_FRect r) {
    set_colour(w, colour);
    w.sdl.SDL_RenderFillRect(w.renderer, &r);
}

void outline(const LauncherWindow& w, uint32_t colour, SDL_FRect r) {
    set_colour(w, colour);
    w.sdl.SDL_RenderRect(w.renderer, &r);
}

// Text at three-quarter size, its position given in logical pixels.
void draw_small_text(const LauncherWindow& w, float x, float y, std::string_view text, uint32_t colour) {
    constexpr float SMALL = 0.75f;
    w.sdl.SDL_SetRenderScale(w.renderer, SMALL, SMALL);
    draw_launcher_text(w, x / SMALL, y / SMALL, text, colour);
    w.sdl.SDL_SetRenderScale(w.renderer, 1, 1);
}

void draw_frame(const LauncherWindow& w) {
    set_colour(w, BACKGROUND);
    w.sdl.SDL_RenderClear(w.renderer);
    for (int y = 5; y <= 233; y += 2) fill(w, SCAN_LINE, {5, float(y), 310, 1});
    fill(w, BEZEL_LIGHT, {0, 0, 320, 5});
    fill(w, BEZEL_LIGHT, {0, 0, 5, 240});
    fill(w, BEZEL_DARK, {0, 235, 320, 5});
    fill(w, BEZEL_DARK, {315, 0, 5, 240});
    fill(w, BEZEL_SHINE, {0, 0, 320, 1});
    fill(w, BEZEL_SHINE, {0, 0, 1, 240});
    outline(w, BEZEL_DARK, {4, 4, 312, 232});
    for (auto [x, y] : {std::pair{1.5f, 1.5f}, {316.5f, 1.5f}, {1.5f, 236.5f}, {316.5f, 236.5f}})
        fill(w, BEZEL_SHINE, {x, y, 2, 2});
    static constexpr float LEFT[] = {12, 13, 14, 15, 14, 13, 12};
    static constexpr float RIGHT[] = {305, 304, 303, 302, 303, 304, 305};
    for (int i = 0; i < 7; ++i) {
        fill(w, CHEVRON, {LEFT[i], float(9 + 2 * i), 3, 2});
        fill(w, CHEVRON, {RIGHT[i], float(9 + 2 * i), 3, 2});
    }
}

void draw_header(const LauncherWindow& w, const GameDescriptor& d) {
    const std::string title = ascii_upper(d.title);
    const std::string rest = fmt::format(" - TARN - {}", d.version);
    const float x = centred_x(title + rest);
    draw_launcher_text(w, x, 12, title, BRIGHT);
    draw_launcher_text(w, x + 8.0f * float(title.size()), 12, rest, DIM);
}

void draw_game_files_row(const LauncherWindow& w, const RowBox& box, const LaunchSettings& s,
                         const GameFilesStatus& status) {
    draw_launcher_text(w, 16, box.y + 4, "Game files", DIM);
    draw_launcher_text(w, 176, box.y + 4, "Choose folder...", DIM);
    std::vector<std::string> lines = path_lines(shown_path(s.game_path));
    for (std::size_t i = 0; i < lines.size(); ++i)
        draw_small_text(w, 16, box.y + 15 + 8 * float(i), lines[i], BRIGHT);
    draw_launcher_text(w, 16, box.y + 34, shown_status(status.text), status.can_start ? GOOD : BAD);
}

void draw_row_texts(const LauncherWindow& w, const GameDescriptor& d, LauncherRow row, const RowBox& box,
                    const LaunchSettings& s, bool can_start) {
    const float y = box.y + (box.h - 8) / 2;
    const std::string label = row_label(d, row);
    switch (row.kind) {
    case RowKind::AdvancedPage:
    case RowKind::Back:
    case RowKind::QuitRow: draw_launcher_text(w, centred_x(label), y, label, LABEL); return;
    case RowKind::StartGame: draw_launcher_text(w, 120, y, label, can_start ? GOOD : DIM); return;
    default: break;
    }
    const bool dimmed = row_is_dimmed(d, row, s);
    draw_launcher_text(w, 16, y, label, dimmed ? DIM : LABEL);
    std::optional<std::string> value = row_value_label(d, row, s);
    if (dimmed) value = row.kind == RowKind::Resolution ? "640 x 480" : "CPU";
    if (value) draw_launcher_text(w, 304 - 8.0f * float(value->size()), y, *value, dimmed ? DIM : BRIGHT);
}

void draw_foot(const LauncherWindow& w, const GameDescriptor& d, const LaunchSettings& s,
               const std::optional<DuplicateWarning>& warning, bool advanced) {
    if (warning) {
        draw_launcher_text(w, centred_x(warning->warning), 214, warning->warning, BRIGHT);
        draw_launcher_text(w, centred_x(warning->explanation), 226, warning->explanation, BRIGHT);
        return;
    }
    std::string_view first = "Drop a disc image or folder here";
    if (is_software_renderer(d.renderers, s.renderer_index)) first = "Software draws 3D at 640 x 480";
    else if (s.scale >= 4 && s.processor_3d) first = "Higher 3D resolutions need a fast CPU";
    std::string_view second = advanced ? "Arrows/d-pad, Enter/A, Esc to go back" : "Arrows/d-pad, Enter/A, Esc to quit";
    draw_launcher_text(w, centred_x(first), 214, first, DIM);
    draw_launcher_text(w, centred_x(second), 226, second, DIM);
}

}  // namespace

int launcher_window_factor(std::optional<SDL_Rect> usable) {
    if (!usable || usable->w < 1 || usable->h < 1) return 2;
    return std::clamp(std::min((usable->h - 48) / 240, usable->w / 320), 1, 4);
}

std::optional<LauncherWindow> open_launcher_window(const GameDescriptor& d) {
    void* library = sdl_library();
    if (library == nullptr) return std::nullopt;
    auto init = NEED(SDL_Init);
    if (!init(SDL_INIT_VIDEO)) {
        fmt::print("there is no display for the launcher's window ({})\n", sdl_error(library));
        return std::nullopt;
    }
    init(SDL_INIT_GAMEPAD);

    SDL_Rect bounds{};
    std::optional<SDL_Rect> usable;
    if (NEED(SDL_GetDisplayUsableBounds)(NEED(SDL_GetPrimaryDisplay)(), &bounds)) usable = bounds;
    const int factor = launcher_window_factor(usable);
    const std::string title = fmt::format("{} - Tarn - {} - Launcher", d.title, d.version);
    SDL_Window* window = NEED(SDL_CreateWindow)(title.c_str(), 320 * factor, 240 * factor, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        fmt::print("the launcher's window couldn't be opened ({})\n", sdl_error(library));
        return std::nullopt;
    }
    auto destroy_window = NEED(SDL_DestroyWindow);

    if (d.icon.size() == 64 * 64 * 4) {
        // SDL copies the icon; the surface only lends it the bytes.
        SDL_Surface* icon = NEED(SDL_CreateSurfaceFrom)(64, 64, SDL_PIXELFORMAT_ABGR8888,
                                                        const_cast<uint8_t*>(d.icon.data()), 256);
        if (icon != nullptr) {
            NEED(SDL_SetWindowIcon)(window, icon);
            NEED(SDL_DestroySurface)(icon);
        }
    }
    SDL_Renderer* renderer = NEED(SDL_CreateRenderer)(window, nullptr);
    if (renderer == nullptr) {
        fmt::print("the launcher's window couldn't get a renderer ({}), so it is closed again\n", sdl_error(library));
        destroy_window(window);
        return std::nullopt;
    }
    NEED(SDL_SetRenderLogicalPresentation)(renderer, 320, 240, SDL_LOGICAL_PRESENTATION_LETTERBOX);

    LauncherWindow w{window, renderer, {}};
#define RECOMP_LAUNCHER_SDL_LOOKUP(name) w.sdl.name = NEED(name);
    RECOMP_LAUNCHER_SDL_FUNCTIONS(RECOMP_LAUNCHER_SDL_LOOKUP)
#undef RECOMP_LAUNCHER_SDL_LOOKUP
    return w;
}

void close_launcher_window(LauncherWindow& w) {
    if (w.renderer) w.sdl.SDL_DestroyRenderer(w.renderer);
    if (w.window) w.sdl.SDL_DestroyWindow(w.window);
    w.renderer = nullptr;
    w.window = nullptr;
}

void draw_launcher_text(const LauncherWindow& w, float x, float y, std::string_view text, uint32_t colour) {
    std::string shown(text);
    for (char& ch : shown)
        if (uint8_t(ch) < 32 || uint8_t(ch) > 126) ch = '?';
    set_colour(w, colour);
    w.sdl.SDL_RenderDebugText(w.renderer, x, y, shown.c_str());
}

float centred_x(std::string_view text) { return (320 - 8.0f * float(text.size())) / 2; }

void draw_launcher(const LauncherWindow& w, const GameDescriptor& d, const LaunchSettings& s,
                   const GameFilesStatus& status, const std::optional<DuplicateWarning>& warning,
                   std::size_t selected, bool advanced) {
    draw_frame(w);
    draw_header(w, d);
    if (advanced) {
        draw_launcher_text(w, 16, 38, "Advanced settings", LABEL);
        draw_launcher_text(w, 16, 51, "The defaults suit most machines.", DIM);
        draw_launcher_text(w, 16, 64, "Change them if the game runs badly.", DIM);
    }
    const std::vector<LauncherRow> rows = launcher_rows(d, advanced);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowBox box = row_box(i, rows.size(), advanced);
        const SDL_FRect rect{box.x, box.y, box.w, box.h};
        if (i == selected) {
            fill(w, ROW_SELECTED, rect);
            outline(w, ROW_OUTLINE, rect);
            fill(w, CHEVRON, {box.x, box.y, 2, box.h});
        } else {
            fill(w, ROW, rect);
        }
        if (rows[i].kind == RowKind::GameFiles) draw_game_files_row(w, box, s, status);
        else draw_row_texts(w, d, rows[i], box, s, status.can_start);
    }
    draw_foot(w, d, s, warning, advanced);
    if (!LAUNCHER_PICTURE) w.sdl.SDL_RenderPresent(w.renderer);
}

uint32_t unpack_percent(uint64_t done, uint64_t total) {
    const auto percent = static_cast<unsigned __int128>(done) * 100 / std::max<uint64_t>(total, 1);
    return uint32_t(std::min<unsigned __int128>(percent, 100));
}

void draw_unpack_progress(UnpackProgress& state, uint64_t done, uint64_t total) {
    const uint32_t percent = unpack_percent(done, total);
    if (state.last_percent == percent || state.window == nullptr) return;
    state.last_percent = percent;
    const LauncherWindow& w = *state.window;
    // Input is ignored while unpacking; the events are still taken so that
    // the window stays responsive to the system.
    SDL_Event event{};
    while (w.sdl.SDL_PollEvent(&event)) {
    }
    set_colour(w, BACKGROUND);
    w.sdl.SDL_RenderClear(w.renderer);
    const std::string title = ascii_upper(state.title);
    draw_launcher_text(w, centred_x(title), 12, title, BRIGHT);
    const std::string line = fmt::format("Unpacking the disc: {}%", percent);
    draw_launcher_text(w, centred_x(line), 108, line, LABEL);
    fill(w, ROW, {12, 124, 296, 10});
    fill(w, ROW_OUTLINE, {12, 124, float(percent) * 296 / 100, 10});
    w.sdl.SDL_RenderPresent(w.renderer);
}

std::string shown_path(std::string_view path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path_from_utf8(path), error);
    if (error) return std::string(path);
    return path_utf8(canonical);
}

std::vector<std::string> path_lines(std::string_view path) {
    constexpr std::size_t LINE = 48;
    if (path.size() <= LINE) return {std::string(path)};
    std::string text = path.size() > 2 * LINE ? "..." + std::string(path.substr(path.size() - (2 * LINE - 3)))
                                              : std::string(path);
    std::size_t cut = LINE;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] != '/' && text[i] != '\\') continue;
        if (i + 1 <= LINE && text.size() - (i + 1) <= LINE) {
            cut = i + 1;
            break;
        }
    }
    return {text.substr(0, cut), text.substr(cut)};
}

std::string shown_status(std::string_view status) {
    if (status.size() <= 36) return std::string(status);
    return "..." + std::string(status.substr(status.size() - 33));
}
