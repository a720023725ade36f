// The Host's scripted-mode part: the steps of RECOMP_SCRIPT and their runner.
#pragma once

struct ScriptRunner {
    // Filled by its subsystem; until then the part has no state.
};
