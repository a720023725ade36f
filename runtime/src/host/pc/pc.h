// The PC machine: programmable interval timer, interrupt controller,
// keyboard controller, BIOS tick, and the machine tick that drives them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

struct GuestContext;

using MachineClockPoint = std::chrono::steady_clock::time_point;

// The machine's sense of time: the monotonic clock, real sleeps and the
// system clock, unless a test puts a clock of its own in their place.
struct MachineClock {
    virtual ~MachineClock() = default;
    virtual MachineClockPoint now();
    virtual void sleep_for(std::chrono::nanoseconds duration);
    // Whole seconds of the system clock since 1970-01-01 00:00:00 UTC.
    virtual int64_t system_seconds();
};

inline constexpr uint32_t PIT_INPUT_HZ = 1'193'182;
inline constexpr std::chrono::nanoseconds BIOS_TICK_PERIOD{54'925'400};
inline constexpr std::chrono::milliseconds TIMER_RESYNC_AFTER{250};
// Guest address of the BIOS tick count.
inline constexpr uint32_t BIOS_TICK_COUNT = 0x46C;

struct PcState {
    PcState();

    std::deque<uint8_t> scancodes;  // set-1 bytes waiting for INT 9
    MachineClockPoint pit_deadline;  // when the next INT 8 is due
    MachineClockPoint bios_deadline;  // when the BIOS tick count next advances
    uint32_t pit_divisor = 0x10000;
    bool pit_flip_flop = false;  // the next channel 0 byte is the high byte
    uint8_t pit_low_byte = 0;
    bool in_tick = false;
    uint8_t pic_mask = 0;  // bit 0 timer, bit 1 keyboard
    uint8_t latched_scancode = 0;  // what port 60h reads
    MachineClock* clock;  // never null
};

// The machine clock of a run, for the devices that keep time.
MachineClock& machine_clock(GuestContext& c);

// Queues a key for the keyboard interrupt: code is a set-1 scan code whose
// bit 7 marks an extended key.
void push_scancode(GuestContext& c, uint8_t code, bool pressed);
std::chrono::nanoseconds pit_period(uint32_t divisor);
// A new channel 0 divisor (0 means 0x10000); the next INT 8 is one period away.
void set_pit_divisor(GuestContext& c, uint32_t divisor);
// Runs the game's handler of a hooked vector as a hardware interrupt.
void raise_guest_interrupt(GuestContext& c, uint8_t vector);
// The periodic PC work run by the timers while the machine tick is on.
void pc_tick(GuestContext& c);
