// Faults the processor raises in the runtime's own code, on any thread: a bad
// memory access (outside the guest window's first touches), an illegal
// instruction, a division fault, a stack overflow.  Each becomes a fatal
// error with the system's description of it, reported by the fatal-error
// hook like every other; nothing is swallowed.
#pragma once

// Installs the reporter, once per process (the crash reporter calls it).
void report_faults_as_fatal_errors();
// Gives the calling thread what the reporter needs to report a stack
// overflow there (on Linux a signal stack of its own; on Windows nothing).
// The main thread gets it when the reporter is installed, the game thread
// when sys/thread starts it.
void prepare_thread_for_faults();
