#include "kernel32_fixture.h"

namespace {

class Drives : public Kernel32 {};

TEST_F(Drives, CurrentFolderIsAlwaysTheGameFolder) {
    uint32_t out = buffer(16);
    guest_memset(g.c, out, 16, 0xCC);
    EXPECT_EQ(call("GetCurrentDirectoryA", {8, out}), 7u);
    EXPECT_EQ(bytes_at(out, 9), std::string("C:\\GAME\0\xCC", 9));
    guest_memset(g.c, out, 16, 0xCC);
    EXPECT_EQ(call("GetCurrentDirectoryA", {7, out}), 8u) << "too small: the size it needs";
    EXPECT_EQ(bytes_at(out, 8), std::string(8, '\xCC')) << "and nothing written";
    EXPECT_EQ(call("GetCurrentDirectoryA", {0, 0}), 8u);
    EXPECT_EQ(call("SetCurrentDirectoryA", {text("C:\\OTHER")}), 1u);
    EXPECT_EQ(call("GetCurrentDirectoryA", {8, out}), 7u);
    EXPECT_EQ(cstr_at(out), "C:\\GAME");
}

TEST_F(Drives, FullPathNames) {
    struct Case {
        std::string_view name;
        uint32_t size;
        std::string_view written;  // empty: nothing
        uint32_t result, file_part;
    } cases[] = {
        {"x.dat", 260, "C:\\GAME\\x.dat", 13, 8},
        {"D:\\y", 260, "D:\\y", 4, 3},
        {"sub\\..\\z", 260, "C:\\GAME\\sub\\..\\z", 16, 15},
        {"a/b", 260, "C:\\GAME\\a/b", 11, 8},
        {"C:x", 260, "C:x", 3, 0},
        {"x.dat", 13, "", 13, 8},  // the text and its NUL need 14
        {"x.dat", 14, "C:\\GAME\\x.dat", 13, 8},
        {"", 260, "C:\\GAME\\", 8, 8},
    };
    for (const Case& k : cases) {
        const uint32_t out = buffer(300), part = buffer(4);
        guest_memset(g.c, out, 300, 0xCC);
        EXPECT_EQ(call("GetFullPathNameA", {text(k.name), k.size, out, part}), k.result) << k.name;
        if (k.written.empty()) EXPECT_EQ(load_u8(g.c, out), 0xCC) << k.name;
        else EXPECT_EQ(bytes_at(out, k.written.size() + 1), std::string(k.written) + '\0') << k.name;
        EXPECT_EQ(u32_at(part), out + k.file_part) << k.name;
    }
    EXPECT_EQ(call("GetFullPathNameA", {text("x"), 260, buffer(260), 0}), 9u);
}

TEST_F(Drives, DrivesAndTheirTypes) {
    EXPECT_EQ(call("GetLogicalDrives", {}), 13u);
    struct Case {
        std::string_view root;
        uint32_t type;
    } cases[] = {{"C:\\", 3}, {"c:", 3}, {"D:\\", 5}, {"d", 5}, {"E:\\", 1}, {"A:\\", 1}, {"", 1}, {"\\", 1}};
    for (const Case& k : cases) EXPECT_EQ(call("GetDriveTypeA", {text(k.root)}), k.type) << k.root;
    EXPECT_EQ(call("GetDriveTypeA", {0}), 1u);

    g.c.host->volume_label.clear();
    EXPECT_EQ(call("GetLogicalDrives", {}), 4u);
    EXPECT_EQ(call("GetDriveTypeA", {text("D:\\")}), 1u);
}

TEST_F(Drives, Volumes) {
    struct Case {
        std::string_view root;
        uint32_t name_size, system_size;
        uint32_t result;
        std::string_view name, system;  // "-": not written
    } cases[] = {
        {"D:\\", 32, 32, 1, "SKYREND", "CDFS"},
        {"d:", 8, 5, 1, "SKYREND", "CDFS"},
        {"D:\\", 7, 4, 1, "-", "-"},  // neither fits with its NUL
        {"C:\\", 32, 32, 1, "", "FAT"},
        {"C:\\", 0, 3, 1, "-", "-"},
        {"E:\\", 32, 32, 0, "-", "-"},
        {"", 32, 32, 0, "-", "-"},
    };
    for (const Case& k : cases) {
        const uint32_t name = buffer(32), system = buffer(32), numbers = buffer(12);
        guest_memset(g.c, name, 32, 0xCC);
        guest_memset(g.c, system, 32, 0xCC);
        guest_memset(g.c, numbers, 12, 0xCC);
        EXPECT_EQ(call("GetVolumeInformationA", {text(k.root), name, k.name_size, numbers, numbers + 4, numbers + 8,
                                                 system, k.system_size}),
                  k.result)
            << k.root;
        auto check = [&](uint32_t at, std::string_view expected) {
            if (expected == "-") EXPECT_EQ(load_u8(g.c, at), 0xCC) << k.root;
            else EXPECT_EQ(cstr_at(at), expected) << k.root;
        };
        check(name, k.name);
        check(system, k.system);
        if (k.result) {
            EXPECT_EQ(u32_at(numbers), 0x12345678u);
            EXPECT_EQ(u32_at(numbers + 4), 255u);
            EXPECT_EQ(u32_at(numbers + 8), 0u);
        } else {
            EXPECT_EQ(u32_at(numbers), 0xCCCCCCCCu);
        }
    }
    EXPECT_EQ(call("GetVolumeInformationA", {text("C:\\"), 0, 0, 0, 0, 0, 0, 0}), 1u);
    g.c.host->volume_label.clear();
    EXPECT_EQ(call("GetVolumeInformationA", {text("D:\\"), buffer(32), 32, 0, 0, 0, buffer(32), 32}), 0u);
}

TEST_F(Drives, FreeSpaceSkipsPointersThatAreNull) {
    const uint32_t out = buffer(16);
    EXPECT_EQ(call("GetDiskFreeSpaceA", {text("C:\\"), out, out + 4, out + 8, out + 12}), 1u);
    EXPECT_EQ(u32_at(out), 8u);
    EXPECT_EQ(u32_at(out + 4), 512u);
    EXPECT_EQ(u32_at(out + 8), 0x40000u);
    EXPECT_EQ(u32_at(out + 12), 0x80000u);
    store_u32(g.c, 0, 0x11111111);
    EXPECT_EQ(call("GetDiskFreeSpaceA", {0, 0, out + 4, 0, 0}), 1u);
    EXPECT_EQ(u32_at(0), 0x11111111u);
}

}  // namespace
