// Ending the process: standard output and error are flushed, the registered
// stop functions run (the audio stream), then the process ends at once without
// running static destructors while other threads may still live.
#pragma once

[[noreturn]] void process_exit(int code);
// Registers a function that process_exit runs before the process ends.
void at_process_exit(void (*stop)());
// Ends the process at once with the code: no stop function, no flush, no
// static destructor runs.
[[noreturn]] void end_process_now(int code);
// Parks the calling thread until the process ends.
[[noreturn]] void wait_forever();
// Readies standard output and error for the runtime's lines, which are
// UTF-8 and end in a line feed, and for the guest's bytes, which pass
// unchanged: on Windows the console is told to show UTF-8 and both streams
// are set to binary (text mode would make every "\n" "\r\n", and a DOS
// program's own "\r\n" "\r\r\n").  Everywhere, each line reaches standard
// output as it is printed, whatever it is (a terminal, a file, a pipe).
void prepare_standard_streams();
// Whether standard output is a terminal (where a line can be rewritten).
bool standard_output_is_terminal();
