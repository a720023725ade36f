/* What the user32 test programs share beside the kernel32 programs'
   printing. */

/* The first number on the command line after the program's name, in
   milliseconds; the given default without one. */
unsigned timer_period(unsigned otherwise);
