#include "sys/fatal.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "sys/process.h"

namespace {
std::atomic<FatalHook> fatal_hook{nullptr};
std::atomic<bool> main_thread_known{false};
std::thread::id main_thread;
thread_local bool throw_on_fatal = false;
thread_local bool reporting_here = false;

void default_hook(const std::string& message, const SourceLocation& where) {
    fmt::print(stderr, "{}\n{}\n", describe_location(where), message);
}
}  // namespace

void set_fatal_hook(FatalHook hook) { fatal_hook.store(hook); }

void mark_main_thread() {
    main_thread = std::this_thread::get_id();
    main_thread_known.store(true);
}

std::string describe_location(const SourceLocation& where) {
    return fmt::format("at {}:{}:{}", where.file_name(), where.line(), where.column());
}

bool on_main_thread() { return main_thread_known.load() && std::this_thread::get_id() == main_thread; }

void fatal_error(const std::string& message, SourceLocation where) {
    if (throw_on_fatal) throw FatalError(message, where);
    report_fatal_error(message, where, on_main_thread());
}

void report_fatal_error(const std::string& message, const SourceLocation& where, bool main) {
    const int code = main ? 101 : 1;
    // The report (or a stop function after it) failed on this very thread:
    // waiting below would wait for ourselves, so say it plainly and end.
    if (reporting_here) {
        default_hook(message, where);
        process_exit(code);
    }
    // One report per process: a second thread failing meanwhile waits here
    // while the first one reports and ends the process.
    static std::atomic<bool> reporting{false};
    if (reporting.exchange(true)) wait_forever();
    reporting_here = true;
    FatalHook hook = fatal_hook.load();
    (hook ? hook : default_hook)(message, where);
    process_exit(code);
}

void fatal_error_for_exception(std::exception_ptr escaped, SourceLocation where) {
    try {
        if (escaped) std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
        fatal_error(std::string("unexpected failure: ") + e.what(), where);
    } catch (...) {
    }
    fatal_error("unexpected failure of an unknown kind", where);
}

FatalErrorsThrow::FatalErrorsThrow() : previous_(throw_on_fatal) { throw_on_fatal = true; }
FatalErrorsThrow::~FatalErrorsThrow() { throw_on_fatal = previous_; }
