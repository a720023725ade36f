// Inside the launcher: its window and drawing, the rows of its two pages and
// what they do, the settings file, the game-file status, the choosers and
// dropped paths, and the unpacking of a disc image at the start.  Nothing
// outside host/launcher (and its tests) includes this.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/launcher/launcher.h"
#include "sys/sdl3_abi.h"

// ---- Window and drawing (launcher_window.cpp) ----

// The SDL3 functions the launcher calls once its window is open.
#define RECOMP_LAUNCHER_SDL_FUNCTIONS(X)                                                                     \
    X(SDL_SetRenderDrawColor) X(SDL_RenderClear) X(SDL_RenderFillRect) X(SDL_RenderRect)                     \
    X(SDL_RenderDebugText) X(SDL_RenderPresent) X(SDL_PollEvent) X(SDL_ConvertEventToRenderCoordinates)      \
    X(SDL_ShowOpenFileDialog) X(SDL_ShowOpenFolderDialog) X(SDL_SetRenderScale) X(SDL_OpenGamepad)           \
    X(SDL_Delay) X(SDL_DestroyRenderer) X(SDL_DestroyWindow)                                                 \
    /* for the pictures of scripted runs */                                                                 \
    X(SDL_RenderReadPixels) X(SDL_ConvertSurface) X(SDL_DestroySurface)

struct LauncherSdl {
#define RECOMP_LAUNCHER_SDL_MEMBER(name) name##_fn name = nullptr;
    RECOMP_LAUNCHER_SDL_FUNCTIONS(RECOMP_LAUNCHER_SDL_MEMBER)
#undef RECOMP_LAUNCHER_SDL_MEMBER
};

// The launcher's window and renderer; whoever opened it closes it.
struct LauncherWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    LauncherSdl sdl;
};

// The game-file status line: its text and whether the game can start.
struct GameFilesStatus {
    std::string text;
    bool can_start = false;
    bool operator==(const GameFilesStatus&) const = default;
};

// The two lines drawn at the foot instead of the hints: a warning (names
// that differ only in case, a failed save) and what it means.
struct DuplicateWarning {
    std::string warning, explanation;
    bool operator==(const DuplicateWarning&) const = default;
};

// The row kinds, in their fixed numbering.
enum class RowKind : uint64_t {
    GameFiles = 0,
    ChooseFile = 1,
    Resolution = 2,
    DrawnBy = 3,
    Display = 4,
    RendererChoice = 5,
    LanguageChoice = 6,
    GameOption = 7,
    ExtraOption = 8,
    AdvancedPage = 9,
    Back = 10,
    StartGame = 11,
    QuitRow = 12,
};

// One row of a page; `index` is the descriptor row its kind refers to.
struct LauncherRow {
    RowKind kind = RowKind::GameFiles;
    std::size_t index = 0;
    bool operator==(const LauncherRow&) const = default;
};

// Set while a picture for a script is drawn: the page is not presented.
extern std::atomic<bool> LAUNCHER_PICTURE;

// Opens the launcher's window, or none without SDL, a display or a renderer.
// A needed SDL3 function that the library lacks is a fatal error.
std::optional<LauncherWindow> open_launcher_window(const GameDescriptor& d);
// Destroys the renderer, then the window.
void close_launcher_window(LauncherWindow& w);
// The window's size factor for the display's usable bounds (none when SDL
// can't say): the largest of 1..4 at which the window and 48 pixels of
// decoration fit, 2 when the bounds are unknown.
int launcher_window_factor(std::optional<SDL_Rect> usable);

// Draws one page from scratch (its rows from the descriptor) and presents
// it, unless LAUNCHER_PICTURE is set.
void draw_launcher(const LauncherWindow& w, const GameDescriptor& d, const LaunchSettings& s,
                   const GameFilesStatus& status, const std::optional<DuplicateWarning>& warning,
                   std::size_t selected, bool advanced);
// Text at a logical position in a colour 0x00BBGGRR; characters outside
// 32..126 are drawn as "?".
void draw_launcher_text(const LauncherWindow& w, float x, float y, std::string_view text, uint32_t colour);
// The x at which a text is centred on the page (8 pixels per byte).
float centred_x(std::string_view text);

// The path as it is shown and stored: its canonical absolute form when it
// has one, else unchanged.
std::string shown_path(std::string_view path);
// The one or two lines in which the path is drawn at three-quarter size.
std::vector<std::string> path_lines(std::string_view path);
// The status as it fits its line: a longer one keeps its end behind "...".
std::string shown_status(std::string_view status);

// ---- Rows and actions (launcher_rows.cpp) ----

std::vector<LauncherRow> launcher_rows(const GameDescriptor& d, bool advanced);
// A row's rectangle in logical pixels.
struct RowBox {
    float x = 0, y = 0, w = 0, h = 0;
};
RowBox row_box(std::size_t row, std::size_t row_count, bool advanced);
// The label drawn at the row's left (centred rows and Start game too).
std::string row_label(const GameDescriptor& d, LauncherRow row);
// "< value >", or none for rows without a value.
std::optional<std::string> row_value_label(const GameDescriptor& d, LauncherRow row, const LaunchSettings& s);
bool is_software_renderer(std::span<const Renderer> renderers, std::size_t index);
// The row is drawn dimmed and does nothing: 3D settings of the software
// renderer.
bool row_is_dimmed(const GameDescriptor& d, LauncherRow row, const LaunchSettings& s);

enum class LauncherAction { None, Up, Down, Left, Right, Activate, Back, Start, Quit };
LauncherAction key_action(SDL_Keycode key);
LauncherAction gamepad_action(uint8_t button);
// What a click at x does to a row with this value: -1, +1, or 0 (activate).
int click_change(float x, std::string_view value);

// The launcher's loop state.  Opening a chooser and a gamepad goes through
// the hooks, which the window fills in.
struct LauncherLoop {
    const GameDescriptor* d = nullptr;
    LaunchSettings settings;
    std::vector<LauncherRow> rows;
    bool advanced = false;
    std::size_t selected = 0;
    GameFilesStatus status;
    std::optional<DuplicateWarning> warning;
    std::size_t start_row = 0;  // the main page's StartGame row, 0 without one
    bool start_requested = false;
    bool keep_running = true;
    bool save_failed = false;  // a save at Start game failed: the next Start goes on without one
    std::function<void(bool folder)> open_chooser;
    std::function<void(SDL_JoystickID)> open_gamepad;
};

// The loop at its start: the main page, the status of the folder, and the
// selection on Start game when the game can start there.
LauncherLoop start_launcher_loop(const GameDescriptor& d, const LaunchSettings& s);
// Activates the selected row (change 0) or changes it by -1 or +1.
void change_row(LauncherLoop& loop, int change);
void apply_action(LauncherLoop& loop, LauncherAction action);
// One SDL event, with mouse positions in logical coordinates.
void handle_launcher_event(LauncherLoop& loop, const SDL_Event& event);
// The renderer check: an unusable renderer gives way to the first usable
// one (none usable: it stays); then the preferred executable follows it.
void check_renderer(const GameDescriptor& d, LaunchSettings& s);
// The folder the checks look at: the current folder for an empty path.
std::string checked_folder(std::string_view folder);

// ---- Settings file (settings_text.cpp, settings_file.cpp) ----

// What the command line decides over the settings file.
struct CommandLineFacts {
    bool path_given = false;
    bool renderer_given = false;
    bool language_given = false;
    bool drawing_given = false;
    std::vector<std::string> arguments;  // for the mods they name
};
CommandLineFacts command_line_facts(std::span<const std::string> arguments);

inline constexpr std::string_view SETTINGS_HEADER = "; Launcher settings for this recompiled game";
// Applies the settings file's text (line by line, later lines winning).
void read_settings_text(const GameDescriptor& d, std::string_view text, const CommandLineFacts& facts,
                        LaunchSettings& s);
// The file's whole text; the folder is written as given, or empty when it
// holds a line break.
std::string settings_text(const GameDescriptor& d, const LaunchSettings& s, std::string_view shown_folder);

// "settings.ini" beside the program, unless a file there isn't ours.
std::optional<std::filesystem::path> local_settings_path();
// "launcher.ini" in SDL's preference folder.
std::optional<std::filesystem::path> pref_settings_path(const GameDescriptor& d);
void read_launcher_settings(const GameDescriptor& d, const CommandLineFacts& facts, LaunchSettings& s);
// Why a save of the settings failed: the file it was for (empty when there
// was no place for one) and the system's words.
struct SettingsSaveFailure {
    std::filesystem::path file;
    std::string reason;
};
// Saves the settings in settings.ini when that is ours or can be made, else
// in launcher.ini; where settings.ini of ours is there, nowhere else.
std::optional<SettingsSaveFailure> write_launcher_settings(const GameDescriptor& d, const LaunchSettings& s);
// The foot's two lines after a failed save, the system's words in the first
// when they fit.
DuplicateWarning save_failure_warning(std::string_view reason);
// The save at Start game: on a failure a line says why and, the first time,
// the launcher stays with the failure at its foot; Start game again starts
// without the settings saved.
void save_settings_at_start(LauncherLoop& loop);

// ---- Game files, choosers and disc images (game_files_choice.cpp) ----

GameFilesStatus game_files_status(const GameDescriptor& d, std::string_view path);
// The status for a report of check_game_files.
std::string status_from_report(std::string_view report);
std::optional<DuplicateWarning> duplicate_files_warning(const std::filesystem::path& folder);
// The folder a chooser opens in, ending in "/".
std::string dialog_start_folder(std::string_view path);
// The choosers' callback: the first chosen path waits in DIALOG_CHOICE.
void file_dialog_result(void* userdata, const char* const* filelist, int filter);
// DIALOG_CHOICE: the latest chosen or dropped path not yet taken.
void put_dialog_choice(std::string path);
std::optional<std::string> take_dialog_choice();
// Opens the folder or file chooser over the window.
void open_chooser(const LauncherWindow& w, bool folder, std::string_view current);
// Takes a chosen or dropped path as the game folder or disc image.
void apply_chosen_path(LauncherLoop& loop, std::string_view path);
// Reuses or unpacks the disc image into "game" beside the program; on
// failure the status says why and the loop goes on.
void prepare_disc_start(LauncherLoop& loop, const std::function<void(uint64_t, uint64_t)>& progress);

// What the progress page last showed.
struct UnpackProgress {
    const LauncherWindow* window = nullptr;
    std::string_view title;
    std::optional<uint32_t> last_percent;
};
// The percentage, held to 0..100 (a total of 0 counts as 1).
uint32_t unpack_percent(uint64_t done, uint64_t total);
void draw_unpack_progress(UnpackProgress& state, uint64_t done, uint64_t total);

// ---- Pictures for scripts (launcher_pictures.cpp) ----

// What the window's renderer holds as packed RGB rows, top row first; none
// when SDL can't read it back or convert it.
struct LauncherPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
std::optional<LauncherPicture> read_launcher_picture(const LauncherWindow& w);
// The NAME of the script's first "launcher:NAME" word, if any.
std::optional<std::string> launcher_picture_request(std::string_view script);
