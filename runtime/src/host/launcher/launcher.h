// The launcher: whether it runs, the launcher itself, its pictures for
// scripted runs, and the folder the program lives in.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "loader/descriptor.h"
#include "loader/launch_settings.h"

enum class LaunchOutcome {
    Start,     // the user started the game with these settings
    Quit,      // the user quit: the process ends with exit code 0
    NoWindow,  // no launcher window could be opened: start with these settings
};

struct LaunchResult {
    LaunchOutcome outcome = LaunchOutcome::NoWindow;
    LaunchSettings settings;
};

// False for a scripted run (RECOMP_SCRIPT not blank), with "--play" (any
// case) among the arguments, or with RECOMP_HEADLESS set; else true.
bool launcher_wanted(std::span<const std::string> arguments);
// Saves a picture of the launcher's main page for a script's "launcher:"
// step.
void launcher_pictures(const GameDescriptor& d, const LaunchSettings& settings);
LaunchResult run_launcher(const GameDescriptor& d, const LaunchSettings& settings);
// The folder of the file named by APPIMAGE when that is set, else the folder
// of the running program; none when there is no such folder.
std::optional<std::filesystem::path> program_folder();
