// Runs a program as a child process in a folder of its own, with the given
// arguments and environment variables, and gives its exit code and what it
// printed.  Every RECOMP_ variable of the test's own environment is removed
// first, so only what the test sets reaches the program.
#pragma once

#include "support/test_system.h"

using test_system::ProgramRun;
using test_system::run_program;
