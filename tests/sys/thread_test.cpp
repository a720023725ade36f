// The system's sleeps: never shorter than asked, on any thread, for the
// short waits the runtime makes (a tick count's 200 us, a retrace poll's
// fraction of a millisecond, a frame's 16.7 ms).
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sys/thread.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// How much earlier than asked each of the sleeps ended, at worst (zero when
// none was early).
std::chrono::nanoseconds worst_early(std::chrono::nanoseconds duration, bool until) {
    std::chrono::nanoseconds worst{0};
    for (int i = 0; i < 10; ++i) {
        const auto start = Steady::now();
        if (until) sleep_until_time(start + duration);
        else sleep_at_least(duration);
        worst = std::max(worst, duration - std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start));
    }
    return worst;
}

TEST(Sleeps, NeverEndBeforeTheirTimeOnAnyThread) {
    const FineSleeps fine;
    const std::chrono::nanoseconds durations[] = {1us, 50us, 200us, 999us, 1ms, 1500us, 16'667us};
    auto check = [&](const char* thread) {
        for (const bool until : {false, true})
            for (const auto d : durations)
                EXPECT_LE(worst_early(d, until), 0ns)
                    << thread << (until ? " sleep_until_time " : " sleep_at_least ") << d.count() << " ns";
    };
    check("first thread");
    std::thread([&] { check("another thread"); }).join();
    // A deadline passed already is no sleep at all, and no hang.
    sleep_until_time(Steady::now() - 1s);
}

}  // namespace
