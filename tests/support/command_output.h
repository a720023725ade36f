// What a shell command prints on standard output.
#pragma once

#include <string>

#include "support/test_system.h"

using test_system::command_output;

// The start of a shell command that runs what follows under strace with
// `options`.  LeakSanitizer (in a sanitizer build) can't work in a process
// strace traces and would fail it at its end, so it is off there.
inline std::string under_strace(const std::string& options) {
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace " + options + " ";
}
