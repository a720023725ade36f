/* The start of the translated PE programs: mainCRTStartup runs the program
   and returns to the runtime; output goes through import slot 0, as for the
   LE programs (guest_io.c). */
#include "print.h"

typedef void (*write_fn)(const char*, unsigned);

void out(const char* text, unsigned length) { ((write_fn)0xF0000000u)(text, length); }

void mainCRTStartup(void) { program_main(); }
