// The Host: all emulated machine and operating-system state of a run.  Each
// subsystem's part is held through a forward-declared owner, so including this
// header does not pull every subsystem in; the core fields are plain data.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "loader/descriptor.h"
#include "pe/image.h"

struct GuestContext;
struct AudioState;
struct GlideState;
struct DdrawState;
struct ScriptRunner;
struct RegistryStore;
struct DinputState;
struct DosState;
struct PcState;
struct VgaState;
struct GameWindow;
struct Win32State;
class GuestFile;

using Clock = std::chrono::steady_clock;

// Deletes a part where its type is complete (host.cpp), so parts can stay
// forward-declared here.
struct HostPartDeleter {
    void operator()(AudioState*) const;
    void operator()(GlideState*) const;
    void operator()(DdrawState*) const;
    void operator()(ScriptRunner*) const;
    void operator()(RegistryStore*) const;
    void operator()(DinputState*) const;
    void operator()(DosState*) const;
    void operator()(PcState*) const;
    void operator()(VgaState*) const;
    void operator()(GameWindow*) const;
    void operator()(Win32State*) const;
    void operator()(GuestFile*) const;
};
template <typename T>
using HostPart = std::unique_ptr<T, HostPartDeleter>;

struct ModuleInfo {
    std::string name;  // lower-case file name
    std::vector<ImageExport> exports;
    uint32_t base = 0;  // the module handle
    uint32_t entry = 0;
    bool initialised = false;
};

struct QueuedMessage {
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
};

struct TimerEntry {
    Clock::duration period{};
    Clock::time_point due{};
    uint32_t id = 0;
    uint32_t callback = 0;
    uint32_t user = 0;
    bool periodic = false;
};

// The object behind a guest file handle and the path it was opened by.
struct OpenedFile {
    std::string path;
    HostPart<GuestFile> file;
};

// State of the game controller mapping.
struct ControllerState {
    Clock::time_point last_poll{};
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
    float left_trigger = 0, right_trigger = 0;
    float port_axes[4] = {0, 0, 0, 0};
    uint8_t port_buttons = 0;     // game-port buttons 0..3
    uint32_t mouse_buttons = 0;   // mouse-button word
    uint32_t port_read_count = 0;
    bool left_trigger_down = false, right_trigger_down = false;
    float motion_remainder[2] = {0, 0};  // cursor motion below a whole pixel, X and Y
    uint32_t buttons_down = 0;    // SDL gamepad buttons held, bit per button
};

struct Host {
    explicit Host(std::filesystem::path game_folder);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Parts of the subsystems.
    HostPart<AudioState> audio;
    HostPart<GlideState> glide;  // absent until the game opens Glide
    HostPart<DdrawState> ddraw;
    HostPart<ScriptRunner> script;
    HostPart<RegistryStore> registry;
    HostPart<DinputState> dinput;
    HostPart<DosState> dos;
    HostPart<PcState> pc;
    HostPart<VgaState> vga;
    HostPart<GameWindow> window;  // absent until the window opens
    HostPart<Win32State> win32;   // dialogs, window timers, menus, TLS, searches

    // Core fields.
    std::filesystem::path game_folder;
    std::vector<ModuleInfo> modules;
    std::deque<QueuedMessage> message_queue;

    std::vector<TimerEntry> timers;
    uint32_t last_timer_id = 0;
    bool servicing_timers = false;
    bool watcher_started = false;
    bool machine_tick = false;

    uint32_t heap_top = 0x20000000u;
    std::unordered_map<uint32_t, std::vector<uint32_t>> heap_free_lists;

    std::map<uint32_t, OpenedFile> open_files;
    uint32_t last_handle = 0x100;
    uint32_t last_error = 0;
    uint32_t virtual_alloc_next = 0x60000000u;
    Clock::time_point clock_start;
    uint32_t tick_repeat_value = 0;
    uint32_t tick_repeat_count = 0;
    std::optional<std::pair<Clock::duration, Clock::time_point>> frame_period;
    bool frame_shown = false;
    std::vector<float> frame_times;
    double idle_seconds = 0;
    std::vector<std::string> disabled_mods;
    std::string game_name, command_line, volume_label;
    std::vector<uint8_t> icon;
    std::vector<CdAudioSource> cd_audio_sources;
    uint32_t cursor_position[2] = {320, 240};
    uint32_t display_size[2] = {640, 480};
    uint32_t main_window = 0, window_proc = 0, window_menu = 0;
    bool menu_pending = false, menu_requested = false;
    bool alt_armed = false;  // Alt went down and nothing else since
    ControllerState controller;
    uint64_t frames_presented = 0;
    uint64_t vga_status_reads = 0;
    // Read and set back to 0 by the script's frame-rate report.
    double vga_status_sleep_seconds = 0;  // slept inside reads of the VGA status port
    double present_seconds = 0;           // spent putting frames on screen
    // Milliseconds between paced frames, appended while the script still has
    // steps queued (at most 65,536 entries); the script's "fps" step takes them.
    std::vector<float> script_frame_times;
    // The command line and environment a Windows program reads, in guest
    // memory once it asked (0 before).
    uint32_t guest_command_line_address = 0;
    uint32_t guest_command_line_wide_address = 0;
    uint32_t guest_environment_address = 0;

    // The next guest handle: the counter after adding 4 (the first is 0x104).
    uint32_t new_handle() { return last_handle += 4; }
};
