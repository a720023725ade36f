/* The corpus programs' C library: the system types some code bases include
   (none of them is used). */
#ifndef CORPUS_SYS_TYPES_H
#define CORPUS_SYS_TYPES_H
#include <stddef.h>
#endif
