#include <gmock/gmock.h>

#include "kernel32_fixture.h"
#include "support/test_system.h"
#include "sys/environment.h"

namespace {

using testing::ExitedWithCode;

class Process : public Kernel32 {};

TEST_F(Process, CommandLineAndEnvironmentAreMadeOnce) {
    g.c.host->command_line = "K32.EXE caf\xC3\xA9";
    test_system::unset_env("RECOMP_COMMAND");
    const uint32_t line = call("GetCommandLineA", {});
    EXPECT_EQ(cstr_at(line), "K32.EXE caf\xE9");
    EXPECT_EQ(call("GetCommandLineA", {}), line);
    const uint32_t wide_line = call("GetCommandLineW", {});
    EXPECT_EQ(bytes_at(wide_line, 24), std::string("K\0003\0002\0.\0E\0X\0E\0 \0c\0a\0f\0\xE9\0", 24));
    EXPECT_EQ(load_u16(g.c, wide_line + 24), 0u);
    const uint32_t environment = call("GetEnvironmentStrings", {});
    EXPECT_EQ(u32_at(environment), 0u);
    EXPECT_EQ(call("GetEnvironmentStringsW", {}), environment);
    EXPECT_EQ(call("FreeEnvironmentStringsA", {environment}), 1u);
    EXPECT_EQ(call("SetEnvironmentVariableA", {text("A"), text("B")}), 1u);
}

TEST_F(Process, TheCommandCanComeFromTheEnvironment) {
    g.c.host->command_line = "K32.EXE";
    test_system::set_env("RECOMP_COMMAND", "");
    EXPECT_EQ(cstr_at(call("GetCommandLineA", {})), "");
    test_system::unset_env("RECOMP_COMMAND");
}

TEST_F(Process, VersionStartupAndIdentities) {
    EXPECT_EQ(call("GetVersion", {}), 0xC0000A04u);
    const uint32_t version = buffer(148);
    guest_memset(g.c, version, 148, 0xCC);
    EXPECT_EQ(call("GetVersionExA", {version}), 1u);
    EXPECT_EQ(u32_at(version), 0xCCCCCCCCu) << "the size stays as the caller set it";
    EXPECT_EQ(u32_at(version + 4), 4u);
    EXPECT_EQ(u32_at(version + 8), 10u);
    EXPECT_EQ(u32_at(version + 12), 1998u);
    EXPECT_EQ(u32_at(version + 16), 1u);
    EXPECT_EQ(bytes_at(version + 20, 2), std::string("\0\xCC", 2));
    const uint32_t startup = buffer(72);
    guest_memset(g.c, startup, 72, 0xCC);
    EXPECT_EQ(call("GetStartupInfoA", {startup}), 0u);
    EXPECT_EQ(u32_at(startup), 68u);
    EXPECT_EQ(bytes_at(startup + 4, 68), std::string(64, '\0') + "\xCC\xCC\xCC\xCC");
    EXPECT_EQ(call("GetCurrentProcess", {}), 0xFFFFFFFFu);
    EXPECT_EQ(call("GetCurrentThread", {}), 0xFFFFFFFEu);
    EXPECT_EQ(call("GetCurrentProcessId", {}), 1u);
    EXPECT_EQ(call("GetCurrentThreadId", {}), 1u);
}

TEST_F(Process, LastErrorAndObjects) {
    EXPECT_EQ(call("SetLastError", {1234}), 0u);
    EXPECT_EQ(call("GetLastError", {}), 1234u);
    const uint32_t mutex = call("CreateMutexA", {0, 1, text("one")});
    EXPECT_EQ(mutex, 0x104u);
    EXPECT_EQ(call("GetLastError", {}), 0u) << "never ERROR_ALREADY_EXISTS";
    EXPECT_EQ(call("CreateMutexA", {0, 1, text("one")}), 0x108u);
    last_error() = 5;
    EXPECT_EQ(call("CreateEventA", {0, 1, 0, 0}), 0x10Cu);
    EXPECT_EQ(last_error(), 5u);
    EXPECT_EQ(call("WaitForSingleObject", {0x10C, 0xFFFFFFFF}), 0u);
    EXPECT_EQ(call("SetEvent", {0x10C}), 1u);
    EXPECT_EQ(call("ReleaseMutex", {mutex}), 1u);
    EXPECT_EQ(call("CloseHandle", {mutex}), 1u);
    const uint32_t section = buffer(24);
    guest_memset(g.c, section, 24, 0xCC);
    for (std::string_view name :
         {"InitializeCriticalSection", "EnterCriticalSection", "LeaveCriticalSection", "DeleteCriticalSection"})
        EXPECT_EQ(call(name, {section}), 0u) << name;
    EXPECT_EQ(bytes_at(section, 24), std::string(24, '\xCC'));
}

TEST_F(Process, InterlockedCallsWrap) {
    const uint32_t value = buffer(4);
    struct Case {
        std::string_view name;
        uint32_t before, after;
    } cases[] = {{"InterlockedDecrement", 0, 0xFFFFFFFF}, {"InterlockedIncrement", 0xFFFFFFFF, 0},
                 {"InterlockedIncrement", 0x7FFFFFFF, 0x80000000}, {"InterlockedDecrement", 0x80000000, 0x7FFFFFFF}};
    for (const Case& k : cases) {
        store_u32(g.c, value, k.before);
        EXPECT_EQ(call(k.name, {value}), k.after);
        EXPECT_EQ(u32_at(value), k.after);
    }
}

TEST_F(Process, DebugTextOnlyWhileTracing) {
    testing::internal::CaptureStdout();
    call("OutputDebugStringA", {text("quiet\n")});
    g.c.trace_services = true;
    call("OutputDebugStringA", {text("loud \xE9 \r\n\t ")});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  debug: loud \xC3\xA9\n");
}

// ExitProcess and TerminateProcess end the process (their lines are checked
// by the guest program's run); a code Linux would cut to 0 ends with 1.
TEST_F(Process, ExitCodes) {
    struct Case {
        std::string_view name;
        uint32_t code;
        int exit_code;
    } cases[] = {
        {"ExitProcess", 3, 3},
        {"ExitProcess", 0, 0},
        {"ExitProcess", 0xFFFFFFFF, 255},
        {"ExitProcess", 256, 1},
        {"ExitProcess", 0x10007, 7},
        {"TerminateProcess", 512, 1},
        {"TerminateProcess", 9, 9},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> args{k.code};
        if (k.name == "TerminateProcess") args.insert(args.begin(), 0x1234);
        EXPECT_EXIT(call(k.name, args), ExitedWithCode(k.exit_code), "")
            << k.name << " " << k.code;
    }
}

}  // namespace
