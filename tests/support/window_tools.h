// For tests with a window: SDL3 functions looked up by name in the SDL in
// use, and the X server's tools such as xdotool and xwd started with an
// argument vector (no shell).
#pragma once

#include <string>
#include <vector>

#include "support/test_system.h"
#include "sys/sdl.h"

template <typename F>
F sdl(const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(sdl_library(), name));
}
#define SDL(name) sdl<name##_fn>(#name)

// Starts an X tool without waiting for it; finish_program waits for it.
using test_system::finish_program;
using test_system::start_x_tool;
inline int run_x_tool(const std::vector<std::string>& args) { return finish_program(start_x_tool(args)); }
