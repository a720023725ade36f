// The Host's scripted-mode part: the steps of RECOMP_SCRIPT and their runner.
// Scripts drive unattended runs: input, guest memory, pictures, checks that
// end the run with exit code 3, and diagnostics, all printed as plain lines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GuestContext;

// The exit codes a script gives a run besides 0 ("quit"): a failed check; a
// picture or recording the script asked for that couldn't be written; a
// script refused before the game starts.
inline constexpr int EXIT_SCRIPT_CHECK_FAILED = 3;
inline constexpr int EXIT_SCRIPT_FILE_NOT_SAVED = 5;
inline constexpr int EXIT_SCRIPT_REFUSED = 6;

struct ScriptRunner {
    // The script of RECOMP_SCRIPT, the output folder of RECOMP_OUT.
    ScriptRunner();
    // A script given as text: split at white space into steps.  An empty
    // output folder stands for the current one.
    ScriptRunner(std::string_view script, std::string out_dir);

    std::deque<std::string> steps;  // still to run, front first
    std::string out_dir = ".";      // receives the PNG and WAV files
    std::chrono::steady_clock::time_point deadline;  // no step runs before it
    uint64_t fps_frames = 0;        // frame count seen by the last "fps" step
    std::chrono::steady_clock::time_point fps_since;
    bool answer = true;   // how the runtime's yes/no questions are answered
    bool active = false;  // the script holds something besides white space
};

// Why a name can't be a file in the output folder: empty, holding "/", "\"
// or "..", or holding a control character; none when it can be.
std::optional<std::string> output_name_problem(std::string_view name);
// A file that a step names goes into the output folder: a name that can't be
// one is refused, with a line naming the step.
bool usable_output_name(std::string_view step_text, std::string_view name);
// The text with its control characters written as "\xNN" (or "\uNNNN"),
// so that a line naming it shows them and a terminal doesn't act on them.
std::string printable(std::string_view text);

// The script split at runs of Unicode white space into its steps, in order.
std::vector<std::string> split_script(std::string_view script);
// The whole script read before it runs: one line for each step that can't
// run as written (a name that is no step, a check whose values can't be
// compared, a key that isn't a number, a file name that can't be a file, a
// "changed" of a picture no earlier step keeps); none when all can.
std::vector<std::string> script_problems(std::string_view script);
// RECOMP_SCRIPT read whole at start: when some step can't run, its lines are
// printed and the run ends with EXIT_SCRIPT_REFUSED before the game starts.
void refuse_unusable_script();

// The run's script steps still to run, kept for threads other than the
// game's (a request to stop the run is answered on one): set from
// RECOMP_SCRIPT at start, then by the runner as it takes each step.
extern std::atomic<std::size_t> SCRIPT_STEPS_LEFT;

// Runs the steps that are due: all of them up to the next "wait" whose time
// has not come.  Steps that end the run do not return.
void run_script_steps(GuestContext& c);
