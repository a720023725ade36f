#include "sys/process.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex stops_mutex;
std::array<void (*)(), 8> stops{};
std::size_t stop_count = 0;
}  // namespace

void at_process_exit(void (*stop)()) {
    std::lock_guard lock(stops_mutex);
    for (std::size_t i = 0; i < stop_count; ++i)
        if (stops[i] == stop) return;
    if (stop_count < stops.size()) stops[stop_count++] = stop;
}

void process_exit(int code, std::string_view last_line) {
    // A stop function ended the process itself (through a fatal error):
    // the stops have had their chance, end now.
    static thread_local bool exiting_here = false;
    if (exiting_here) {
        std::fflush(stdout);
        std::fflush(stderr);
        end_process_now(code);
    }
    exiting_here = true;
    static std::atomic<bool> exiting{false};
    if (exiting.exchange(true)) {
        // Another thread is already ending the process; wait for it.
        wait_forever();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    {
        std::lock_guard lock(stops_mutex);
        for (std::size_t i = 0; i < stop_count; ++i) stops[i]();
    }
    // The game's thread may still be printing: from here on it waits.
    print_last_line(last_line);
    end_process_now(code);
}
