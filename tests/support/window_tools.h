// For tests with a window: SDL3 functions looked up by name in the SDL in
// use, and programs such as xdotool and xwd started with an argument vector
// (no shell).
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "sys/sdl.h"

extern char** environ;

template <typename F>
F sdl(const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(sdl_library(), name));
}
#define SDL(name) sdl<name##_fn>(#name)

// Starts a program without waiting for it; -1 when it couldn't start.
inline pid_t start_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return child;
}
// Waits for a started program; its exit status, -1 when it didn't run or
// didn't exit.
inline int finish_program(pid_t child) {
    if (child <= 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
inline int run_program(std::vector<std::string> args) { return finish_program(start_program(std::move(args))); }
