/* The translated programs' start and output: _start runs the program and
   returns to the runtime; output goes through import slot 0. */
#include "print.h"

typedef void (*write_fn)(const char*, unsigned);

void out(const char* text, unsigned length) { ((write_fn)0xF0000000u)(text, length); }

void _start(void) { program_main(); }
