#include "sys/thread.h"

#include <windows.h>
#include <timeapi.h>

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "sys/faults.h"
#include "sys/fatal.h"
#include "sys/windows_text.h"

namespace {
struct Start {
    void (*body)(void*);
    void* argument;
    const char* whose;
};

DWORD WINAPI thread_entry(void* p) {
    auto* start = static_cast<Start*>(p);
    prepare_thread_for_faults(start->whose);
    // Whatever escapes the body (a failed allocation, say) is a fatal error
    // on this thread, reported like every other one.
    try {
        start->body(start->argument);
    } catch (...) {
        fatal_error_for_exception(std::current_exception());
    }
    return 0;
}
}  // namespace

std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, void (*body)(void*), void* argument,
                                               const char* whose) {
    Start start{body, argument, whose};
    // The stack is reserved at that size and committed as it grows.
    HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return windows_error_text(GetLastError());
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    // The body returned (0) or ended the process; any other end is the
    // system's, which ended the thread alone, and is no normal end of it.
    if (code != 0)
        report_fatal_error(fmt::format("a thread was ended by the system (code {:#010x})", code),
                           SourceLocation::current(), false);
    return std::nullopt;
}

FineSleeps::FineSleeps() { timeBeginPeriod(1); }
FineSleeps::~FineSleeps() { timeEndPeriod(1); }

namespace {
// Each thread's own waitable timer, made on its first sleep.  A
// high-resolution one (Windows 10 1803 and later) isn't bound to the
// system's timer period; where there is none, a plain one is, which
// FineSleeps makes 1 ms.
class SleepTimer {
    // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which mingw-w64's headers lack.
    static constexpr DWORD kHighResolution = 0x00000002;

public:
    SleepTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        if (handle_ == nullptr) handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~SleepTimer() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // Waits at least the time given, in 100 ns units.
    void wait(LONGLONG units) {
        LARGE_INTEGER due;
        due.QuadPart = -units;  // negative: relative to now
        if (handle_ != nullptr && SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(handle_, INFINITE);
            return;
        }
        Sleep(DWORD((units + 9'999) / 10'000));
    }

private:
    HANDLE handle_ = nullptr;
};
}  // namespace

void sleep_until_time(std::chrono::steady_clock::time_point deadline) {
    thread_local SleepTimer timer;
    // The timer and the steady clock may round apart: waited again until
    // the clock agrees that the deadline has passed.
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        timer.wait(LONGLONG((left + 99) / 100));
    }
}
