#include "sys/process.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

void end_process_now(int code) { _exit(code); }

void wait_forever() {
    for (;;) pause();
}

void print_last_line(std::string_view line) {
    flockfile(stdout);
    flockfile(stderr);
    if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::fflush(stderr);
}

// Standard output written to a file or a pipe would otherwise be written in
// blocks: a run that is killed would lose every line since the last one.
void prepare_standard_streams() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
