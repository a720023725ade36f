// Faults the processor raises in the runtime's own code, on any thread: a bad
// memory access (outside the guest window's first touches), an illegal
// instruction, a division fault, a stack overflow.  Each becomes a fatal
// error with the system's description of it, reported by the fatal-error
// hook like every other; nothing is swallowed.  A thread's stack running out
// is reported as that: "the game's stack ran out (512 MiB): ...".
#pragma once

// Installs the reporter, once per process (the crash reporter calls it), and
// prepares the calling thread as "the main thread's".
void report_faults_as_fatal_errors();
// Gives the calling thread what the reporter needs to report a stack
// overflow there: room to report it in (on Linux a signal stack of its own;
// on Windows a part of the thread's stack kept for its exception handlers),
// and the thread's stack, named in the report by `whose` ("the game's"), a
// text that lives for the whole process.  The main thread gets it when the
// reporter is installed, the threads of sys/thread when they start.
void prepare_thread_for_faults(const char* whose);

#include <cstdint>
#include <string>

// The report of a stack that ran out, the same on every system: `whose`
// stack of `bytes`, overflowed by the instruction at `instruction`.
std::string stack_ran_out_text(const char* whose, uint64_t bytes, uint64_t instruction);
