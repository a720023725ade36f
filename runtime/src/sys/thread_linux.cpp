#include "sys/thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <thread>

#include "sys/faults.h"
#include "sys/fatal.h"

namespace {
struct Start {
    void (*body)(void*);
    void* argument;
    const char* whose;
};

void* thread_entry(void* p) {
    auto* start = static_cast<Start*>(p);
    prepare_thread_for_faults(start->whose);
    // Whatever escapes the body (a failed allocation, say) is a fatal error
    // on this thread, reported like every other one; left alone it would end
    // the process by abort, with no report.
    try {
        start->body(start->argument);
    } catch (...) {
        fatal_error_for_exception(std::current_exception());
    }
    return nullptr;
}
}  // namespace

std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, void (*body)(void*), void* argument,
                                               const char* whose) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return std::string(std::strerror(e));
    Start start{body, argument, whose};
    pthread_t thread;
    int e = pthread_attr_setstacksize(&attr, stack_bytes);
    if (e == 0) e = pthread_create(&thread, &attr, thread_entry, &start);
    pthread_attr_destroy(&attr);
    if (e != 0) return std::string(std::strerror(e));
    pthread_join(thread, nullptr);
    return std::nullopt;
}

FineSleeps::FineSleeps() {}
FineSleeps::~FineSleeps() {}

// Linux's sleep on the monotonic clock never returns early.
void sleep_until_time(std::chrono::steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); }
