// Threads with a stack size of our choosing (std::thread has no way to ask).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Runs body(argument) on a new thread with the given stack size and waits for
// it to end; an exception that escapes the body is a fatal error there.
// Gives the system's description of the failure when the thread can't be
// created (nothing has run then).
std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, void (*body)(void*), void* argument);
