// Fatal errors: a stop with a message, on any thread.  The process-wide hook
// (the crash reporter, once start-up has installed it) reports the error and
// the process ends; nothing resumes after a fatal error.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <version>

// Where a fatal error was raised.  The standard type where the library has
// it; clang 14 with libstdc++ 12 lacks it, and gets the same interface from
// the compiler's builtins (which is what the fuzzing and sanitizer builds use).
#if defined(__cpp_lib_source_location)
#include <source_location>
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                            unsigned column = __builtin_COLUMN()) {
        SourceLocation where;
        where.file_ = file;
        where.line_ = line;
        where.column_ = column;
        return where;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }
    constexpr unsigned column() const { return column_; }

private:
    const char* file_ = "";
    unsigned line_ = 0, column_ = 0;
};
#endif

struct FatalError : std::runtime_error {
    FatalError(const std::string& message, SourceLocation where)
        : std::runtime_error(message), where(where) {}
    SourceLocation where;
};

// Receives the error's message and where it was raised.
using FatalHook = void (*)(const std::string& message, const SourceLocation& where);

void set_fatal_hook(FatalHook hook);
// The thread that runs start-up: a fatal error there ends the process with
// 101, on any other thread with 1.
void mark_main_thread();

[[noreturn]] void fatal_error(const std::string& message,
                              SourceLocation where = SourceLocation::current());

// Reports the error and ends the process as a fatal error on the main thread
// (main) or another one does, whichever thread calls it, and never throws:
// for the fault reporter (sys/faults), which may report a fault of one
// thread on another and may not unwind from a fault.
[[noreturn]] void report_fatal_error(const std::string& message, const SourceLocation& where, bool main);
// Whether the calling thread is the one mark_main_thread named.
bool on_main_thread();

// The fatal error for an exception nothing caught: "unexpected failure: "
// and its text, or "unexpected failure of an unknown kind".
[[noreturn]] void fatal_error_for_exception(std::exception_ptr escaped,
                                            SourceLocation where = SourceLocation::current());

// The "where" line of a report: file, line and column.
std::string describe_location(const SourceLocation& where);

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
