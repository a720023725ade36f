/* The corpus programs' C library: the exact-width types (printf's macros
   aren't used). */
#ifndef CORPUS_INTTYPES_H
#define CORPUS_INTTYPES_H
#include <stdint.h>
#endif
