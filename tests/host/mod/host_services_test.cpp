#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "host/dinput/dinput.h"
#include "host/mod/guest_calls.h"
#include "host/mod/imports.h"
#include "host/mod/services.h"
#include "host/registry/registry.h"
#include "host/timers/timers.h"
#include "support/guest_fixture.h"
#include "support/test_system.h"
#include "sys/fatal.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int64_t> fake_ns{0};
Clock::time_point fake_now() { return Clock::time_point(std::chrono::nanoseconds(fake_ns.load())); }

// What a guest routine saw on entry: the stack from ESP up.
uint32_t seen[6];
void look_at_stack(GuestContext& c) {
    for (int i = 0; i < 6; ++i) seen[i] = load_u32(c, c.esp + 4 * i);
    c.eax = 0x1234;
    c.ebx = c.ebp = c.esi = c.edi = 0xBAD;
    c.next_eip = load_u32(c, c.esp);
    c.esp += 4 + 12;  // stdcall, three arguments
}
void return_elsewhere(GuestContext& c) {
    c.next_eip = 0x55;
    c.esp += 4;
}

TEST(GuestCalls, CallGuestPassesArgumentsAndRestoresTheCalleeSavedRegisters) {
    GuestFixture g;
    GuestContext& c = g.c;
    add_routine(c, 0x401000, look_at_stack);
    c.ebx = 1, c.ebp = 2, c.esi = 3, c.edi = 4;
    const uint32_t esp = c.esp;
    EXPECT_EQ(call_guest(c, 0x401000, {1, 2, 3}), 0x1234u);
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(seen[1], 1u);
    EXPECT_EQ(seen[2], 2u);
    EXPECT_EQ(seen[3], 3u);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 1u);
    EXPECT_EQ(c.ebp, 2u);
    EXPECT_EQ(c.esi, 3u);
    EXPECT_EQ(c.edi, 4u);

    add_routine(c, 0x402000, return_elsewhere);
    testing::internal::CaptureStdout();
    call_guest(c, 0x402000, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0x402000, called by the runtime, went back to 0x55 instead\n");
}

TEST(GuestCalls, DllEntryRunsOnce) {
    GuestFixture g;
    GuestContext& c = g.c;
    add_routine(c, 0x401000, look_at_stack);
    c.host->modules.push_back({"game.exe", {}, 0x400000, 0x401000, true});
    c.host->modules.push_back({"msvcrt.dll", {}, 0x10000000, 0x401000, false});
    c.host->modules.push_back({"noentry.dll", {}, 0x20000000, 0, false});
    const uint32_t esp = c.esp;
    seen[1] = 0;
    call_dll_entry(c, 0);  // an executable is initialised already
    call_dll_entry(c, 2);  // no entry point
    EXPECT_EQ(c.esp, esp);
    EXPECT_TRUE(c.host->modules[2].initialised);
    call_dll_entry(c, 1);
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(seen[1], 0x10000000u);
    EXPECT_EQ(seen[2], 1u);
    EXPECT_EQ(seen[3], 0u);
    EXPECT_TRUE(c.host->modules[1].initialised);
    seen[1] = 0;
    call_dll_entry(c, 1);
    EXPECT_EQ(seen[1], 0u);
    FatalErrorsThrow throws;
    EXPECT_THROW(call_dll_entry(c, 3), FatalError);
}

TEST(HostServices, TickCountYieldsOnTheNinthEqualAnswer) {
    GuestFixture g;
    set_timer_clock(fake_now);
    fake_ns = 5'000'000'000;
    g.c.host->clock_start = fake_now() - 1500ms;
    EXPECT_EQ(guest_tick_count(g.c), 1500u);
    for (int i = 2; i <= 8; ++i) EXPECT_EQ(guest_tick_count(g.c), 1500u);
    EXPECT_EQ(g.c.host->idle_seconds, 0.0);
    EXPECT_EQ(guest_tick_count(g.c), 1500u);  // the ninth
    double after_ninth = g.c.host->idle_seconds;
    EXPECT_GE(after_ninth, 150e-6);
    guest_tick_count(g.c);
    EXPECT_GT(g.c.host->idle_seconds, after_ninth);
    fake_ns += 1'000'000;
    EXPECT_EQ(guest_tick_count(g.c), 1501u);
    double before = g.c.host->idle_seconds;
    EXPECT_EQ(guest_tick_count(g.c), 1501u);
    EXPECT_EQ(g.c.host->idle_seconds, before);
    // The count wraps at 32 bits.
    g.c.host->clock_start = fake_now() - std::chrono::milliseconds((uint64_t(1) << 32) + 7);
    EXPECT_EQ(guest_tick_count(g.c), 7u);
    set_timer_clock(nullptr);
}

TEST(HostServices, ModsCommandLineAndFrameRate) {
    GuestFixture g;
    Host& h = *g.c.host;
    h.disabled_mods = {"widescreen"};
    EXPECT_FALSE(mod_enabled(g.c, "widescreen"));
    EXPECT_TRUE(mod_enabled(g.c, "Widescreen"));
    EXPECT_TRUE(mod_enabled(g.c, "fixes"));

    h.command_line = "GAME.EXE nosound";
    test_system::unset_env("RECOMP_COMMAND");
    EXPECT_EQ(guest_command_line(g.c), "GAME.EXE nosound");
    test_system::set_env("RECOMP_COMMAND", "OTHER.EXE -x");
    EXPECT_EQ(guest_command_line(g.c), "OTHER.EXE -x");
    test_system::unset_env("RECOMP_COMMAND");

    for (double r : {0.0, -5.0, std::nan("")}) {
        request_frame_rate(g.c, r);
        EXPECT_FALSE(h.frame_period) << r;
    }
    h.frame_shown = true;
    request_frame_rate(g.c, 50);
    ASSERT_TRUE(h.frame_period);
    EXPECT_EQ(h.frame_period->first, std::chrono::duration_cast<Clock::duration>(20ms));
    EXPECT_FALSE(h.frame_shown);
    // A second request before any frame was shown waits out the period.
    Clock::time_point before = Clock::now();
    request_frame_rate(g.c, 50);
    EXPECT_GE(Clock::now() - before, 15ms);
    EXPECT_GT(h.idle_seconds, 0.0);
}

// A DOS game never reads the message queue, and a Windows game that stops
// reading it must not make it grow for ever: past the limit Windows sets, a
// posted message is dropped, while the key state still follows it.
TEST(HostServices, PostedMessagesStopAtTheQueueLimit) {
    GuestFixture g;
    GuestContext& c = g.c;
    c.host->machine_tick = true;
    for (uint32_t i = 0; i < MESSAGE_QUEUE_LIMIT + 5; ++i) post_message(c, QueuedMessage{0x200, 0, i});
    ASSERT_EQ(c.host->message_queue.size(), MESSAGE_QUEUE_LIMIT);
    EXPECT_EQ(c.host->message_queue.back().lparam, MESSAGE_QUEUE_LIMIT - 1) << "the oldest messages stay";
    post_message(c, QueuedMessage{0x100, 65, 0});  // A pressed
    EXPECT_EQ(c.host->message_queue.size(), MESSAGE_QUEUE_LIMIT);
    EXPECT_EQ(c.host->dinput->key_state[0x1E], 0x80);
    c.host->message_queue.pop_front();
    post_message(c, QueuedMessage{0x101, 65, 0});
    EXPECT_EQ(c.host->message_queue.back().message, 0x101u) << "room again once the game reads one";
}

TEST(Imports, ResolverTables) {
    EXPECT_NE(resolve_import("advapi32.dll", "RegCloseKey"), nullptr);
    EXPECT_EQ(resolve_import("ADVAPI32.DLL", "RegCloseKey"), nullptr);  // DLL names arrive in lower case
    EXPECT_EQ(resolve_import("advapi32.dll", "regclosekey"), nullptr);
    EXPECT_NE(resolve_import("kernel32.dll", "Beep"), nullptr);
    EXPECT_EQ(resolve_import("kernel32.dll", "CreateThread"), nullptr);
    EXPECT_EQ(resolve_import("other.dll", "RegCloseKey"), nullptr);
}

LoadedModule module(std::string name, std::vector<ImageImport> imports, std::vector<ImageExport> exports = {}) {
    LoadedModule m{std::move(name), {}};
    m.image.imports = std::move(imports);
    m.image.exports = std::move(exports);
    return m;
}

TEST(Imports, BindingSharesSlotsAndCallsLoadedDllsDirectly) {
    GuestFixture g;
    GuestContext& c = g.c;
    std::vector<LoadedModule> modules;
    modules.push_back(module("game.exe", {
                                             {"kernel32.dll", std::string("GetVersion"), 0x401000},
                                             {"comctl32.dll", uint16_t(18), 0x401004},  // served: #17 only
                                             {"helper.dll", std::string("Help"), 0x401008},
                                             {"helper.dll", uint16_t(2), 0x40100C},
                                             {"helper.dll", std::string("Missing"), 0x401010},
                                             {"advapi32.dll", std::string("RegCloseKey"), 0x401014},
                                         }));
    modules.push_back(module("helper.dll", {{"kernel32.dll", std::string("GetVersion"), 0x10001000}},
                             {{std::string("Help"), 0x10002000, 1}, {std::nullopt, 0x10003000, 2}}));
    bind_imports(c, modules);

    ASSERT_EQ(c.imports.size(), 4u);
    EXPECT_EQ(c.imports[0].name, "kernel32.dll!GetVersion");
    EXPECT_EQ(c.imports[1].name, "comctl32.dll!#18");
    EXPECT_EQ(c.imports[2].name, "helper.dll!Missing");
    EXPECT_EQ(c.imports[3].name, "advapi32.dll!RegCloseKey");
    EXPECT_EQ(c.imports[3].handler, resolve_advapi32("RegCloseKey"));
    EXPECT_EQ(c.imports[0].handler, resolve_import("kernel32.dll", "GetVersion"));
    EXPECT_EQ(c.imports[1].handler, nullptr);

    EXPECT_EQ(load_u32(c, 0x401000), 0xF0000000u);
    EXPECT_EQ(load_u32(c, 0x10001000), 0xF0000000u);  // shared between the modules
    EXPECT_EQ(load_u32(c, 0x401004), 0xF0000001u);
    EXPECT_EQ(load_u32(c, 0x401008), 0x10002000u);  // straight into the loaded DLL
    EXPECT_EQ(load_u32(c, 0x40100C), 0x10003000u);  // by ordinal
    EXPECT_EQ(load_u32(c, 0x401010), 0xF0000002u);
    EXPECT_EQ(load_u32(c, 0x401014), 0xF0000003u);

    FatalErrorsThrow throws;
    try {
        guest_push(c, 0);
        dispatch_guest_call(c, load_u32(c, 0x401004));
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "the runtime doesn't have comctl32.dll!#18 yet");
    }
}

void method_a(GuestContext& c) { hle_return(c, 0xA, 1); }
void method_c(GuestContext& c) { hle_return(c, 0xC, 1); }

TEST(Imports, ComVtablesAndObjects) {
    GuestFixture g;
    GuestContext& c = g.c;
    register_import(c, "dos!previous_handler", nullptr);
    const ComMethodRow rows[] = {{0, 1, method_a}, {8, 1, method_c}};
    uint32_t vtable = make_com_vtable(c, "IThing", 3, rows);
    ASSERT_EQ(c.imports.size(), 4u);
    EXPECT_EQ(c.imports[1].name, "IThing method 0x0");
    EXPECT_EQ(c.imports[2].name, "IThing method 0x4");
    EXPECT_EQ(c.imports[3].name, "IThing method 0x8");
    EXPECT_EQ(c.imports[1].handler, method_a);
    EXPECT_EQ(c.imports[2].handler, nullptr);
    EXPECT_EQ(c.imports[3].handler, method_c);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(load_u32(c, vtable + 4 * k), 0xF0000001u + k);
    uint32_t object = new_guest_object(c, vtable);
    EXPECT_EQ(load_u32(c, object), vtable);
    EXPECT_EQ(load_u32(c, object - 16), 16u);  // an 8-byte heap block

    // Call method 2 through the object, as guest code does.
    guest_push(c, object);
    guest_push(c, 0x777);
    dispatch_guest_call(c, load_u32(c, load_u32(c, object) + 8));
    EXPECT_EQ(c.eax, 0xCu);
    EXPECT_EQ(c.next_eip, 0x777u);

    FatalErrorsThrow throws;
    EXPECT_THROW(make_com_vtable(c, "IHuge", 0x40000001u, {}), FatalError);
    EXPECT_EQ(c.imports.size(), 4u);
}

}  // namespace
