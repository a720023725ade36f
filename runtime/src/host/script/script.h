// The Host's scripted-mode part: the steps of RECOMP_SCRIPT and their runner.
#pragma once

#include <deque>
#include <string>

struct GuestContext;

struct ScriptRunner {
    // The steps still to run, front first.  Start-up takes a leading
    // "errors:" step and then a leading "watch:" step off the front for
    // itself before the game runs.
    std::deque<std::string> steps;
    // The rest is filled by the scripted mode.
};

// Runs the steps that are due; steps that end the run do not return.
void run_script_steps(GuestContext& c);
