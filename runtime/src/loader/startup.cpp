#include "loader/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "host/kernel32/folder_listing.h"
#include "host/launcher/launcher.h"
#include "host/script/script.h"
#include "host/video/window.h"
#include "host/video/message_box.h"
#include "loader/crash.h"
#include "loader/edition_marks.h"
#include "loader/editions.h"
#include "loader/game_files.h"
#include "loader/game_thread.h"
#include "loader/options.h"
#include "sys/environment.h"
#include "sys/fatal.h"
#include "sys/host_path.h"
#include "sys/process.h"
#include "sys/sdl.h"
#include "sys/stop_request.h"
#include "sys/thread.h"

namespace {
constexpr std::size_t kGameThreadStack = 512u << 20;
// The exit code of a start stopped by its command line: the start-up's own,
// as for a fatal error on the main thread.
constexpr int kBadCommandLine = 101;

[[noreturn]] void stop_with_message(const GameDescriptor& d, const std::string& text) {
    show_message_box(d.title, text);
    process_exit(1);
}

// Prints how much of the image is unpacked whenever that reaches a new whole
// percent: on a terminal by rewriting one line, else one line each.
class UnpackProgress {
public:
    void operator()(uint64_t done, uint64_t total) {
        using Wide = unsigned __int128;
        const Wide share = total == 0 ? 100 : Wide(done) * 100 / total;
        const uint64_t percent = static_cast<uint64_t>(std::min<Wide>(share, 100));
        if (shown_ && percent <= *shown_) return;
        shown_ = percent;
        if (terminal_) {
            fmt::print("\r{}% unpacked", percent);
            if (percent == 100) fmt::print("\n");
            std::fflush(stdout);
        } else {
            // Each line as it comes: whoever reads the output follows along.
            fmt::print("{}% unpacked\n", percent);
            std::fflush(stdout);
        }
    }
    // Ends a rewritten line that stopped short of 100%.
    void finish() {
        if (terminal_ && shown_ && *shown_ < 100) fmt::print("\n");
    }

private:
    bool terminal_ = standard_output_is_terminal();
    std::optional<uint64_t> shown_;
};

// The disc image is examined and unpacked beside the program; gives the
// folder the game then runs from.
std::string prepare_disc_image(const GameDescriptor& d, const std::string& image) {
    std::filesystem::path folder = unpack_folder();
    if (auto reason = check_disc_image(d, image))
        stop_with_message(d, fmt::format("{} can't use this disc image:\n{}\n\n{}.\n\n{} needs {}.", d.title, image,
                                         *reason, d.title, d.description));
    if (check_game_files(d, folder)) {
        fmt::print("unpacking {} into {}\n", image, path_utf8(folder));
        UnpackProgress progress;
        auto error = unpack_game_disc(d, image, folder, [&](uint64_t done, uint64_t total) { progress(done, total); });
        progress.finish();
        // A stopped unpacking has removed its work: the request ends the run.
        if (error && stop_requested()) wait_forever();
        if (error) stop_with_message(d, *error);
    } else {
        remove_stale_unpacking(folder);
        renew_disc_cue(d, image, folder);
    }
    return path_utf8(folder);
}

// An edition module that was built without the user's files holds no
// translated code and no digest to compare the file with.  When the file's
// own code says it is an edition this build has no code for, say so, and how
// to get the code; a file that is no edition, or one of an edition whose
// code the build has, is left to the files report ("From a different
// version").
void refuse_untranslated_edition(const GameDescriptor& d, const std::filesystem::path& folder) {
    if (std::optional<Edition> e = untranslated_edition(d, folder))
        stop_with_message(d, untranslated_edition_report(d, *e));
}

// A run that may open windows says it when SDL3 can't be loaded, which
// would otherwise leave the launcher, the window and the sound out without
// a word; the game goes on without them.
void report_missing_sdl(const GameDescriptor& d) {
    if (env_is_set("RECOMP_HEADLESS")) return;
    const std::optional<std::string> reason = sdl_missing_reason();
    if (!reason) return;
    const std::string line = fmt::format("{}: {} goes on without its launcher, window and sound", *reason, d.title);
    fmt::print(stderr, "{}\n", line);
    std::fflush(stderr);
    show_library_box(d.title, line);
}

void run_game_thread(void* start) { game_thread_main(*static_cast<const GameStart*>(start)); }

// A request to stop (SIGINT, SIGTERM, Ctrl-C) ends the run wherever it is:
// in the launcher, an unpacking, the checks, or the game with a window or
// without.  A thread of its own answers it at once, as a closed window is
// answered: exit code 0, or 4 while script steps are still to run.  Nothing
// else needs to look for it, so no road can leave it unanswered; work that
// must tidy up first (an unpacking) holds the end off for a moment.
void answer_stop_requests() {
    SCRIPT_STEPS_LEFT.store(ScriptRunner().steps.size());
    catch_stop_requests();
    std::thread([] {
        while (!wait_for_stop_request(std::chrono::hours(1))) {
        }
        const std::string_view request = stop_request().value_or("a request");
        // An unpacking first removes what it wrote.
        wait_for_stop_deferrals(std::chrono::seconds(10));
        // The game's thread may be printing still: the line is the last.
        if (const std::size_t left = SCRIPT_STEPS_LEFT.load(); left > 0)
            process_exit(EXIT_WINDOW_CLOSED_BEFORE_SCRIPT_END,
                         fmt::format("the run was stopped by {} with {} script steps still to run\n", request, left));
        process_exit(0, fmt::format("the run was stopped by {}\n", request));
    }).detach();
}
}  // namespace

void runtime_main(const GameDescriptor& d, int argc, char** argv) {
    mark_main_thread();
    prepare_standard_streams();
    install_crash_reporter(d.title);
    answer_stop_requests();
    set_disc_layout(d);

    const std::vector<std::string> arguments = utf8_arguments(argc, argv);
    // A command line the start can't use is said in one line, as the
    // start-up's own stop, not as a fault of the program.
    ArgumentCheck check = check_arguments(d, arguments);
    if (check.stop) {
        show_message_box(d.title, *check.stop);
        process_exit(kBadCommandLine);
    }
    for (const std::string& note : check.notes) fmt::print(stderr, "{}\n", note);
    refuse_unusable_script();

    LaunchSettings settings =
        settings_from_arguments(d, arguments, env_text("RECOMP_SCALE"), env_text("RECOMP_COMMAND"));
    std::string searched;
    if (game_path_given(arguments)) {
        settings.game_path = game_path_for(settings.game_path);
    } else {
        std::optional<std::filesystem::path> program;
        if (auto exe = running_executable(); exe && exe->has_parent_path()) program = exe->parent_path();
        searched = path_utf8(search_game_folder(d, program));
        settings.game_path = searched;
    }
    set_preferred_executable(d, settings.renderer_index);
    report_missing_sdl(d);
    launcher_pictures(d, settings);

    if (launcher_wanted(arguments)) {
        if (!game_path_given(arguments)) settings.game_path.clear();
        settings.fullscreen = std::find(arguments.begin(), arguments.end(), "--window") == arguments.end();
        LaunchResult result = run_launcher(d, settings);
        if (result.outcome == LaunchOutcome::Quit) process_exit(0);
        settings = std::move(result.settings);
        // Without a launcher window nobody chose a folder: the one the
        // search found stands.
        if (settings.game_path.empty())
            settings.game_path = result.outcome == LaunchOutcome::NoWindow && !searched.empty() ? searched : ".";
    }

    // The folder the search fell back to is reported by the file checks; a
    // path the user gave that leads nowhere is said as such.
    if (settings.game_path != searched)
        if (auto report = check_game_path(d, settings.game_path)) stop_with_message(d, *report);

    hand_over_environment(settings);
    if (is_disc_image(settings.game_path)) settings.game_path = prepare_disc_image(d, settings.game_path);

    GameStart start;
    {
        // Up to the game's start nothing changes the game folder but the
        // SAVEGAME folder made last: the checks list each folder once.
        FolderListingBatch listings;
        if (!d.renderers.empty() && !renderer_usable(d, settings.game_path, settings.renderer_index))
            settings.renderer_index = first_usable_renderer(d, settings.game_path, settings.renderer_index);
        set_preferred_executable(d, settings.renderer_index);

        start = GameStart{&d, path_from_utf8(settings.game_path), settings.advanced, settings.mods, command_string(d, settings)};
        refuse_untranslated_edition(d, start.folder);
        if (auto report = check_game_files(d, start.folder)) stop_with_message(d, *report);
        make_savegame_folder(d, start.folder);
    }

    // Sleeps of 1 ms (the timer watcher's, the pacing's) while the game runs.
    FineSleeps fine_sleeps;
    if (auto error = run_thread_and_wait(kGameThreadStack, run_game_thread, &start, "the game's"))
        fatal_error("couldn't start the game's thread: " + *error);
}
