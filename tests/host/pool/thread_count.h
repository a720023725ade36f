// The threads this process has, as the kernel lists them.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

inline std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The thread count once it is `expected`, or what it is after ten seconds
// (a loaded machine may take a while to reap a thread).
// A joined thread may still be listed for a moment: join returns when the
// thread has cleared its id, a little before the kernel drops it from the list.
inline std::size_t thread_count_settled(std::size_t expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t n = thread_count();
    while (n != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = thread_count();
    }
    return n;
}

// The count to compare later counts with. One thread is started and joined
// first, so helpers that start along with a process's first thread (the
// thread sanitizer's own) are counted here and not taken for a pool's; the
// count is read once that thread has left the kernel's list.
inline std::size_t thread_count_baseline() {
    pid_t tid = 0;
    std::thread([&] { tid = gettid(); }).join();
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread_count();
}
