#include "host/timers/timers.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "cpu/guest_context.h"
#include "cpu/poll.h"
#include "host/mod/guest_calls.h"
#include "host/pc/pc.h"
#include "sys/fatal.h"

std::atomic<uint8_t> TIMER_DUE{0};
std::atomic<uint64_t> NEXT_DEADLINE{NO_DEADLINE};

namespace {
std::atomic<TimerClockSource> clock_source{nullptr};

std::once_flag epoch_once;
std::atomic<bool> epoch_set{false};
Clock::time_point epoch;

// Callbacks one service runs at most.  A periodic timer whose callback takes
// longer than its period would otherwise keep the service from ever ending;
// what is left over runs at the next poll point, which comes at once because
// its deadline has passed.
constexpr unsigned kMaxCallbacksPerService = 2048;

constexpr auto kMachineTickStep = std::chrono::milliseconds(1);
constexpr auto kCatchUpLimit = std::chrono::seconds(1);

uint64_t micros_since_epoch(Clock::time_point t) {
    if (t <= epoch) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t - epoch).count());
}

void timer_watcher() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (micros_since_epoch(timer_now()) >= NEXT_DEADLINE.load(std::memory_order_relaxed))
            TIMER_DUE.store(1, std::memory_order_relaxed);
    }
}
}  // namespace

void set_timer_clock(TimerClockSource source) { clock_source.store(source); }

Clock::time_point timer_now() {
    TimerClockSource source = clock_source.load(std::memory_order_relaxed);
    return source ? source() : Clock::now();
}

std::optional<Clock::time_point> timer_epoch() {
    if (!epoch_set.load(std::memory_order_acquire)) return std::nullopt;
    return epoch;
}

uint32_t add_timer(GuestContext& c) {
    Host& h = *c.host;
    if (h.timers.size() >= MAX_TIMERS) return 0;
    uint32_t delay = stack_arg(c, 1);
    TimerEntry t;
    t.id = ++h.last_timer_id;
    t.period = std::chrono::milliseconds(std::max<uint32_t>(delay, 1));
    t.due = timer_now() + t.period;
    t.callback = stack_arg(c, 3);
    t.user = stack_arg(c, 4);
    t.periodic = stack_arg(c, 5) & 1;  // TIME_PERIODIC
    h.timers.push_back(t);
    rearm_timers(h);
    return t.id;
}

void remove_timer(GuestContext& c) {
    Host& h = *c.host;
    uint32_t id = stack_arg(c, 1);
    std::erase_if(h.timers, [id](const TimerEntry& t) { return t.id == id; });
    rearm_timers(h);
}

void rearm_timers(Host& h) {
    Clock::time_point now = timer_now();
    std::call_once(epoch_once, [now] {
        epoch = now;
        epoch_set.store(true, std::memory_order_release);
    });
    std::optional<Clock::time_point> due;
    for (const TimerEntry& t : h.timers)
        if (!due || t.due < *due) due = t.due;
    if (h.machine_tick) {
        Clock::time_point tick = now + kMachineTickStep;
        if (!due || *due > tick) due = tick;
    }
    NEXT_DEADLINE.store(due ? micros_since_epoch(*due) : NO_DEADLINE, std::memory_order_relaxed);
    if (!h.watcher_started) {
        h.watcher_started = true;
        try {
            std::thread(timer_watcher).detach();
        } catch (const std::system_error&) {
            fatal_error("failed to spawn thread");
        }
    }
}

void service_timers(GuestContext& c) {
    Host& h = *c.host;
    if (h.servicing_timers) return;
    TIMER_DUE.store(0, std::memory_order_relaxed);
    h.servicing_timers = true;
    const SavedGuestState saved = SavedGuestState::save(c);

    Clock::time_point now = timer_now();
    for (unsigned run = 0; run < kMaxCallbacksPerService; ++run) {
        auto it = std::find_if(h.timers.begin(), h.timers.end(), [&](const TimerEntry& t) { return t.due <= now; });
        if (it == h.timers.end()) break;
        const uint32_t id = it->id, callback = it->callback, user = it->user;
        if (it->periodic) {
            it->due += it->period;
            if (now - it->due > kCatchUpLimit) it->due = now;
        } else {
            h.timers.erase(it);
        }
        c.df = 0;
        const uint32_t ebx = c.ebx, ebp = c.ebp, esi = c.esi, edi = c.edi;
        // The TimeProc sees (id, 0, user, 0, 0) and return address 0.
        store_u32(c, c.esp - 4, 0);
        store_u32(c, c.esp - 8, 0);
        store_u32(c, c.esp - 12, user);
        store_u32(c, c.esp - 16, 0);
        store_u32(c, c.esp - 20, id);
        c.esp -= 24;
        store_u32(c, c.esp, 0);
        dispatch_guest_call(c, callback);
        warn_wrong_return(c, callback);
        c.ebx = ebx;
        c.ebp = ebp;
        c.esi = esi;
        c.edi = edi;
        now = timer_now();
    }

    saved.restore(c);
    if (h.machine_tick) pc_tick(c);
    h.servicing_timers = false;
    rearm_timers(h);
}
