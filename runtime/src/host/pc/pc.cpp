#include "host/pc/pc.h"

#include <algorithm>

#include "cpu/guest_context.h"
#include "cpu/helpers.h"
#include "host/audio/audio.h"
#include "host/dos/dos.h"
#include "host/mod/controller.h"
#include "host/mod/host.h"
#include "host/pc/saved_state.h"
#include "host/script/script.h"
#include "host/timers/timers.h"
#include "host/video/present.h"
#include "sys/thread.h"

MachineClockPoint MachineClock::now() { return timer_now(); }

void MachineClock::sleep_for(std::chrono::nanoseconds duration) { sleep_at_least(duration); }

int64_t MachineClock::system_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
MachineClock& real_clock() {
    static MachineClock clock;
    return clock;
}
}  // namespace

PcState::PcState() : clock(&real_clock()) { pit_deadline = bios_deadline = clock->now(); }

MachineClock& machine_clock(GuestContext& c) { return *c.host->pc->clock; }

void push_scancode(GuestContext& c, uint8_t code, bool pressed) {
    auto& queue = c.host->pc->scancodes;
    if (code & 0x80) queue.push_back(0xE0);
    queue.push_back(static_cast<uint8_t>((code & 0x7F) | (pressed ? 0 : 0x80)));
}

std::chrono::nanoseconds pit_period(uint32_t divisor) {
    return std::chrono::nanoseconds(uint64_t(std::max<uint32_t>(divisor, 1)) * 1'000'000'000ull / PIT_INPUT_HZ);
}

void set_pit_divisor(GuestContext& c, uint32_t divisor) {
    PcState& pc = *c.host->pc;
    pc.pit_divisor = divisor == 0 ? 0x10000 : divisor;
    pc.pit_deadline = pc.clock->now() + pit_period(pc.pit_divisor);
}

void raise_guest_interrupt(GuestContext& c, uint8_t vector) {
    const auto& vectors = c.host->dos->vectors;
    auto it = vectors.find(vector);
    if (it == vectors.end() || it->second.offset == 0) return;
    const uint32_t handler = it->second.offset;
    const SavedGuestState saved(c);
    // The frame the handler's IRETD removes; its return address 0 ends the
    // nested call.  The handler's selector is not used: code is flat.
    guest_push(c, pack_eflags(c));
    guest_push(c, FLAT_SELECTOR);
    guest_push(c, 0);
    c.df = 0;
    run_guest_call(c, handler);
    saved.restore(c);
}

namespace {

void advance_bios_tick(GuestContext& c, MachineClockPoint now) {
    PcState& pc = *c.host->pc;
    if (pc.bios_deadline > now) return;
    // All ticks missed at once: the count keeps up with the time however
    // long the game thread was away.
    const uint64_t ticks = uint64_t((now - pc.bios_deadline) / BIOS_TICK_PERIOD) + 1;
    pc.bios_deadline += BIOS_TICK_PERIOD * ticks;
    store_u32(c, BIOS_TICK_COUNT, load_u32(c, BIOS_TICK_COUNT) + static_cast<uint32_t>(ticks));
}

void deliver_keyboard(GuestContext& c) {
    PcState& pc = *c.host->pc;
    if ((pc.pic_mask & 2) || pc.scancodes.empty()) return;
    pc.latched_scancode = pc.scancodes.front();
    pc.scancodes.pop_front();
    raise_guest_interrupt(c, 9);
}

void deliver_timer(GuestContext& c, MachineClockPoint now) {
    PcState& pc = *c.host->pc;
    if ((pc.pic_mask & 1) || !c.host->dos->vectors.contains(8)) return;
    // Further behind than this, the game clock skips the lost time instead
    // of racing to catch up.
    if (now - pc.pit_deadline > TIMER_RESYNC_AFTER) pc.pit_deadline = now;
    // At most one resynchronisation window of interrupts per tick: a handler
    // that takes longer than the period would otherwise keep the loop going
    // for ever.  Past the bound the clock skips ahead instead.
    const uint64_t bound = uint64_t(TIMER_RESYNC_AFTER / pit_period(pc.pit_divisor)) + 1;
    for (uint64_t delivered = 0; pc.pit_deadline <= pc.clock->now(); ++delivered) {
        const auto period = pit_period(pc.pit_divisor);
        if (delivered == bound) {
            pc.pit_deadline = pc.clock->now() + period;
            break;
        }
        pc.pit_deadline += period;
        raise_guest_interrupt(c, 8);
    }
}

}  // namespace

void pc_tick(GuestContext& c) {
    PcState& pc = *c.host->pc;
    if (pc.in_tick) return;
    pc.in_tick = true;
    struct Leave {
        PcState& pc;
        ~Leave() { pc.in_tick = false; }
    } leave{pc};

    run_script_steps(c);
    gamepad_motion(c);
    present_frame(c);
    mix_audio(c);

    const MachineClockPoint now = pc.clock->now();
    advance_bios_tick(c, now);
    deliver_keyboard(c);
    call_dos_mouse_handler(c);
    deliver_timer(c, now);
}
