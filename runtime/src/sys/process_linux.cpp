#include "sys/process.h"

#include <unistd.h>

void end_process_now(int code) { _exit(code); }

void wait_forever() {
    for (;;) pause();
}

void prepare_standard_streams() {}

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
