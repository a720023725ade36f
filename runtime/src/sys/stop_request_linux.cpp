#include "sys/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// The signal that came first, 0 before one came.
std::atomic<int> requested{0};
// The handler writes a byte into it to wake the waiters; both ends close on
// exec, so a chooser started by the SDL layer holds neither.
int wake_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free);

void on_stop_signal(int signal) {
    const int saved = errno;
    int none = 0;
    requested.compare_exchange_strong(none, signal);
    if (wake_pipe[1] != -1) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wake_pipe[1], &byte, 1);  // a full pipe wakes them already
    }
    errno = saved;
}

}  // namespace

void catch_stop_requests() {
    static std::once_flag caught;
    std::call_once(caught, [] {
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // A signal ignored from the start stays ignored, as a shell's
        // background job expects of SIGINT.
        for (int signal : {SIGINT, SIGTERM}) {
            struct sigaction before {};
            if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
            sigaction(signal, &action, nullptr);
        }
    });
}

std::optional<std::string_view> stop_request() {
    switch (requested.load()) {
    case 0: return std::nullopt;
    case SIGINT: return "SIGINT";
    default: return "SIGTERM";
    }
}

bool wait_for_stop_request(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop_requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (wake_pipe[0] == -1) {
            // No pipe to wait on: look again now and then.
            usleep(10000);
            continue;
        }
        pollfd wake{wake_pipe[0], POLLIN, 0};
        poll(&wake, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
    }
    return true;
}
