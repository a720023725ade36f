// What the launcher makes of the place the user points it at: the status
// line (can the game start from there, and which edition is it), the
// warning about names that differ only in case, the file and folder
// choosers and dropped paths, and, on Start game from a disc image, reusing
// or unpacking it into "game" beside the program.
#include <algorithm>
#include <list>
#include <mutex>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "host/kernel32/folder_listing.h"
#include "host/launcher/launcher_internal.h"
#include "host/mod/guest_strings.h"
#include "loader/editions.h"
#include "loader/game_files.h"
#include "sys/host_path.h"
#include "sys/process.h"
#include "sys/stop_request.h"

namespace {

namespace fs = std::filesystem;

std::mutex dialog_choice_mutex;
std::optional<std::string> dialog_choice;

bool has_game(const GameDescriptor& d, const fs::path& folder) {
    return !check_game_files(d, folder.empty() ? fs::path(".") : folder);
}

// Depth first; links to folders are not followed, and what can't be listed
// or read is left out.  Gives the number of names that were there twice.
std::size_t count_duplicates(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    std::vector<std::string> names;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : it) {
        names.push_back(utf8_lower(utf8_from_bytes(path_utf8(entry.path().filename()))));
        std::error_code status_error;
        if (entry.symlink_status(status_error).type() == fs::file_type::directory && !status_error)
            folders.push_back(entry.path());
    }
    std::sort(names.begin(), names.end());
    const std::size_t removed = names.size() - std::size_t(std::unique(names.begin(), names.end()) - names.begin());
    if (removed > 0) fmt::print(stderr, "launcher: {} has names that differ only in case\n", path_utf8(folder));
    std::sort(folders.begin(), folders.end());
    std::size_t total = removed;
    for (const fs::path& sub : folders) total += count_duplicates(sub);
    return total;
}

// Whether the character separates a path's parts on this system: "/", and
// on Windows "\" too.
bool is_separator(char ch) { return ch == '/' || ch == char(fs::path::preferred_separator); }

// A chosen path without the separators at its end ("/game/" names "game"),
// unless it is a root ("/", "C:\").
fs::path without_trailing_separator(std::string_view path) {
    while (path.size() > 1 && is_separator(path.back()) && path_from_utf8(path).has_relative_path())
        path.remove_suffix(1);
    return path_from_utf8(path);
}

// A cue sheet or CCD chosen without its data file stays the choice, so that
// the status line names the missing file.
bool data_file_missing(std::string_view image) {
    auto data = disc_data_file(image);
    auto* file = std::get_if<fs::path>(&data);
    std::error_code error;
    return file != nullptr && !fs::exists(fs::symlink_status(*file, error));
}

void fail_start(LauncherLoop& loop, std::string message) {
    loop.status = {std::move(message), false};
    loop.selected = 0;
    loop.start_requested = false;
    loop.keep_running = true;
}

}  // namespace

std::string status_from_report(std::string_view report) {
    std::string_view line;
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = std::min(report.find('\n', start), report.size());
        std::string_view candidate = report.substr(start, end - start);
        if (candidate.starts_with("Missing") || candidate.starts_with("From a different")) {
            line = candidate;
            break;
        }
        start = end + 1;
    }
    if (line.empty()) return "Game files not found";
    if (std::size_t colon = line.find(": "); colon != std::string_view::npos) {
        std::string_view items = line.substr(colon + 2);
        std::size_t separators = 0;
        for (std::size_t at = items.find(", "); at != std::string_view::npos; at = items.find(", ", at + 2))
            ++separators;
        if (separators >= 2)
            return line.starts_with("Missing") ? "Game files are missing" : "Game files are from a different version";
    }
    return std::string(line);
}

GameFilesStatus game_files_status(const GameDescriptor& d, std::string_view path) {
    FolderListingBatch listings;  // many lookups, nothing written
    if (is_disc_image(path)) {
        if (auto reason = check_disc_image(d, path)) return {*reason, false};
        if (auto label = detect_edition(d, path)) return {fmt::format("Found: {}, disc image", *label), true};
        return {"Disc image found, unpacked at start", true};
    }
    const std::string folder = checked_folder(path);
    if (auto report = check_game_files(d, path_from_utf8(folder))) return {status_from_report(*report), false};
    if (auto label = detect_edition(d, folder)) return {fmt::format("Found: {}", *label), true};
    return {"Game files found", true};
}

std::optional<DuplicateWarning> duplicate_files_warning(const fs::path& folder) {
    const std::size_t total = count_duplicates(folder);
    if (total == 0) return std::nullopt;
    if (total == 1) return DuplicateWarning{"Warning: 1 file is there twice", "Patch not copied over the old one?"};
    return DuplicateWarning{fmt::format("Warning: {} files are there twice", total),
                            "Patch not copied over the old ones?"};
}

std::string dialog_start_folder(std::string_view path) {
    std::error_code error;
    const fs::path given = path_from_utf8(path);
    std::string folder;
    if (!path.empty() && fs::is_directory(given, error)) {
        folder = shown_path(path);
    } else if (!path.empty() && fs::exists(given, error)) {
        fs::path parent = path_from_utf8(shown_path(path)).parent_path();
        if (!parent.empty()) folder = path_utf8(parent);
    }
    if (folder.empty())
        if (auto program = program_folder()) folder = path_utf8(*program);
    if (folder.empty() || !is_separator(folder.back())) folder += char(fs::path::preferred_separator);
    return folder;
}

void put_dialog_choice(std::string path) {
    std::lock_guard lock(dialog_choice_mutex);
    dialog_choice = std::move(path);
}

std::optional<std::string> take_dialog_choice() {
    std::lock_guard lock(dialog_choice_mutex);
    return std::exchange(dialog_choice, std::nullopt);
}

void file_dialog_result(void*, const char* const* filelist, int) {
    if (filelist != nullptr && filelist[0] != nullptr) put_dialog_choice(utf8_from_bytes(filelist[0]));
}

void open_chooser(const LauncherWindow& w, bool folder, std::string_view current) {
    // The start folder stays alive for as long as a chooser may read it.
    static std::list<std::string> start_folders;
    const char* start = start_folders.emplace_back(dialog_start_folder(current)).c_str();
    if (folder) w.sdl.SDL_ShowOpenFolderDialog(file_dialog_result, nullptr, w.window, start, false);
    else w.sdl.SDL_ShowOpenFileDialog(file_dialog_result, nullptr, w.window, nullptr, 0, start, false);
}

void apply_chosen_path(LauncherLoop& loop, std::string_view path) {
    const GameDescriptor& d = *loop.d;
    // The checks of the chosen path share one listing per folder; the next
    // action lists again.
    FolderListingBatch listings;
    LaunchSettings& s = loop.settings;
    if (is_disc_image(path) && (std::holds_alternative<DiscImage>(open_disc_image(path)) || data_file_missing(path))) {
        s.game_path = std::string(path);
    } else {
        // A chosen executable stands for its folder, a subfolder of the game
        // for the game's folder.
        const fs::path chosen = without_trailing_separator(path);
        std::error_code error;
        const fs::path folder = fs::is_directory(chosen, error) ? chosen : chosen.parent_path();
        if (has_game(d, folder)) s.game_path = path_utf8(folder);
        else if (folder.has_parent_path() && has_game(d, folder.parent_path())) s.game_path = path_utf8(folder.parent_path());
        else s.game_path = path_utf8(folder);
    }
    check_renderer(d, s);
    loop.status = game_files_status(d, s.game_path);
    loop.warning = duplicate_files_warning(path_from_utf8(checked_folder(s.game_path)));
    loop.advanced = false;
    loop.rows = launcher_rows(d, false);
    loop.selected = loop.status.can_start ? loop.start_row : 0;
}

void prepare_disc_start(LauncherLoop& loop, const std::function<void(uint64_t, uint64_t)>& progress) {
    const GameDescriptor& d = *loop.d;
    const std::string image = loop.settings.game_path;
    const fs::path target = unpack_folder();
    if (has_game(d, target)) {
        remove_stale_unpacking(target);
        renew_disc_cue(d, image, target);
        loop.settings.game_path = path_utf8(target);
        return;
    }
    std::error_code error;
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
        fail_start(loop, fmt::format("{} is in the way: it holds other files. Move or delete it.", path_utf8(target)));
        return;
    }
    if (auto failure = unpack_game_disc(d, image, target, progress)) {
        // A stopped unpacking has removed its work: the request ends the run.
        if (stop_requested()) wait_forever();
        fail_start(loop, *failure);
        return;
    }
    loop.settings.game_path = path_utf8(target);
}
