/* The native programs' start and output. */
#include <unistd.h>

#include "print.h"

void out(const char* text, unsigned length) { write(1, text, length); }

int main(void) { return program_main(); }
