#include "sys/thread.h"

#include <windows.h>
#include <timeapi.h>

#include <exception>

#include "sys/faults.h"
#include "sys/fatal.h"
#include "sys/windows_text.h"

namespace {
struct Start {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI thread_entry(void* p) {
    auto* start = static_cast<Start*>(p);
    prepare_thread_for_faults();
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

std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, void (*body)(void*), void* argument) {
    Start start{body, argument};
    // The stack is reserved at that size and committed as it grows.
    HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return windows_error_text(GetLastError());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return std::nullopt;
}

FineSleeps::FineSleeps() { timeBeginPeriod(1); }
FineSleeps::~FineSleeps() { timeEndPeriod(1); }
