// The Host's scripted-mode part: the steps of RECOMP_SCRIPT and their runner.
// Scripts drive unattended runs: input, guest memory, pictures, checks that
// end the run with exit code 3, and diagnostics, all printed as plain lines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct GuestContext;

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

// A file that a step names goes into the output folder: a name holding "/",
// "\" or ".." is refused, with a line naming the step.
bool usable_output_name(std::string_view step_text, std::string_view name);

// The run's script steps still to run, kept for threads other than the
// game's (a request to stop the run is answered on one): set from
// RECOMP_SCRIPT at start, then by the runner as it takes each step.
extern std::atomic<std::size_t> SCRIPT_STEPS_LEFT;

// Runs the steps that are due: all of them up to the next "wait" whose time
// has not come.  Steps that end the run do not return.
void run_script_steps(GuestContext& c);
