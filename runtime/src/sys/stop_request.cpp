// What the stop requests share on every system: the work that holds off
// the end until it has tidied up.
#include <condition_variable>
#include <mutex>

#include "sys/stop_request.h"

namespace {

std::mutex deferral_mutex;
std::condition_variable deferrals_gone;
int deferrals = 0;

}  // namespace

StopDeferral::StopDeferral() {
    std::lock_guard lock(deferral_mutex);
    ++deferrals;
}

StopDeferral::~StopDeferral() {
    std::lock_guard lock(deferral_mutex);
    if (--deferrals == 0) deferrals_gone.notify_all();
}

void wait_for_stop_deferrals(std::chrono::milliseconds timeout) {
    std::unique_lock lock(deferral_mutex);
    deferrals_gone.wait_for(lock, timeout, [] { return deferrals == 0; });
}
