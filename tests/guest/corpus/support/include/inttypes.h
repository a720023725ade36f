/* The corpus programs' C library: the exact-width types and printf's
   macros for the 32-bit ones. */
#ifndef CORPUS_INTTYPES_H
#define CORPUS_INTTYPES_H
#include <stdint.h>
#define PRId32 "d"
#define PRIu32 "u"
#define PRIx32 "x"
#define PRIX32 "X"
#endif
