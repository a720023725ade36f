// Threads with a stack size of our choosing (std::thread has no way to ask).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// Runs body(argument) on a new thread with the given stack size and waits for
// it to end; an exception that escapes the body is a fatal error there, and
// so is its stack running out, reported as `whose` stack's ("the game's").
// Gives the system's description of the failure when the thread can't be
// created (nothing has run then).
std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, void (*body)(void*), void* argument,
                                               const char* whose = "a thread's");

// While one lives, the system's sleeps and timers wake within about a
// millisecond of when they are due: Windows rounds them to its timer period,
// 15.6 ms unless asked for 1 ms; Linux needs no asking.
class FineSleeps {
public:
    FineSleeps();
    ~FineSleeps();
    FineSleeps(const FineSleeps&) = delete;
    FineSleeps& operator=(const FineSleeps&) = delete;
};

// Sleeps until the steady clock has passed the deadline: never less, and
// later only by what the system adds (within about a millisecond while a
// FineSleeps lives).  The C++ library's own sleeps don't promise that on
// Windows: mingw-w64's count whole milliseconds rounded down, so a sleep of
// 200 us returns at once and one of 16.7 ms after 16.
void sleep_until_time(std::chrono::steady_clock::time_point deadline);
inline void sleep_at_least(std::chrono::nanoseconds duration) {
    sleep_until_time(std::chrono::steady_clock::now() + duration);
}
