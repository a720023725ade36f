/* The corpus programs' C library: assertions are compiled out. */
#ifndef CORPUS_ASSERT_H
#define CORPUS_ASSERT_H
#define assert(x) ((void)0)
#endif
