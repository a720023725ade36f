/* The corpus programs' C library: formatted output to memory and to the
   program's output.  There are no files: standard input is always at its
   end. */
#ifndef CORPUS_STDIO_H
#define CORPUS_STDIO_H
#include <stdarg.h>
#include <stddef.h>

typedef struct corpus_file FILE;
#define EOF (-1)
extern FILE* stdin;

int vsnprintf(char* out, size_t size, const char* format, va_list args);
int snprintf(char* out, size_t size, const char* format, ...);
int sprintf(char* out, const char* format, ...);
int printf(const char* format, ...);
int puts(const char* s);
int sscanf(const char* s, const char* format, ...);
char* fgets(char* s, int size, FILE* stream);
#endif
