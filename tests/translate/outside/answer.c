/* A program of its own for the outside project, built as PE and as LE: its
   entry computes a checksum through a table of functions and returns it,
   which the runtime reports. */

/* The project's flags for guest programs reach this file wherever
   add_pe_program and add_le_program are called from: optimised, without
   unwind tables, and for an LE program freestanding and not
   position-independent (which the LE writer needs). */
#if !defined(__OPTIMIZE__) || defined(__GCC_HAVE_DWARF2_CFI_ASM)
#error "compiled without the project's flags for guest programs (-O2 -fno-asynchronous-unwind-tables)"
#endif
#if defined(__linux__) && (defined(__PIC__) || __STDC_HOSTED__)
#error "compiled without the project's flags for LE programs (-ffreestanding -fno-pic)"
#endif

static unsigned times_three(unsigned i) { return i * 3; }
static unsigned flipped(unsigned i) { return i ^ 0x55; }
static unsigned shifted(unsigned i) { return (i << 2) & 0xFFFF; }
static unsigned third(unsigned i) { return i / 3; }
static unsigned seven(unsigned i) { return 7 + (i & 0); }

/* Words that hold addresses, which must change when the program moves. */
static unsigned (*const steps[5])(unsigned) = {times_three, flipped, shifted, third, seven};

unsigned mainCRTStartup(void) {
    unsigned sum = 0, i;
    for (i = 1; i <= 2000; ++i) sum = sum * 31 + steps[i % 5](i);
    return sum;
}
