/* The corpus programs' C library: setjmp and longjmp.  longjmp goes back
   to the setjmp's return with the registers a function keeps (EBX, ESI,
   EDI, EBP, ESP), as the processor's own code would. */
#ifndef CORPUS_SETJMP_H
#define CORPUS_SETJMP_H
typedef unsigned jmp_buf[6];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int value) __attribute__((noreturn));
#endif
