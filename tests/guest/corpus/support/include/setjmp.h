/* The corpus programs' C library: setjmp and longjmp.  Translated code
   can't continue at a setjmp's return from a longjmp, so the programs keep
   to code that never takes one (longjmp ends the program, the same way in
   every build, with exit code 70). */
#ifndef CORPUS_SETJMP_H
#define CORPUS_SETJMP_H
typedef unsigned jmp_buf[6];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int value) __attribute__((noreturn));
#endif
