// Fatal errors: a stop with a message, on any thread.  The process-wide hook
// (the crash reporter, once start-up has installed it) reports the error and
// the process ends; nothing resumes after a fatal error.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

struct FatalError : std::runtime_error {
    FatalError(const std::string& message, std::source_location where)
        : std::runtime_error(message), where(where) {}
    std::source_location where;
};

// Receives the error's message and where it was raised.
using FatalHook = void (*)(const std::string& message, const std::source_location& where);

void set_fatal_hook(FatalHook hook);
// The thread that runs start-up: a fatal error there ends the process with
// 101, on any other thread with 1.
void mark_main_thread();

[[noreturn]] void fatal_error(const std::string& message,
                              std::source_location where = std::source_location::current());

// The "where" line of a report: file, line and column.
std::string describe_location(const std::source_location& where);

// While one of these lives on a thread, fatal errors on that thread throw
// FatalError instead of ending the process.  Tests use it to check the stops.
class FatalErrorsThrow {
public:
    FatalErrorsThrow();
    ~FatalErrorsThrow();
    FatalErrorsThrow(const FatalErrorsThrow&) = delete;
    FatalErrorsThrow& operator=(const FatalErrorsThrow&) = delete;

private:
    bool previous_;
};
