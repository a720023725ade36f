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

// The guest state the callbacks of one service must leave as they found it:
// general registers, flag bytes, the parity byte and the x87 registers, top,
// condition codes and control word.
struct GuestSnapshot {
    uint32_t regs[8];  // eax ecx edx ebx esp ebp esi edi
    double fpu_st[8];
    uint64_t fpu_top;
    uint16_t fpu_control;
    uint8_t flags[5];  // cf zf sf of df
    uint8_t fpu_cc[4];
    uint8_t parity_byte;

    static GuestSnapshot save(const GuestContext& c);
    void restore(GuestContext& c) const;
};

GuestSnapshot GuestSnapshot::save(const GuestContext& c) {
    GuestSnapshot s{};
    s.regs[0] = c.eax;
    s.regs[1] = c.ecx;
    s.regs[2] = c.edx;
    s.regs[3] = c.ebx;
    s.regs[4] = c.esp;
    s.regs[5] = c.ebp;
    s.regs[6] = c.esi;
    s.regs[7] = c.edi;
    for (int i = 0; i < 8; ++i) s.fpu_st[i] = c.fpu_st[i];
    s.fpu_top = c.fpu_top;
    s.fpu_control = c.fpu_control;
    s.flags[0] = c.cf;
    s.flags[1] = c.zf;
    s.flags[2] = c.sf;
    s.flags[3] = c.of;
    s.flags[4] = c.df;
    for (int i = 0; i < 4; ++i) s.fpu_cc[i] = c.fpu_cc[i];
    s.parity_byte = c.parity_byte;
    return s;
}

void GuestSnapshot::restore(GuestContext& c) const {
    c.eax = regs[0];
    c.ecx = regs[1];
    c.edx = regs[2];
    c.ebx = regs[3];
    c.esp = regs[4];
    c.ebp = regs[5];
    c.esi = regs[6];
    c.edi = regs[7];
    for (int i = 0; i < 8; ++i) c.fpu_st[i] = fpu_st[i];
    c.fpu_top = fpu_top;
    c.fpu_control = fpu_control;
    c.cf = flags[0];
    c.zf = flags[1];
    c.sf = flags[2];
    c.of = flags[3];
    c.df = flags[4];
    for (int i = 0; i < 4; ++i) c.fpu_cc[i] = fpu_cc[i];
    c.parity_byte = parity_byte;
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
    const GuestSnapshot saved = GuestSnapshot::save(c);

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
        const CalleeSavedRegisters kept = CalleeSavedRegisters::save(c);
        // The TimeProc sees (id, 0, user, 0, 0) and return address 0.
        store_u32(c, c.esp - 4, 0);
        store_u32(c, c.esp - 8, 0);
        store_u32(c, c.esp - 12, user);
        store_u32(c, c.esp - 16, 0);
        store_u32(c, c.esp - 20, id);
        c.esp -= 24;
        store_u32(c, c.esp, 0);
        run_guest_call(c, callback);
        warn_wrong_return(c, callback);
        kept.restore(c);  // not ESP: a stdcall TimeProc removed its arguments
        now = timer_now();
    }

    saved.restore(c);
    if (h.machine_tick) pc_tick(c);
    h.servicing_timers = false;
    rearm_timers(h);
}
