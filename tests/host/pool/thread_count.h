// The threads this process has, as the kernel lists them.
#pragma once

#include <dirent.h>

#include <cstddef>

inline std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
