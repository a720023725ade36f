// The launcher's picture for scripted runs: a script's first step
// "launcher:NAME" saves the main page, as the launcher would open with the
// start's settings, as NAME.png in the output folder, before the game runs.
#include <fmt/format.h>

#include "host/launcher/launcher_internal.h"
#include "host/mod/text.h"
#include "host/script/png.h"
#include "host/script/script.h"
#include "sys/environment.h"

namespace {

constexpr std::string_view PICTURE_STEP = "launcher:";

// The surface's pixels as packed RGB rows, top row first.
std::vector<uint8_t> packed_rows(const SDL_Surface& surface) {
    const auto row_bytes = std::size_t(surface.w) * 3;
    std::vector<uint8_t> rgb(row_bytes * std::size_t(surface.h));
    const auto* pixels = static_cast<const uint8_t*>(surface.pixels);
    for (int y = 0; y < surface.h; ++y)
        std::copy_n(pixels + std::size_t(y) * std::size_t(surface.pitch), row_bytes, rgb.data() + std::size_t(y) * row_bytes);
    return rgb;
}

void save_picture(const LauncherWindow& w, std::string_view name) {
    SDL_Surface* read = w.sdl.SDL_RenderReadPixels(w.renderer, nullptr);
    if (read == nullptr) return;
    if (SDL_Surface* rgb = w.sdl.SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24)) {
        const std::string folder = env_text("RECOMP_OUT").value_or(".");
        write_png(fmt::format("{}/{}.png", folder, name), uint32_t(rgb->w), uint32_t(rgb->h), packed_rows(*rgb));
        fmt::print("launcher saved as {}.png\n", name);
        w.sdl.SDL_DestroySurface(rgb);
    }
    w.sdl.SDL_DestroySurface(read);
}

}  // namespace

std::optional<std::string> launcher_picture_request(std::string_view script) {
    for (const std::string& word : split_words(script))
        if (word.starts_with(PICTURE_STEP)) return word.substr(PICTURE_STEP.size());
    return std::nullopt;
}

void launcher_pictures(const GameDescriptor& d, const LaunchSettings& s) {
    std::optional<std::string> script = env_text("RECOMP_SCRIPT");
    if (!script) return;
    std::optional<std::string> name = launcher_picture_request(*script);
    if (!name || !usable_output_name(fmt::format("{}{}", PICTURE_STEP, *name), *name)) return;
    std::optional<LauncherWindow> window = open_launcher_window(d);
    if (!window) {
        fmt::print("no window for the launcher's picture\n");
        return;
    }
    const std::vector<LauncherRow> rows = launcher_rows(d, false);
    std::size_t selected = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowKind::StartGame) {
            selected = i;
            break;
        }
    LAUNCHER_PICTURE = true;
    const GameFilesStatus status = game_files_status(d, s.game_path);
    draw_launcher(*window, d, s, status, std::nullopt, selected, false);
    LAUNCHER_PICTURE = false;
    save_picture(*window, *name);
    close_launcher_window(*window);
}
