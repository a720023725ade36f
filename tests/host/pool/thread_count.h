// The threads this process has, as the kernel lists them.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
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

// The thread count once it is `expected`, or what it is after two seconds.
// A joined thread may still be listed for a moment: join returns when the
// thread has cleared its id, a little before the kernel drops it from the list.
inline std::size_t thread_count_settled(std::size_t expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t n = thread_count();
    while (n != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = thread_count();
    }
    return n;
}
