// The Host's scripted-mode part: the steps of RECOMP_SCRIPT and their runner.
#pragma once

struct GuestContext;

struct ScriptRunner {
    // Filled by the scripted mode; until then the part has no state.
};

// Runs the steps that are due; steps that end the run do not return.
void run_script_steps(GuestContext& c);
