#include "sys/stop_request.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// The console event that came first plus one, 0 before one came.
std::atomic<DWORD> requested{0};
// Set when one came: what the waiters wait on.
HANDLE came = nullptr;

// The console calls it on a thread of its own.  Ctrl-C and Ctrl-Break are
// taken; the console's closing (and the session's end) ends the process
// once this returns, so this thread waits for the runtime to end it first.
BOOL WINAPI on_console_event(DWORD event) {
    DWORD none = 0;
    requested.compare_exchange_strong(none, event + 1);
    if (came != nullptr) SetEvent(came);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    for (;;) Sleep(INFINITE);
}

}  // namespace

void catch_stop_requests() {
    static std::once_flag caught;
    std::call_once(caught, [] {
        came = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(on_console_event, TRUE);
    });
}

std::optional<std::string_view> stop_request() {
    const DWORD event = requested.load();
    if (event == 0) return std::nullopt;
    switch (event - 1) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    default: return "the console's closing";
    }
}

bool wait_for_stop_request(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop_requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const DWORD wait = DWORD(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
        if (came != nullptr) WaitForSingleObject(came, wait);
        else Sleep(std::min<DWORD>(wait, 10));
    }
    return true;
}
