// A DOS machine for tests: fresh guest memory, a Host over a temporary game
// folder, and a clock the test drives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "cpu/guest_context.h"
#include "cpu/helpers.h"
#include "host/mod/host.h"
#include "host/pc/machine.h"
#include "host/pc/pc.h"
#include "support/temp_folder.h"
#include "sys/guest_memory.h"

class FakeClock : public MachineClock {
public:
    MachineClockPoint time{std::chrono::hours(1)};
    std::chrono::nanoseconds slept{0};
    int64_t seconds_since_1970 = 0;

    MachineClockPoint now() override { return time; }
    void sleep_for(std::chrono::nanoseconds d) override {
        time += d;
        slept += d;
    }
    int64_t system_seconds() override { return seconds_since_1970; }
    void advance(std::chrono::nanoseconds d) { time += d; }
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(folder.path()));
        install_clock();
    }

    // Every device's deadlines and the Host's clock start at the fake time.
    void install_clock() {
        Host& h = *c.host;
        h.pc->clock = &clock;
        h.pc->pit_deadline = h.pc->bios_deadline = clock.now();
        h.clock_start = clock.now();
    }

    void put_string(uint32_t address, std::string_view text) {
        for (char ch : text) store_u8(c, address++, static_cast<uint8_t>(ch));
        store_u8(c, address, 0);
    }
    std::string guest_bytes(uint32_t address, size_t n) {
        return std::string(reinterpret_cast<const char*>(c.mem + address), n);
    }

    // Runs INT n with these registers (the others as they are).
    struct Registers {
        uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    };
    void interrupt(uint8_t vector, Registers r) {
        c.eax = r.eax, c.ebx = r.ebx, c.ecx = r.ecx, c.edx = r.edx, c.esi = r.esi, c.edi = r.edi;
        dos_interrupt(c, vector);
    }

    TempFolder folder;  // the game folder
    GuestContext c;
    FakeClock clock;
};

// Handlers in the generated form: what a translated IRETD or RETF ends with.
inline void guest_iretd(GuestContext& c) {
    c.next_eip = load_u32(c, c.esp);
    unpack_eflags(c, load_u32(c, c.esp + 8));
    c.esp += 12;
}
inline void guest_retf(GuestContext& c) {
    c.next_eip = load_u32(c, c.esp);
    c.esp += 8;
}
