// The fatal-error reporter: "{title} stopped with an error:", a blank line,
// where the error was raised and its message; to standard error, to
// recomp-crash.log in the current folder, and into a message box.
#pragma once

#include "sys/fatal.h"
#include <string>
#include <string_view>

// Installs report_crash with the title as the process-wide fatal-error hook.
void install_crash_reporter(std::string_view title);
void report_crash(std::string_view title, const std::string& message, const SourceLocation& where);
// The report's text.
std::string crash_report_text(std::string_view title, const std::string& message,
                              const SourceLocation& where);
