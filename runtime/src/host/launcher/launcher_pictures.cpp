// The launcher's picture for scripted runs: a script's first step
// "launcher:NAME" saves the main page, as the launcher would open with the
// start's settings, as NAME.png in the output folder, before the game runs.
#include <fmt/format.h>

#include "host/launcher/launcher_internal.h"
#include "host/mod/text.h"
#include "host/script/png.h"
#include "host/script/script.h"
#include "sys/environment.h"
#include "sys/process.h"

namespace {
constexpr std::string_view PICTURE_STEP = "launcher:";
}  // namespace

std::optional<LauncherPicture> read_launcher_picture(const LauncherWindow& w) {
    SDL_Surface* read = w.sdl.SDL_RenderReadPixels(w.renderer, nullptr);
    if (read == nullptr) return std::nullopt;
    std::optional<LauncherPicture> picture;
    if (SDL_Surface* rgb = w.sdl.SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24)) {
        picture.emplace();
        picture->width = uint32_t(rgb->w);
        picture->height = uint32_t(rgb->h);
        const auto row_bytes = std::size_t(rgb->w) * 3;
        picture->rgb.resize(row_bytes * std::size_t(rgb->h));
        const auto* pixels = static_cast<const uint8_t*>(rgb->pixels);
        for (std::size_t y = 0; y < std::size_t(rgb->h); ++y)
            std::copy_n(pixels + y * std::size_t(rgb->pitch), row_bytes, picture->rgb.data() + y * row_bytes);
        w.sdl.SDL_DestroySurface(rgb);
    }
    w.sdl.SDL_DestroySurface(read);
    return picture;
}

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
    bool unsaved = false;
    if (std::optional<LauncherPicture> picture = read_launcher_picture(*window)) {
        const std::string folder = env_text("RECOMP_OUT").value_or(".");
        unsaved = !write_png(fmt::format("{}/{}.png", folder, *name), picture->width, picture->height, picture->rgb);
        if (!unsaved) fmt::print("launcher saved as {}.png\n", *name);
    }
    close_launcher_window(*window);
    // A picture the script asked for that couldn't be written (write_png
    // has said why) fails the run before the game starts.
    if (unsaved) process_exit(EXIT_SCRIPT_FILE_NOT_SAVED);
}
