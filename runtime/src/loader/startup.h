// The program's start: the fatal-error reporter, the command line and the
// environment, the launcher, the last checks of the game folder, and the
// game thread, which the main thread then waits for.
#pragma once

#include "loader/descriptor.h"

// Returns only when the game thread ended normally; every other way out
// ends the process itself (exit code 0 for the launcher's Quit, 1 for
// unusable game files or a fatal error on the game thread, 101 for a fatal
// error on the main thread; for a request to stop, SIGINT or SIGTERM, 0, or
// 4 while script steps are left).
void runtime_main(const GameDescriptor& d, int argc, char** argv);
