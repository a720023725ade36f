// The game thread: the chosen game folder becomes a running guest program.
// It picks the edition, loads its files, builds guest memory, the routine
// map, the Host and the guest context, binds imports, gives a DOS/4GW
// program its DOS world and enters the program's entry point.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/mod/imports.h"
#include "loader/descriptor.h"

// What the main thread hands the game thread.
struct GameStart {
    const GameDescriptor* descriptor = nullptr;
    std::filesystem::path folder;
    std::vector<bool> advanced;  // one switch per AdvancedOption row
    std::vector<bool> mods;      // one switch per ModOption row
    std::string command;         // the command string
};

// Returns only when the guest's entry point returns to address 0.
void game_thread_main(const GameStart& start);
// The row's file, found in the folder, read, parsed as PE or LE and moved to
// the row's load base.  Every failure is a fatal error.
LoadedModule load_game_module(const std::filesystem::path& folder, const EditionFile& row);
// The script's leading "errors:" step (the game's error routine, and routine
// tracing) and then a leading "watch:" step (the exports of a module become
// probes) are taken off the front of the steps; the rest stay for the script.
void take_script_preamble(GuestContext& c, std::span<const LoadedModule> modules);
// Copies the image's bytes into fresh guest memory at its base: only those
// its loader wrote, so the pages of its uninitialised data stay untouched.
void copy_image_to_guest(GuestContext& c, const LoadedImage& image);
