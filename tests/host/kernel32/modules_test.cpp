#include "host/kernel32/kernel32_functions.h"

#include "kernel32_fixture.h"

namespace {

constexpr uint32_t kProgram = 0x1000000, kDll = 0x2000000, kDriver = 0x3000000;
constexpr uint32_t kDllEntry = kDll + 0x1000, kSloppyEntry = kDriver + 0x1000;

struct EntryCall {
    uint32_t module, reason, reserved, return_address;
};
std::vector<EntryCall> entry_calls;

// A DLL entry point as compiled code has it: stdcall, three arguments; it
// uses registers a caller keeps.
void dll_entry(GuestContext& c) {
    entry_calls.push_back({stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3), load_u32(c, c.esp)});
    c.ebx = c.esi = c.edi = c.ebp = 0xBAD;
    hle_return(c, 1, 3);
}

// One that forgets to remove its arguments.
void sloppy_entry(GuestContext& c) {
    entry_calls.push_back({stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3), load_u32(c, c.esp)});
    hle_return(c, 1, 0);
}

class Modules : public Kernel32 {
protected:
    Modules() {
        entry_calls.clear();
        auto& modules = g.c.host->modules;
        modules.push_back({"prog.exe", {}, kProgram, kProgram + 0x1000, true});
        modules.push_back({"k32dll.dll",
                           {{"Answer", kDll + 0x10, 1}, {std::nullopt, kDll + 0x20, 2}, {"answer", kDll + 0x30, 3},
                            {"Answer", kDll + 0x40, 4}},
                           kDll, kDllEntry, false});
        modules.push_back({"bar.drv", {}, kDriver, kSloppyEntry, false});
        modules.push_back({"noentry.dll", {}, 0x4000000, 0, false});
        add_routine(g.c, kDllEntry, dll_entry);
        add_routine(g.c, kSloppyEntry, sloppy_entry);
    }
};

TEST_F(Modules, FindModule) {
    struct Case {
        std::string_view name;
        std::optional<std::size_t> row;
    } cases[] = {
        {"K32DLL", 1}, {"C:\\GAME\\K32Dll.DLL", 1}, {"k32dll.dll", 1}, {"./sub/k32dll", 1}, {"bar.drv", 2},
        {"BAR", std::nullopt}, {"prog.exe", 0}, {"PROG", std::nullopt}, {"k32dll.", std::nullopt}, {"", std::nullopt},
        {"kernel32.dll", std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(kernel32::find_module(g.c, k.name), k.row) << k.name;
}

TEST_F(Modules, ModuleHandles) {
    EXPECT_EQ(call("GetModuleHandleA", {0}), kProgram);
    EXPECT_EQ(call("GetModuleHandleA", {text("K32DLL")}), kDll);
    last_error() = 9;
    EXPECT_EQ(call("GetModuleHandleA", {text("kernel32.dll")}), 0u) << "emulated DLLs are no modules";
    EXPECT_EQ(call("GetProcAddress", {0, text("ExitProcess")}), 0u);
    EXPECT_EQ(last_error(), 9u);
}

TEST_F(Modules, ExportsByNameAndOrdinal) {
    struct Case {
        uint32_t module;
        std::string_view name;  // empty: by ordinal
        uint32_t ordinal, result;
    } cases[] = {
        {kDll, "Answer", 0, kDll + 0x10}, {kDll, "answer", 0, kDll + 0x30}, {kDll, "ANSWER", 0, 0},
        {kDll, "", 2, kDll + 0x20},       {kDll, "", 4, kDll + 0x40},       {kDll, "", 5, 0},
        {kDll, "", 0, 0},                 {kProgram, "Answer", 0, 0},       {0x5000000, "Answer", 0, 0},
    };
    for (const Case& k : cases) {
        const uint32_t wanted = k.name.empty() ? k.ordinal : text(k.name);
        EXPECT_EQ(call("GetProcAddress", {k.module, wanted}), k.result) << k.name << k.ordinal;
    }
}

TEST_F(Modules, FileNames) {
    struct Case {
        uint32_t module, size;
        std::string_view written;
        uint32_t result;
    } cases[] = {
        {0, 260, "C:\\GAME\\brindlemor.exe", 22},
        {kProgram, 260, "C:\\GAME\\prog.exe", 16},
        {kDll, 260, "C:\\GAME\\k32dll.dll", 18},
        {0x9999, 23, "C:\\GAME\\brindlemor.exe", 22},
        {0, 22, "C:\\GAME\\brindlemor.ex", 22},  // cut to the buffer, with its NUL
        {0, 1, "", 1},
    };
    for (const Case& k : cases) {
        const uint32_t out = buffer(64);
        guest_memset(g.c, out, 64, 0xCC);
        last_error() = 0;
        EXPECT_EQ(call("GetModuleFileNameA", {k.module, out, k.size}), k.result) << k.size;
        EXPECT_EQ(bytes_at(out, k.written.size() + 2), std::string(k.written) + '\0' + '\xCC') << k.size;
        EXPECT_EQ(last_error(), k.result == k.size ? 122u : 0u) << "cut: ERROR_INSUFFICIENT_BUFFER";
    }
    const uint32_t out = buffer(8);
    guest_memset(g.c, out, 8, 0xCC);
    EXPECT_EQ(call("GetModuleFileNameA", {0, out, 0}), 0u);
    EXPECT_EQ(load_u8(g.c, out), 0xCC);
}

TEST_F(Modules, LoadLibraryStartsADllOnceAndKeepsItsCallersFrame) {
    g.c.ebx = 1, g.c.esi = 2, g.c.edi = 3, g.c.ebp = 4;
    EXPECT_EQ(call("LoadLibraryA", {text("k32dll.dll")}), kDll);
    ASSERT_EQ(entry_calls.size(), 1u);
    EXPECT_EQ(entry_calls[0].module, kDll);
    EXPECT_EQ(entry_calls[0].reason, 1u);
    EXPECT_EQ(entry_calls[0].reserved, 0u);
    EXPECT_EQ(entry_calls[0].return_address, 0u);
    EXPECT_EQ(g.c.ebx + g.c.esi + g.c.edi + g.c.ebp, 10u);
    EXPECT_TRUE(g.c.host->modules[1].initialised);

    EXPECT_EQ(call("LoadLibraryA", {text("K32DLL")}), kDll);
    EXPECT_EQ(entry_calls.size(), 1u) << "once";
    EXPECT_EQ(call("LoadLibraryA", {text("bar.drv")}), kDriver) << "a sloppy entry point";
    EXPECT_EQ(entry_calls.size(), 2u);
    EXPECT_EQ(call("LoadLibraryA", {text("noentry")}), 0x4000000u);
    EXPECT_TRUE(g.c.host->modules[3].initialised);
    EXPECT_EQ(call("LoadLibraryA", {text("prog.exe")}), kProgram);
    EXPECT_EQ(call("LoadLibraryA", {text("missing.dll")}), 0u);
    EXPECT_EQ(entry_calls.size(), 2u);
    EXPECT_EQ(call("FreeLibrary", {kDll}), 1u);
    EXPECT_EQ(call("DisableThreadLibraryCalls", {kDll}), 1u);
}

}  // namespace
