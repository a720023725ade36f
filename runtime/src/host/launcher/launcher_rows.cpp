// The launcher's two pages: their rows, where each row lies, what it shows,
// what keys, buttons, the mouse and drops do to it, and the frame loop of
// run_launcher that ties them to the window.
#include <algorithm>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "host/kernel32/folder_listing.h"
#include "host/launcher/launcher_internal.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "sys/debug_text.h"
#include "sys/environment.h"
#include "sys/host_path.h"

namespace {

constexpr std::string_view ADVANCED_PREFIX = "advanced:";

bool on_advanced_page(const AdvancedOption& o) { return o.label.starts_with(ADVANCED_PREFIX); }

std::size_t wrapped(std::size_t index, int change, std::size_t count) {
    if (count == 0) return index;
    const auto n = static_cast<int64_t>(count);
    return static_cast<std::size_t>(((static_cast<int64_t>(index % count) + change) % n + n) % n);
}

void show_main_page(LauncherLoop& loop) {
    loop.advanced = false;
    loop.rows = launcher_rows(*loop.d, false);
}

// Back to the main page, with the row that leads to the advanced one chosen.
void leave_advanced_page(LauncherLoop& loop) {
    show_main_page(loop);
    auto it = std::find_if(loop.rows.begin(), loop.rows.end(),
                           [](const LauncherRow& r) { return r.kind == RowKind::AdvancedPage; });
    loop.selected = it == loop.rows.end() ? 0 : std::size_t(it - loop.rows.begin());
}

void toggle(std::vector<bool>& switches, std::size_t i) {
    if (i < switches.size()) switches[i] = !switches[i];
}

// Steps the renderer to the next usable one in the change's direction.
void step_renderer(LauncherLoop& loop, int change) {
    const GameDescriptor& d = *loop.d;
    const std::size_t count = d.renderers.size();
    FolderListingBatch listings;  // many lookups, nothing written
    const std::string folder = checked_folder(loop.settings.game_path);
    std::size_t index = loop.settings.renderer_index;
    for (std::size_t tries = 0; tries < count; ++tries) {
        index = wrapped(index, change < 0 ? -1 : 1, count);
        if (renderer_usable(d, folder, index)) {
            loop.settings.renderer_index = index;
            break;
        }
    }
    set_preferred_executable(d, loop.settings.renderer_index);
    loop.status = game_files_status(d, loop.settings.game_path);
}

bool over_row(const RowBox& box, float x, float y) {
    return x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
}

// The row under a logical position, if any.
std::optional<std::size_t> row_at(const LauncherLoop& loop, float x, float y) {
    for (std::size_t i = 0; i < loop.rows.size(); ++i)
        if (over_row(row_box(i, loop.rows.size(), loop.advanced), x, y)) return i;
    return std::nullopt;
}

void click(LauncherLoop& loop, float x, float y) {
    std::optional<std::size_t> row = row_at(loop, x, y);
    if (!row) return;
    loop.selected = *row;
    std::optional<std::string> value = row_value_label(*loop.d, loop.rows[*row], loop.settings);
    change_row(loop, value ? click_change(x, *value) : 0);
}

}  // namespace

std::string checked_folder(std::string_view folder) { return folder.empty() ? "." : std::string(folder); }

std::vector<LauncherRow> launcher_rows(const GameDescriptor& d, bool advanced) {
    std::vector<LauncherRow> extra;
    const bool glide = d.renderers.empty() || std::any_of(d.renderers.begin(), d.renderers.end(), [](const Renderer& r) {
                           return ascii_iequals(r.label, "glide");
                       });
    if (glide) extra.push_back({RowKind::DrawnBy, 0});
    for (std::size_t i = 0; i < d.advanced_options.size(); ++i)
        if (on_advanced_page(d.advanced_options[i])) extra.push_back({RowKind::GameOption, i});
    for (std::size_t i = 0; i < d.mod_options.size(); ++i)
        if (d.mod_options[i].on_advanced_page) extra.push_back({RowKind::ExtraOption, i});
    if (advanced) {
        extra.push_back({RowKind::Back, 0});
        return extra;
    }

    std::vector<LauncherRow> rows = {
        {RowKind::GameFiles, 0}, {RowKind::ChooseFile, 0}, {RowKind::Resolution, 0}, {RowKind::Display, 0}};
    if (d.renderers.size() >= 2) rows.push_back({RowKind::RendererChoice, 0});
    if (d.languages.size() > 1) rows.push_back({RowKind::LanguageChoice, 0});
    for (std::size_t i = 0; i < d.advanced_options.size(); ++i)
        if (!on_advanced_page(d.advanced_options[i])) rows.push_back({RowKind::GameOption, i});
    for (std::size_t i = 0; i < d.mod_options.size(); ++i)
        if (!d.mod_options[i].on_advanced_page) rows.push_back({RowKind::ExtraOption, i});
    if (!extra.empty()) rows.push_back({RowKind::AdvancedPage, 0});
    rows.push_back({RowKind::StartGame, 0});
    rows.push_back({RowKind::QuitRow, 0});
    return rows;
}

RowBox row_box(std::size_t row, std::size_t row_count, bool advanced) {
    if (!advanced && row == 0) return {12, 34, 296, 46};
    const std::size_t band_rows = std::max<std::size_t>(advanced ? row_count : row_count - 1, 1);
    const std::size_t k = advanced ? row : row - 1;
    const float pitch = std::min(124.0f / float(band_rows), 20.0f);
    const float gap = std::max(pitch * 2 / 20, 1.0f);
    return {12, 86 + float(k) * pitch, 296, pitch - gap};
}

std::string row_label(const GameDescriptor& d, LauncherRow row) {
    switch (row.kind) {
    case RowKind::GameFiles: return "Game files";
    case RowKind::ChooseFile: return "Choose a disc image or game file";
    case RowKind::Resolution: return "3D resolution";
    case RowKind::DrawnBy: return "3D drawn by";
    case RowKind::Display: return "Display";
    case RowKind::RendererChoice: return "Renderer";
    case RowKind::LanguageChoice: return "Text language";
    case RowKind::GameOption: {
        if (row.index >= d.advanced_options.size()) return {};
        std::string_view label = d.advanced_options[row.index].label;
        if (label.starts_with(ADVANCED_PREFIX)) label = trim_white_space(label.substr(ADVANCED_PREFIX.size()));
        return std::string(label);
    }
    case RowKind::ExtraOption:
        return row.index < d.mod_options.size() ? std::string(d.mod_options[row.index].label) : std::string();
    case RowKind::AdvancedPage: return "Advanced settings...";
    case RowKind::Back: return "Back";
    case RowKind::StartGame: return "Start game";
    case RowKind::QuitRow: return "Quit";
    }
    return {};
}

bool is_software_renderer(std::span<const Renderer> renderers, std::size_t index) {
    return index < renderers.size() && ascii_iequals(renderers[index].label, "software");
}

bool row_is_dimmed(const GameDescriptor& d, LauncherRow row, const LaunchSettings& s) {
    return (row.kind == RowKind::Resolution || row.kind == RowKind::DrawnBy) &&
           is_software_renderer(d.renderers, s.renderer_index);
}

std::optional<std::string> row_value_label(const GameDescriptor& d, LauncherRow row, const LaunchSettings& s) {
    auto framed = [](std::string_view value) { return fmt::format("< {} >", value); };
    auto on_off = [&](const std::vector<bool>& switches, std::size_t i) {
        return framed(i < switches.size() && switches[i] ? "On" : "Off");
    };
    if (row_is_dimmed(d, row, s)) return std::nullopt;
    switch (row.kind) {
    case RowKind::Resolution: return framed(fmt::format("{} x {}", s.scale * 640, s.scale * 480));
    case RowKind::DrawnBy: return framed(s.processor_3d ? "CPU" : "GPU (OpenGL)");
    case RowKind::Display: return framed(s.fullscreen ? "Fullscreen" : "Window");
    case RowKind::RendererChoice:
        if (s.renderer_index >= d.renderers.size()) return std::nullopt;
        return framed(d.renderers[s.renderer_index].label);
    case RowKind::LanguageChoice:
        if (s.language_index >= d.languages.size()) return std::nullopt;
        return framed(d.languages[s.language_index].label);
    case RowKind::GameOption: return on_off(s.advanced, row.index);
    case RowKind::ExtraOption: return on_off(s.mods, row.index);
    default: return std::nullopt;
    }
}

LauncherAction key_action(SDL_Keycode key) {
    switch (key) {
    case SDLK_UP: return LauncherAction::Up;
    case SDLK_DOWN: return LauncherAction::Down;
    case SDLK_LEFT: return LauncherAction::Left;
    case SDLK_RIGHT: return LauncherAction::Right;
    case SDLK_RETURN:
    case SDLK_SPACE: return LauncherAction::Activate;
    case SDLK_ESCAPE: return LauncherAction::Back;
    default: return LauncherAction::None;
    }
}

LauncherAction gamepad_action(uint8_t button) {
    switch (button) {
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return LauncherAction::Up;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return LauncherAction::Down;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return LauncherAction::Left;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return LauncherAction::Right;
    case SDL_GAMEPAD_BUTTON_SOUTH: return LauncherAction::Activate;
    case SDL_GAMEPAD_BUTTON_EAST: return LauncherAction::Back;
    case SDL_GAMEPAD_BUTTON_START: return LauncherAction::Start;
    default: return LauncherAction::None;
    }
}

int click_change(float x, std::string_view value) {
    const float first = 304 - 8.0f * float(debug_text_cells(value));
    if (x >= first - 8 && x < first + 12) return -1;
    if (x >= 292 && x < 312) return 1;
    return 0;
}

void check_renderer(const GameDescriptor& d, LaunchSettings& s) {
    const std::string folder = checked_folder(s.game_path);
    if (!d.renderers.empty() && !renderer_usable(d, folder, s.renderer_index))
        s.renderer_index = first_usable_renderer(d, folder, s.renderer_index);
    set_preferred_executable(d, s.renderer_index);
}

LauncherLoop start_launcher_loop(const GameDescriptor& d, const LaunchSettings& s) {
    LauncherLoop loop;
    loop.d = &d;
    loop.settings = s;
    FolderListingBatch listings;  // many lookups, nothing written
    show_main_page(loop);
    for (std::size_t i = 0; i < loop.rows.size(); ++i)
        if (loop.rows[i].kind == RowKind::StartGame) {
            loop.start_row = i;
            break;
        }
    loop.status = game_files_status(d, s.game_path);
    loop.warning = duplicate_files_warning(path_from_utf8(checked_folder(s.game_path)));
    loop.selected = loop.status.can_start ? loop.start_row : 0;
    return loop;
}

void change_row(LauncherLoop& loop, int change) {
    if (loop.selected >= loop.rows.size()) return;
    const GameDescriptor& d = *loop.d;
    LaunchSettings& s = loop.settings;
    const LauncherRow row = loop.rows[loop.selected];
    const int step = change == 0 ? 1 : change;
    switch (row.kind) {
    case RowKind::GameFiles:
    case RowKind::ChooseFile:
        if (loop.open_chooser) loop.open_chooser(row.kind == RowKind::GameFiles);
        break;
    case RowKind::Resolution:
        if (!row_is_dimmed(d, row, s)) s.scale = uint32_t(wrapped(std::clamp<uint32_t>(s.scale, 1, 6) - 1, step, 6) + 1);
        break;
    case RowKind::DrawnBy:
        if (!row_is_dimmed(d, row, s)) s.processor_3d = !s.processor_3d;
        break;
    case RowKind::Display: s.fullscreen = !s.fullscreen; break;
    case RowKind::RendererChoice: step_renderer(loop, step); break;
    case RowKind::LanguageChoice: s.language_index = wrapped(s.language_index, step, d.languages.size()); break;
    case RowKind::GameOption: toggle(s.advanced, row.index); break;
    case RowKind::ExtraOption: toggle(s.mods, row.index); break;
    case RowKind::AdvancedPage:
        if (change != 0) break;
        loop.advanced = true;
        loop.rows = launcher_rows(d, true);
        loop.selected = 0;
        break;
    case RowKind::Back:
        if (change == 0) leave_advanced_page(loop);
        break;
    case RowKind::StartGame:
        if (change == 0 && loop.status.can_start) {
            loop.start_requested = true;
            loop.keep_running = false;
        }
        break;
    case RowKind::QuitRow:
        if (change == 0) loop.keep_running = false;
        break;
    }
}

void apply_action(LauncherLoop& loop, LauncherAction action) {
    const std::size_t count = loop.rows.size();
    switch (action) {
    case LauncherAction::None: break;
    case LauncherAction::Up: loop.selected = wrapped(loop.selected, -1, count); break;
    case LauncherAction::Down: loop.selected = wrapped(loop.selected, 1, count); break;
    case LauncherAction::Left: change_row(loop, -1); break;
    case LauncherAction::Right: change_row(loop, 1); break;
    case LauncherAction::Activate: change_row(loop, 0); break;
    case LauncherAction::Back:
        if (loop.advanced) leave_advanced_page(loop);
        else loop.keep_running = false;
        break;
    case LauncherAction::Start:
        show_main_page(loop);
        loop.selected = loop.start_row;
        change_row(loop, 0);
        break;
    case LauncherAction::Quit: loop.keep_running = false; break;
    }
}

void handle_launcher_event(LauncherLoop& loop, const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: apply_action(loop, key_action(event.key.key)); break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: apply_action(loop, gamepad_action(event.gbutton.button)); break;
    case SDL_EVENT_QUIT: apply_action(loop, LauncherAction::Quit); break;
    case SDL_EVENT_GAMEPAD_ADDED:
        if (loop.open_gamepad) loop.open_gamepad(event.gdevice.which);
        break;
    case SDL_EVENT_DROP_FILE:
        if (event.drop.data != nullptr) put_dialog_choice(event.drop.data);
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (auto row = row_at(loop, event.motion.x, event.motion.y)) loop.selected = *row;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: click(loop, event.button.x, event.button.y); break;
    default: break;
    }
}

LaunchResult run_launcher(const GameDescriptor& d, const LaunchSettings& settings) {
    const CommandLineFacts facts = command_line_facts(process_arguments());
    LaunchSettings s = settings;
    read_launcher_settings(d, facts, s);
    check_renderer(d, s);

    std::optional<LauncherWindow> window = open_launcher_window(d);
    if (!window) return {LaunchOutcome::NoWindow, s};
    LauncherWindow& w = *window;

    LauncherLoop loop = start_launcher_loop(d, s);
    loop.open_chooser = [&](bool folder) { open_chooser(w, folder, loop.settings.game_path); };
    loop.open_gamepad = [&](SDL_JoystickID id) { w.sdl.SDL_OpenGamepad(id); };
    UnpackProgress progress{&w, d.title, std::nullopt};
    while (loop.keep_running) {
        loop.keep_running = true;
        loop.start_requested = false;
        SDL_Event event{};
        while (w.sdl.SDL_PollEvent(&event)) {
            w.sdl.SDL_ConvertEventToRenderCoordinates(w.renderer, &event);
            handle_launcher_event(loop, event);
        }
        if (auto chosen = take_dialog_choice()) apply_chosen_path(loop, *chosen);
        if (loop.start_requested && is_disc_image(loop.settings.game_path)) {
            progress.last_percent.reset();
            prepare_disc_start(loop, [&](uint64_t done, uint64_t total) { draw_unpack_progress(progress, done, total); });
        }
        if (loop.start_requested) save_settings_at_start(loop);
        if (loop.keep_running) {
            draw_launcher(w, d, loop.settings, loop.status, loop.warning, loop.selected, loop.advanced);
            w.sdl.SDL_Delay(16);
        }
    }
    close_launcher_window(w);
    if (!loop.start_requested) return {LaunchOutcome::Quit, {}};
    return {LaunchOutcome::Start, loop.settings};
}
