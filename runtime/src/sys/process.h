// Ending the process: standard output and error are flushed, the registered
// stop functions run (the audio stream), then the process ends at once without
// running static destructors while other threads may still live.
// The last line, if one is given, is printed after the stop functions, and
// nothing that another thread prints afterwards reaches standard output or
// error: the line is the run's last word.  A second thread that asks to end
// the process while one already does waits for the end, its line unsaid.
#pragma once

#include <string_view>

[[noreturn]] void process_exit(int code, std::string_view last_line = {});
// Registers a function that process_exit runs before the process ends.
void at_process_exit(void (*stop)());
// Ends the process at once with the code: no stop function, no flush, no
// static destructor runs.
[[noreturn]] void end_process_now(int code);
// Parks the calling thread until the process ends.
[[noreturn]] void wait_forever();
// Takes standard output and error for the calling thread for good and prints
// the line (if any) as the last one: another thread's print waits, or is
// dropped, until the process ends.
void print_last_line(std::string_view line);
// Readies standard output and error for the runtime's lines, which are
// UTF-8 and end in a line feed, and for the guest's bytes, which pass
// unchanged: on Windows the console is told to show UTF-8 and both streams
// are set to binary (text mode would make every "\n" "\r\n", and a DOS
// program's own "\r\n" "\r\r\n").  Everywhere, each line reaches standard
// output as it is printed, whatever it is (a terminal, a file, a pipe).
void prepare_standard_streams();
// Whether standard output is a terminal (where a line can be rewritten).
bool standard_output_is_terminal();
