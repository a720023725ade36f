#include "host/registry/registry.h"

#include <gtest/gtest.h>

#include "host/mod/guest_strings.h"
#include "support/fifo.h"
#include "support/guest_fixture.h"
#include "support/temp_folder.h"
#include "sys/host_file.h"

namespace {

constexpr uint32_t HKEY_CURRENT_USER = 0x80000001u;
constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr uint32_t kReturn = 0x401234;

class Registry : public ::testing::Test {
protected:
    Registry() : g(folder.path()) { reload(); }

    // The next run: a new store from the file.
    void reload() { *g.c.host->registry = load_registry(folder.path(), {}); }

    uint32_t text(std::string_view s) {
        uint32_t a = next_text;
        write_guest_str(g.c, a, s);
        next_text += static_cast<uint32_t>(s.size()) + 16;
        return a;
    }
    // Calls the advapi32 function with stdcall arguments; checks that it
    // returned to its caller with its arguments removed; gives EAX.
    uint32_t call(std::string_view name, std::initializer_list<uint32_t> args) {
        HleHandler h = resolve_advapi32(name);
        EXPECT_NE(h, nullptr) << name;
        GuestContext& c = g.c;
        const uint32_t esp = c.esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) guest_push(c, *it);
        guest_push(c, kReturn);
        h(c);
        EXPECT_EQ(c.next_eip, kReturn) << name;
        EXPECT_EQ(c.esp, esp) << name;
        return c.eax;
    }
    uint32_t create_key(uint32_t root, std::string_view subkey, uint32_t* disposition = nullptr) {
        EXPECT_EQ(call("RegCreateKeyExA", {root, text(subkey), 0, 0, 0, 0, 0, kOut, kOut + 4}), 0u);
        if (disposition) *disposition = load_u32(g.c, kOut + 4);
        return load_u32(g.c, kOut);
    }
    uint32_t open_key(uint32_t root, std::string_view subkey) {
        return call("RegOpenKeyExA", {root, text(subkey), 0, 0, kOut});
    }
    void set_value(uint32_t key, std::string_view name, uint32_t type, std::string_view bytes) {
        std::memcpy(guest_ptr(g.c, kData), bytes.data(), bytes.size());
        EXPECT_EQ(call("RegSetValueExA", {key, text(name), 0, type, kData, static_cast<uint32_t>(bytes.size())}), 0u);
    }

    static constexpr uint32_t kOut = 0x3000, kData = 0x4000;
    TempFolder folder;
    GuestFixture g;
    uint32_t next_text = 0x10000;
};

TEST_F(Registry, ValuesLiveInTheFileFromRunToRun) {
    uint32_t key = create_key(HKEY_CURRENT_USER, "\\Software\\Maker\\Game\\");
    set_value(key, "Volume", 4, std::string_view("\x0a\0\0\0", 4));
    EXPECT_EQ(read_file(folder / "recomp-registry.txt"), "software\\maker\\game\\volume=4:0a000000\n");

    // Another root, another handle, another letter case: the same value.
    ASSERT_EQ(open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\maker\\GAME"), 0u);
    uint32_t other = load_u32(g.c, kOut);
    EXPECT_NE(other, key);
    store_u32(g.c, kOut + 8, 16);
    EXPECT_EQ(call("RegQueryValueExA", {other, text("VOLUME"), 0, kOut + 4, kData + 0x100, kOut + 8}), 0u);
    EXPECT_EQ(load_u32(g.c, kOut + 4), 4u);
    EXPECT_EQ(load_u32(g.c, kOut + 8), 4u);
    EXPECT_EQ(load_u32(g.c, kData + 0x100), 10u);

    reload();
    EXPECT_EQ(open_key(HKEY_CURRENT_USER, "Software"), 0u);
    EXPECT_EQ(open_key(HKEY_CURRENT_USER, "Software\\Maker"), 0u);
    EXPECT_EQ(open_key(HKEY_CURRENT_USER, "Software\\Other"), 2u);
    EXPECT_EQ(g.c.host->registry->values.at("software\\maker\\game\\volume"),
              (RegistryValue{4, std::string("\x0a\0\0\0", 4)}));
}

// A FIFO in the file's place is a file that can't be read: the store starts
// empty without waiting for the FIFO's other end, and the next value set
// replaces it with the store's file.
TEST_F(Registry, AFifoInTheFilesPlaceReadsAsNoValues) {
    const std::filesystem::path file = make_fifo(folder / "recomp-registry.txt");
    ChildEnd end = run_in_child(20, [&] {
        reload();
        if (!g.c.host->registry->values.empty()) return 1;
        set_value(create_key(HKEY_CURRENT_USER, "Software\\Maker"), "Volume", 4, std::string_view("\x0a\0\0\0", 4));
        return 0;
    });
    EXPECT_FALSE(end.hung) << "the registry waited on the FIFO";
    EXPECT_EQ(end.exit_code, 0);
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(read_file(file), "software\\maker\\volume=4:0a000000\n");
}

TEST_F(Registry, CreatedKeysWithoutValuesLastOneRun) {
    uint32_t disposition = 0;
    create_key(HKEY_CURRENT_USER, "Software\\New", &disposition);
    EXPECT_EQ(disposition, 1u);
    create_key(HKEY_CURRENT_USER, "software\\new", &disposition);
    EXPECT_EQ(disposition, 2u);
    EXPECT_EQ(open_key(HKEY_CURRENT_USER, "Software\\New"), 0u);
    reload();
    EXPECT_EQ(open_key(HKEY_CURRENT_USER, "Software\\New"), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / "recomp-registry.txt"));
}

TEST_F(Registry, QueriesOfSizeAndTooSmallBuffers) {
    uint32_t key = create_key(HKEY_CURRENT_USER, "k");
    set_value(key, "v", 3, "\x01\x02\x03\x04");
    store_u32(g.c, kData + 0x100, 0xAAAAAAAAu);
    store_u32(g.c, kOut + 8, 2);
    EXPECT_EQ(call("RegQueryValueExA", {key, text("v"), 0, kOut + 4, kData + 0x100, kOut + 8}), 234u);
    EXPECT_EQ(load_u32(g.c, kOut + 4), 3u);
    EXPECT_EQ(load_u32(g.c, kOut + 8), 4u);
    EXPECT_EQ(load_u32(g.c, kData + 0x100), 0xAAAAAAAAu);  // nothing copied
    store_u32(g.c, kOut + 8, 0);
    EXPECT_EQ(call("RegQueryValueExA", {key, text("v"), 0, 0, 0, kOut + 8}), 0u);
    EXPECT_EQ(load_u32(g.c, kOut + 8), 4u);
    EXPECT_EQ(call("RegQueryValueExA", {key, text("missing"), 0, 0, 0, kOut + 8}), 2u);
    EXPECT_EQ(call("RegCloseKey", {key}), 0u);
    EXPECT_EQ(call("RegCloseKey", {key}), 0u);
    // A value far larger than any program keeps in the registry is refused.
    EXPECT_EQ(call("RegSetValueExA", {0, text("huge"), 0, 3, 0, 0xFFFFFFFFu}), 87u);
    EXPECT_FALSE(g.c.host->registry->values.contains("\\huge"));
}

TEST_F(Registry, TheFileIsWrittenSortedAndReplacedInOnePiece) {
    uint32_t key = create_key(HKEY_CURRENT_USER, "s");
    set_value(key, "zeta", 1, "z");
    const std::optional<FileIdentity> before = regular_file_identity(folder / "recomp-registry.txt");
    ASSERT_TRUE(before);
    set_value(key, "alpha", 1, "");
    EXPECT_EQ(read_file(folder / "recomp-registry.txt"), "s\\alpha=1:\ns\\zeta=1:7a\n");
    const std::optional<FileIdentity> after = regular_file_identity(folder / "recomp-registry.txt");
    ASSERT_TRUE(after);
    EXPECT_NE(before->file, after->file);
    // Nothing but the registry file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(RegistryFile, EachBadLineIsSkippedAlone) {
    TempFolder folder;
    folder.write("recomp-registry.txt",
                 "A\\B=1:4142\r\n"
                 "a\\x=x:00\n"
                 "a\\y=1:zz\n"
                 "a\\z=1\n"
                 "no equals sign\n"
                 "a\\odd=1:414\n"
                 "a\\plus=+4:+fAB\n"
                 "a\\\xff\xfe=1:00\n"  // not UTF-8
                 "a\\empty=7:\n"
                 "a\\big=4294967296:00\n"
                 "a\\b=3:43");  // a later line wins; no line break at the end
    const RegistryDefault defaults[] = {
        {"Def\\Number", "dword:258"},
        {"def\\text", "dword:x"},
        {"def\\other", "plain"},
        {"a\\empty", "replaced by the file"},
    };
    RegistryStore s = load_registry(folder.path(), defaults);
    const std::map<std::string, RegistryValue> expected = {
        {"a\\b", {3, "C"}},
        {"a\\odd", {1, "A"}},
        {"a\\plus", {4, "\x0f\xab"}},
        {"a\\empty", {7, ""}},
        {"def\\number", {4, std::string("\x02\x01\0\0", 4)}},
        {"def\\text", {1, std::string("dword:x\0", 8)}},
        {"def\\other", {1, std::string("plain\0", 6)}},
    };
    EXPECT_EQ(s.values, expected);
    EXPECT_EQ(s.file, folder / "recomp-registry.txt");
}

TEST(RegistryFile, RoundTrip) {
    TempFolder folder;
    RegistryStore s = load_registry(folder.path(), {});
    EXPECT_TRUE(s.values.empty());
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    set_registry_value(s, "k\\bytes", 3, all_bytes);
    set_registry_value(s, "k\\dword", 4, std::string("\x01\0\0\x80", 4));
    // Names the line format can't hold stay in memory only: one with "=" would
    // split there when read, one with a line feed would make lines of its own.
    set_registry_value(s, "k\\equals=sign", 1, "x");
    set_registry_value(s, "k\\x\nk\\dword=4:02000000\nk\\y", 1, "z");
    EXPECT_EQ(s.values.at("k\\equals=sign"), (RegistryValue{1, "x"}));
    RegistryStore again = load_registry(folder.path(), {});
    EXPECT_EQ(again.values.at("k\\bytes"), (RegistryValue{3, all_bytes}));
    EXPECT_EQ(again.values.at("k\\dword"), (RegistryValue{4, std::string("\x01\0\0\x80", 4)}));
    EXPECT_EQ(again.values.size(), 2u);
    EXPECT_EQ(registry_file_text(again), registry_file_text(load_registry(folder.path(), {})));
}

TEST(RegistryFile, AFailedWriteKeepsTheValueInMemory) {
    TempFolder folder;
    RegistryStore s = load_registry(folder / "no-such-folder", {});
    set_registry_value(s, "k\\v", 1, "x");
    EXPECT_EQ(s.values.at("k\\v"), (RegistryValue{1, "x"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
}

TEST(RegistryResolver, ServesItsFiveNamesExactly) {
    for (std::string_view name :
         {"RegOpenKeyExA", "RegCreateKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegCloseKey"})
        EXPECT_NE(resolve_advapi32(name), nullptr) << name;
    for (std::string_view name : {"regclosekey", "RegOpenKeyA", "RegDeleteValueA", ""})
        EXPECT_EQ(resolve_advapi32(name), nullptr) << name;
}

}  // namespace
