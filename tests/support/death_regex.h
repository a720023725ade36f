// Pieces of the regular expressions of death tests that read the same on
// both of GoogleTest's engines: POSIX's extended syntax (Linux), and its own
// simple syntax (Windows), which has no brackets, groups or alternatives.
#pragma once

#include <gtest/gtest.h>

#if GTEST_USES_POSIX_RE
#define RE_DIGITS "[0-9]+"
#else
#define RE_DIGITS "\\d+"
#endif
