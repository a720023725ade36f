#include "loader/crash.h"

#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "host/video/message_box.h"
#include "loader/options.h"
#include "sys/fatal.h"
#include "sys/faults.h"
#include "sys/host_file.h"

namespace {
std::string crash_title;

void crash_hook(const std::string& message, const SourceLocation& where) {
    report_crash(crash_title, message, where);
}
}  // namespace

// The message may name a folder whose name isn't UTF-8: the report, shown
// in a message box that takes UTF-8 only, gives such bytes as \xNN.
std::string crash_report_text(std::string_view title, const std::string& message,
                              const SourceLocation& where) {
    return fmt::format("{} stopped with an error:\n\n{}\n{}", shown_bytes(title), describe_location(where),
                       shown_bytes(message));
}

void report_crash(std::string_view title, const std::string& message, const SourceLocation& where) {
    const std::string text = crash_report_text(title, message, where);
    // A failure to write is ignored; a name that isn't a regular file (a
    // FIFO nobody reads) is passed over rather than waited on.
    write_whole_file("recomp-crash.log", text);
    show_message_box(title, text);
}

void install_crash_reporter(std::string_view title) {
    crash_title = std::string(title);
    set_fatal_hook(crash_hook);
    // An exception that nothing catches, on any thread (start-up, a worker,
    // a helper thread), is reported like every other stop instead of ending
    // the process by abort.
    std::set_terminate([] { fatal_error_for_exception(std::current_exception()); });
    // And a fault in the runtime's own code (a bad access, a stack overflow).
    report_faults_as_fatal_errors();
}
