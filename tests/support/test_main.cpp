// The entry of every GoogleTest program: the tests run as GoogleTest's own
// main runs them, and once their results are out the process ends at once,
// as the runtime's programs end.  exit() would first run the libraries' exit
// handlers, and some of those wait for threads of theirs (OpenGL's shader
// cache writers, SDL's helpers) that a busy machine may not run for minutes
// or that never end: a program whose tests have all passed would then hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "sys/process.h"

#if defined(__SANITIZE_ADDRESS__)
#define RECOMP_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECOMP_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef RECOMP_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef RECOMP_TEST_LEAK_CHECK
    // The leak check that would have run at exit; a leak ends the program
    // with the sanitizer's own exit code.
    __lsan_do_leak_check();
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    end_process_now(result);
}
