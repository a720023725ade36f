// Runs a program as a child process in a folder of its own, with the given
// arguments and environment variables, and gives its exit code and what it
// printed.  Every RECOMP_ variable of the test's own environment is removed
// first, so only what the test sets reaches the program, and so is every
// variable named in `unset` (DISPLAY, for a run without a display).
// start_program starts it so without waiting (see support/test_system.h).
#pragma once

#include "support/test_system.h"

using test_system::ProgramRun;
using test_system::run_program;
using test_system::start_program;
