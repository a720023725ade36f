#include "sys/process.h"

#include <unistd.h>

#include <cstdio>

void end_process_now(int code) { _exit(code); }

void wait_forever() {
    for (;;) pause();
}

// Standard output written to a file or a pipe would otherwise be written in
// blocks: a run that is killed would lose every line since the last one.
void prepare_standard_streams() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
