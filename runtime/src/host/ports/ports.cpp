// The I/O ports the DOS editions touch: interrupt controller, timer,
// keyboard controller, VGA DAC and input status, and the analog game port
// fed from the game controller.  A port nothing answers reads as all ones.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/pc/machine.h"
#include "host/pc/pc.h"
#include "host/vga/vga.h"

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// A 60 Hz frame whose last 800 us are the vertical retrace.
constexpr uint64_t FRAME_US = 16'667, RETRACE_START_US = 15'867;
constexpr uint8_t IN_RETRACE = 0x09;  // vertical retrace and display disabled

uint32_t all_ones(unsigned size) { return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu; }

// Low byte of the timer's count: how far the next INT 8 still is.
uint8_t pit_count_low(GuestContext& c) {
    const PcState& pc = *c.host->pc;
    const auto left = pc.pit_deadline - pc.clock->now();
    if (left <= nanoseconds::zero()) return 0;
    const double count = std::chrono::duration<double>(left).count() * PIT_INPUT_HZ;
    return static_cast<uint8_t>(static_cast<uint32_t>(std::min(count, 4294967295.0)));
}

// A read of 3DAh: the retrace state, then a sleep of at most 1 ms toward its
// next change, so a game that polls for the retrace gives the processor up.
uint8_t vga_input_status(GuestContext& c) {
    Host& h = *c.host;
    MachineClock& clock = *h.pc->clock;
    const auto since_start = clock.now() - h.clock_start;
    const uint64_t t = since_start < nanoseconds::zero()
                           ? 0
                           : uint64_t(std::chrono::duration_cast<microseconds>(since_start).count());
    const uint64_t e = t % FRAME_US;
    const bool retrace = e >= RETRACE_START_US;
    const uint64_t until_change_ns = ((retrace ? FRAME_US : RETRACE_START_US) - e) * 1000;
    const auto before = clock.now();
    clock.sleep_for(nanoseconds(std::min<uint64_t>(until_change_ns, 1'000'000)));
    const double slept = std::chrono::duration<double>(clock.now() - before).count();
    h.idle_seconds += slept;
    h.vga_status_sleep_seconds += slept;
    ++h.vga_status_reads;
    return retrace ? IN_RETRACE : 0;
}

// Each axis bit of the game port stays 1 for a number of reads after the
// write to 201h that grows with the axis: 100 at -1, 500 at rest, 900 at +1.
uint8_t game_port(GuestContext& c) {
    ControllerState& pad = c.host->controller;
    const uint32_t reads = pad.port_read_count;
    if (pad.port_read_count != 0xFFFFFFFFu) ++pad.port_read_count;
    const float axes[4] = {pad.left_x, pad.left_y, pad.right_x, pad.right_y + pad.left_trigger - pad.right_trigger};
    uint8_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const float v = std::clamp(axes[i], -1.0f, 1.0f);
        if (float(reads) < 500.0f + 400.0f * v) value |= uint8_t(1u << i);
    }
    return static_cast<uint8_t>(value | ((~pad.port_buttons & 0x0F) << 4));
}

}  // namespace

void report_unknown_port(uint16_t port, const char* direction) {
    static std::mutex mutex;
    static std::set<std::pair<uint16_t, std::string>> reported;
    std::lock_guard lock(mutex);
    if (reported.emplace(port, direction).second)
        fmt::print("port {:#x} was {}, and the runtime has nothing there\n", port, direction);
}

uint32_t port_in(GuestContext& c, uint16_t port, unsigned size) {
    Host& h = *c.host;
    switch (port) {
        case 0x20: case 0xA0: case 0xA1: return 0;
        case 0x21: return h.pc->pic_mask;
        case 0x40: return pit_count_low(c);
        case 0x60: return h.pc->latched_scancode;
        case 0x61: return 0x20;
        case 0x64: return h.pc->scancodes.empty() ? 0 : 1;
        case 0x201: return game_port(c);
        case 0x3C8: case 0x3C9: return vga_dac_read(*h.vga, port);
        case 0x3DA: return vga_input_status(c);
        default:
            report_unknown_port(port, "read");
            return all_ones(size);
    }
}

void port_out(GuestContext& c, uint16_t port, unsigned size, uint32_t value) {
    Host& h = *c.host;
    PcState& pc = *h.pc;
    switch (port) {
        case 0x20: case 0x42: case 0x61: case 0xA0: case 0xA1: return;
        case 0x21: pc.pic_mask = static_cast<uint8_t>(value); return;
        case 0x40:
            if (!pc.pit_flip_flop) {
                pc.pit_low_byte = static_cast<uint8_t>(value);
                pc.pit_flip_flop = true;
            } else {
                pc.pit_flip_flop = false;
                set_pit_divisor(c, (value & 0xFF) * 256 + pc.pit_low_byte);
            }
            return;
        case 0x43:
            // A command for channel 0 starts a new low-then-high byte pair.
            if ((value & 0xFF) < 64) pc.pit_flip_flop = false;
            return;
        case 0x3C7: case 0x3C8: case 0x3C9: vga_dac_write(*h.vga, port, static_cast<uint8_t>(value)); return;
        case 0x201: h.controller.port_read_count = 0; return;
        default:
            if ((port >= 0x3C0 && port <= 0x3CF) || port == 0x3D4 || port == 0x3D5) return;
            report_unknown_port(port, "written");
    }
}
