// Requests from outside to stop the program: SIGINT and SIGTERM on Linux;
// Ctrl-C, Ctrl-Break and the console's closing on Windows.  Once they are
// caught, such a request doesn't end the process where it happens to be: it
// is noted here, and the runtime ends the run itself (its lines flushed,
// with the exit code it chooses), or stops the work in hand first.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// Catches the requests from now on (once per process; later calls do
// nothing); a signal that the process was started with ignored stays so.  Called at start, before SDL is initialised: SDL then leaves
// them to us, as it leaves every handler that isn't the system's default.
void catch_stop_requests();
// The first request that came, by name ("SIGINT", "SIGTERM", "Ctrl-C",
// "Ctrl-Break", "the console's closing"); none before one came.  Safe on any
// thread.
std::optional<std::string_view> stop_request();
inline bool stop_requested() { return stop_request().has_value(); }
// Waits until a request has come or the time has passed; whether one has.
bool wait_for_stop_request(std::chrono::milliseconds timeout);

// Holds off the end that a stop request brings for as long as it lives, so
// that short work in hand (an unpacking) can see the request, stop and tidy
// up first (remove what it wrote); the end waits no longer than its limit.
class StopDeferral {
public:
    StopDeferral();
    ~StopDeferral();
    StopDeferral(const StopDeferral&) = delete;
    StopDeferral& operator=(const StopDeferral&) = delete;
};
// Waits until no StopDeferral lives, or the time has passed.
void wait_for_stop_deferrals(std::chrono::milliseconds timeout);
