/*
 * Message posting, sleeping, the tick count and frame pacing, all working on the shared Host. Both
 * the tick count and the pacing wait through `idle_sleep`, so their waits add up in
 * `idle_seconds`. Pacing carries the last period and instant in `frame_period` from one request to
 * the next.
 */
#include "host/mod/services.h"

#include <algorithm>
#include <cmath>

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"
#include "host/timers/timers.h"
#include "sys/environment.h"
#include "sys/thread.h"

void post_message(GuestContext& c, const QueuedMessage& message) {
    Host& h = *c.host;
    // Comes before the limit test, so DirectInput sees input even when the queue is full and the
    // message is dropped.
    input_event(*h.dinput, message.message, message.wparam);
    if (h.message_queue.size() < MESSAGE_QUEUE_LIMIT) h.message_queue.push_back(message);
}

void idle_sleep(GuestContext& c, Clock::duration duration) {
    Clock::time_point before = Clock::now();
    sleep_at_least(duration);
    c.host->idle_seconds += std::chrono::duration<double>(Clock::now() - before).count();
}

uint32_t guest_tick_count(GuestContext& c) {
    Host& h = *c.host;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(timer_now() - h.clock_start).count();
    // A clock reading before the start counts as tick 0 instead of wrapping to a huge value.
    uint32_t tick = static_cast<uint32_t>(std::max<int64_t>(elapsed, 0));
    if (tick == h.tick_repeat_value) {
        // The tick was taken before this sleep, so the caller still gets the repeated value.
        if (++h.tick_repeat_count >= 8) idle_sleep(c, std::chrono::microseconds(200));
    } else {
        h.tick_repeat_value = tick;
        h.tick_repeat_count = 0;
    }
    return tick;
}

void request_frame_rate(GuestContext& c, double rate) {
    // Rates that give no sensible period (0, negative, not a number, or so
    // small that the period doesn't fit) are not requests.
    if (!(rate > 0) || !std::isfinite(1.0 / rate) || 1.0 / rate > 3600) return;
    Host& h = *c.host;
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    if (h.frame_period && !h.frame_shown) {
        auto [p0, i0] = *h.frame_period;
        // When the rate changes, the shorter of the old and new periods sets the wait.
        Clock::time_point target = i0 + std::min(period, p0);
        Clock::time_point now = Clock::now();
        if (now < target) idle_sleep(c, target - now);
    }
    Clock::time_point n = Clock::now();
    Clock::time_point instant = n;
    if (h.frame_period && !h.frame_shown) {
        auto [p0, i0] = *h.frame_period;
        // Keeps a steady beat despite late wake-ups. At 50 frames per second with the last instant
        // at 0 ms, waking at 21 ms records 20, and arriving at 35 ms records 25, half a period
        // back. From 40 ms on, the beat restarts at the current time.
        if (n < i0 + 2 * p0) instant = std::max(i0 + p0, n - period / 2);
    }
    h.frame_period = std::make_pair(period, instant);
    h.frame_shown = false;
}

bool mod_enabled(const GuestContext& c, std::string_view name) {
    const auto& off = c.host->disabled_mods;
    // The name must match exactly; one that isn't listed counts as enabled.
    return std::find(off.begin(), off.end(), name) == off.end();
}

std::string guest_command_line(const GuestContext& c) {
    if (auto command = env_text("RECOMP_COMMAND")) return *command;
    return c.host->command_line;
}
