// A GuestContext for the user32 and dialog tests: calls of the emulated
// functions by name with their arguments on the guest stack, guest texts,
// window and dialog procedures that record what they are sent, and the
// resource fixture's image in guest memory as the program's module.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/mod/guest_strings.h"
#include "host/timers/timers.h"
#include "host/user32/user32.h"
#include "host/user32/win32.h"
#include "pe/image.h"
#include "support/guest_fixture.h"

// One call the runtime made into a recording procedure.
struct ProcedureCall {
    uint32_t procedure, window, message, wparam, lparam;
    bool operator==(const ProcedureCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProcedureCall& p) {
    return out << std::hex << "{proc " << p.procedure << ": " << p.window << ", " << p.message << ", " << p.wparam
               << ", " << p.lparam << "}";
}

class Win32Fixture {
public:
    static constexpr uint32_t kReturn = 0x401234;
    // Addresses of the recording procedures.
    static constexpr uint32_t kWindowProc = 0x500000, kDialogProc = 0x500010, kTimerProc = 0x500020;

    Win32Fixture() {
        clock_ns() = int64_t(1000) * 1'000'000'000;
        set_timer_clock(test_now);
        calls().clear();
        hook() = nullptr;
        add_routine(c, kWindowProc, record<kWindowProc>);
        add_routine(c, kDialogProc, record<kDialogProc>);
        add_routine(c, kTimerProc, record<kTimerProc>);
    }

    ~Win32Fixture() { set_timer_clock(nullptr); }
    Win32Fixture(const Win32Fixture&) = delete;
    Win32Fixture& operator=(const Win32Fixture&) = delete;

    // The timers' clock stands still until a test moves it.
    static void advance(Clock::duration d) {
        clock_ns() += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }

    // Calls user32's (or gdi32's) function with stdcall arguments and checks
    // that it returned to its caller with `popped` arguments removed (all of
    // them unless said); gives EAX.
    uint32_t call(std::string_view name, std::initializer_list<uint32_t> args, int popped = -1) {
        return call_in(c, name, args, popped);
    }
    static uint32_t call_in(GuestContext& c, std::string_view name, std::initializer_list<uint32_t> args,
                            int popped = -1) {
        HleHandler h = resolve_user32(name);
        if (h == nullptr) h = resolve_gdi32(name);
        EXPECT_NE(h, nullptr) << name;
        if (h == nullptr) return 0;
        const uint32_t esp = c.esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) guest_push(c, *it);
        guest_push(c, kReturn);
        h(c);
        EXPECT_EQ(c.next_eip, kReturn) << name;
        const uint32_t removed = popped < 0 ? static_cast<uint32_t>(args.size()) : static_cast<uint32_t>(popped);
        EXPECT_EQ(c.esp, esp - 4 * static_cast<uint32_t>(args.size()) + 4 * removed) << name;
        c.esp = esp;
        return c.eax;
    }

    // A NUL-terminated guest copy of the bytes.
    uint32_t text(std::string_view bytes) {
        uint32_t a = next_text_;
        for (std::size_t i = 0; i < bytes.size(); ++i) store_u8(c, a + static_cast<uint32_t>(i), bytes[i]);
        store_u8(c, a + static_cast<uint32_t>(bytes.size()), 0);
        next_text_ += static_cast<uint32_t>(bytes.size()) + 16;
        return a;
    }
    std::string bytes_at(uint32_t address) { return read_guest_bytes(c, address); }

    // The program's module: an image file copied into guest memory.
    void load_program(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto image = load_pe(bytes);
        ASSERT_TRUE(image.has_value()) << path;
        std::copy(image->image.begin(), image->image.end(), c.mem + image->base);
        ModuleInfo m;
        m.name = "program.exe";
        m.base = image->base;
        m.initialised = true;
        c.host->modules.push_back(m);
    }

    Win32State& win32() { return *c.host->win32; }

    static std::vector<ProcedureCall>& calls() {
        static std::vector<ProcedureCall> list;
        return list;
    }
    // Runs inside every recorded call, before it returns (may call the
    // runtime again); gives the procedure's result.
    static std::function<uint32_t(GuestContext&, const ProcedureCall&)>& hook() {
        static std::function<uint32_t(GuestContext&, const ProcedureCall&)> h;
        return h;
    }

    GuestFixture g;
    GuestContext& c = g.c;

private:
    static int64_t& clock_ns() {
        static int64_t ns = 0;
        return ns;
    }
    static Clock::time_point test_now() { return Clock::time_point(std::chrono::nanoseconds(clock_ns())); }

    template <uint32_t Procedure>
    static void record(GuestContext& c) {
        ProcedureCall call{Procedure, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3), stack_arg(c, 4)};
        calls().push_back(call);
        uint32_t result = 0;
        if (hook()) {
            const uint32_t esp = c.esp;
            result = hook()(c, call);
            c.esp = esp;
        }
        hle_return(c, result, 4);
    }

    uint32_t next_text_ = 0x10000;
};
