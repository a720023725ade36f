/* The kernels' start and output in the guest: _start calls the kernel (a
   call, not a jump, so the kernel isn't start-up code run into) and returns
   to the runtime; output goes through import slot 0. */
#include "../../tests/guest/programs/print.h"

typedef void (*write_fn)(const char*, unsigned);

void out(const char* text, unsigned length) { ((write_fn)0xF0000000u)(text, length); }

volatile int bench_result;

void _start(void) { bench_result = program_main(); }
