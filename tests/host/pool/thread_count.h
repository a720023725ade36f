// Waiting for this process's thread count to settle (test_system counts the threads).
#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include "support/test_system.h"

using test_system::thread_count;
using test_system::thread_count_baseline;

// The thread count once it is `expected`, or what it is after ten seconds
// (a loaded machine may take a while to reap a thread).
inline std::size_t thread_count_settled(std::size_t expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t n = thread_count();
    while (n != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = thread_count();
    }
    return n;
}
