/* What the corpus programs' C library needs of the system it runs on: one
   file each for DOS/4GW, Linux and the PE harness. */
#ifndef CORPUS_PLATFORM_H
#define CORPUS_PLATFORM_H

void platform_write(const char* text, unsigned length);
void platform_exit(int code) __attribute__((noreturn));
/* A block of at least `size` bytes of fresh memory, or 0. */
void* platform_memory(unsigned size);

int main(void);

#endif
