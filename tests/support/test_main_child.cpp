// A GoogleTest program whose exit would never end, as a library's exit
// handler that joins a thread of its own which is never let go: it must
// still end with its tests' result once they have run (support/test_main.cpp).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex mutex;
std::condition_variable never;
std::thread* waiter = nullptr;

void keep_exit_waiting() {
    waiter = new std::thread([] {
        std::unique_lock lock(mutex);
        never.wait(lock, [] { return false; });
    });
    std::atexit([] { waiter->join(); });
}

TEST(ExitWaitsForAThread, Passes) {
    keep_exit_waiting();
    SUCCEED();
}

TEST(ExitWaitsForAThread, Fails) {
    keep_exit_waiting();
    ADD_FAILURE() << "as this test should";
}

}  // namespace
