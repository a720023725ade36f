/* The corpus programs' C library: memory, numbers, sorting, the end. */
#ifndef CORPUS_STDLIB_H
#define CORPUS_STDLIB_H
#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

void* malloc(size_t n);
void* calloc(size_t n, size_t size);
void* realloc(void* p, size_t n);
void free(void* p);
void abort(void) __attribute__((noreturn));
void exit(int code) __attribute__((noreturn));
int abs(int v);
long labs(long v);
int atoi(const char* s);
long strtol(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);
void qsort(void* base, size_t n, size_t size, int (*compare)(const void*, const void*));
#endif
