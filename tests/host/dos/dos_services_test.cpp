// INT 21h, 1Ah and 2Fh: registers in, registers, flags, guest memory and the
// game folder's files out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ctime>
#include <random>

#include "host/dos/dos.h"
#include "host/dos/dos_internal.h"
#include "host/kernel32/guest_file.h"
#include "host/machine_fixture.h"
#include "host/mod/guest_strings.h"
#include "host/mod/text.h"
#include "host/pc/pc.h"
#include "support/test_system.h"
#include "sys/fatal.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint32_t PATH = 0x60000, BUFFER = 0x70000;

class DosServicesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        c.esp = 0x80000;
        testing::internal::CaptureStdout();
        dos_start(c, 0x80000, "C:\\TEST.EXE", "");
        testing::internal::GetCapturedStdout();
    }
    DosState& dos() { return *c.host->dos; }
    uint16_t ax() { return c.eax & 0xFFFF; }

    // INT 21h with a path at DS:EDX.
    void with_path(uint32_t eax, std::string_view path, uint32_t ecx = 0) {
        put_string(PATH, path);
        interrupt(0x21, {eax, 0, ecx, PATH});
    }
    uint16_t open(std::string_view path, uint8_t access = 0) {
        with_path(0x3D00 | access, path);
        EXPECT_EQ(c.cf, 0) << "open " << path;
        return ax();
    }
    uint16_t create(std::string_view path) {
        with_path(0x3C00, path);
        EXPECT_EQ(c.cf, 0) << "create " << path;
        return ax();
    }
    void close(uint16_t handle) { interrupt(0x21, {0x3E00, handle}); }
    void write(uint16_t handle, std::string_view bytes) {
        put_string(BUFFER, bytes);
        interrupt(0x21, {0x4000, handle, uint32_t(bytes.size()), BUFFER});
    }
    std::string read(uint16_t handle, uint32_t count) {
        interrupt(0x21, {0x3F00, handle, count, BUFFER});
        return guest_bytes(BUFFER, c.eax);
    }
    uint32_t seek(uint16_t handle, uint8_t origin, int32_t offset) {
        const uint32_t u = uint32_t(offset);
        interrupt(0x21, {0x4200u | origin, handle, u >> 16, u & 0xFFFF});
        return ((c.edx & 0xFFFF) << 16) | ax();
    }
    std::string missing_service(uint8_t vector, uint32_t eax) {
        FatalErrorsThrow throws;
        try {
            interrupt(vector, {eax});
        } catch (const FatalError& e) {
            return e.what();
        }
        return "no stop";
    }
};

TEST_F(DosServicesTest, SmallServicesWriteOnlyTheirRegisters) {
    struct Case {
        uint32_t eax_in;
        uint32_t eax_out, ebx_out;
        uint8_t cf_in, cf_out;
    };
    const Case cases[] = {
        {0xABCDFF00, 0xABCDFFFF, 0x12345678, 1, 1},
        {0xABCD0B12, 0xABCD0B00, 0x12345678, 1, 1},
        {0xABCD0E05, 0xABCD0E1A, 0x12345678, 0, 0},
        {0xABCD1900, 0xABCD1902, 0x12345678, 1, 1},
        {0xABCD3000, 0x00000A07, 0x12340000, 1, 1},
        {0xABCD4A00, 0xABCD4A00, 0x12345678, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.eax_in);
        c.cf = k.cf_in;
        c.ebx = 0x12345678;
        c.eax = k.eax_in;
        dos_interrupt(c, 0x21);
        EXPECT_EQ(c.eax, k.eax_out);
        EXPECT_EQ(c.ebx, k.ebx_out);
        EXPECT_EQ(c.cf, k.cf_out);
    }
}

TEST_F(DosServicesTest, ServicesTheRuntimeLacksStopTheGame) {
    EXPECT_EQ(missing_service(0x21, 0x0900), "the runtime doesn't have int 21h with ah=09 (ax=0900) yet");
    EXPECT_EQ(missing_service(0x13, 0x0201), "the runtime doesn't have int 13h with ah=02 (ax=0201) yet");
    EXPECT_EQ(missing_service(0x1A, 0x0100), "the runtime doesn't have int 1ah with ah=01 (ax=0100) yet");
    EXPECT_EQ(missing_service(0x2F, 0x1501), "the runtime doesn't have int 2fh with ah=15 (ax=1501) yet");
    EXPECT_EQ(missing_service(0x21, 0x4401), "the runtime doesn't have int 21h with ah=44 (ax=4401) yet");
    EXPECT_EQ(missing_service(0x10, 0x4F04), "the runtime doesn't have int 10h with ah=4f (ax=4f04) yet");
}

TEST_F(DosServicesTest, TracePrintsEveryInterrupt) {
    c.trace_services = true;
    testing::internal::CaptureStdout();
    interrupt(0x21, {0x3000, 0xB, 0xC, 0xD});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "int 21h ax=3000 bx=000b cx=000c dx=000d\n");
}

TEST_F(DosServicesTest, DateAndTimeFollowTheSystemClockInUtc) {
    struct Case {
        int64_t seconds;
        uint32_t year, month, day, weekday, hour, minute, second;
    };
    const Case cases[] = {
        {951'782'400, 2000, 2, 29, 2, 0, 0, 0},
        {0, 1970, 1, 1, 4, 0, 0, 0},
        {-5, 1970, 1, 1, 4, 0, 0, 0},  // before 1970 reads as 1970
        {1'700'000'000, 2023, 11, 14, 2, 22, 13, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seconds);
        clock.seconds_since_1970 = k.seconds;
        interrupt(0x21, {0x2A00});
        EXPECT_EQ(c.ecx & 0xFFFF, k.year);
        EXPECT_EQ((c.edx >> 8) & 0xFF, k.month);
        EXPECT_EQ(c.edx & 0xFF, k.day);
        EXPECT_EQ(c.eax & 0xFF, k.weekday);
        interrupt(0x21, {0x2C00, 0, 0xFFFF, 0xFFFF});
        EXPECT_EQ((c.ecx >> 8) & 0xFF, k.hour);
        EXPECT_EQ(c.ecx & 0xFF, k.minute);
        EXPECT_EQ((c.edx >> 8) & 0xFF, k.second);
        EXPECT_EQ(c.edx & 0xFF, 0u);
    }
    // The system's calendar agrees on dates from 1970 to 2100.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        const int64_t s = int64_t(random() % 4'102'444'800ull);
        clock.seconds_since_1970 = s;
        const std::tm tm = test_system::utc_time(s);
        interrupt(0x21, {0x2A00});
        ASSERT_EQ(c.ecx & 0xFFFF, uint32_t(tm.tm_year + 1900)) << s;
        ASSERT_EQ((c.edx >> 8) & 0xFF, uint32_t(tm.tm_mon + 1)) << s;
        ASSERT_EQ(c.edx & 0xFF, uint32_t(tm.tm_mday)) << s;
        ASSERT_EQ(c.eax & 0xFF, uint32_t(tm.tm_wday)) << s;
    }
}

TEST_F(DosServicesTest, BiosTickCountAndMultiplex) {
    store_u32(c, BIOS_TICK_COUNT, 0x12345678);
    interrupt(0x1A, {0x00FF});
    EXPECT_EQ(c.ecx & 0xFFFF, 0x1234u);
    EXPECT_EQ(c.edx & 0xFFFF, 0x5678u);
    EXPECT_EQ(c.eax & 0xFFFF, 0x0000u);
    interrupt(0x2F, {0xAB001600});
    EXPECT_EQ(c.eax, 0xAB001600u) << "AL = 0: no Windows";
    interrupt(0x2F, {0x7A00});
    EXPECT_EQ(ax(), 0x7A00u);
    interrupt(0x2F, {0x1684, 0, 0, 0, 0, 0xABCD1234});
    EXPECT_EQ(c.edi, 0xABCD0000u);
    interrupt(0x2F, {0x1680, 1, 2, 3});
    EXPECT_EQ(c.eax, 0x1680u);
}

TEST_F(DosServicesTest, VectorsAndTheTransferArea) {
    c.selectors[SEG_DS] = 0x2B;
    interrupt(0x21, {0x2508, 0, 0, 0x401000});
    interrupt(0x21, {0x3508});
    EXPECT_EQ(c.selectors[SEG_ES], 0x2B);
    EXPECT_EQ(c.ebx, 0x401000u);
    interrupt(0x21, {0x3509});
    EXPECT_EQ(c.ebx, dos().previous_handler) << "a vector never set chains to the previous handler";

    interrupt(0x21, {0x1A00, 0, 0, 0x9000});
    EXPECT_EQ(dos().dta, 0x9000u);
    c.selectors[SEG_ES] = 0x24;
    c.segment_base[SEG_ES] = 0x5000;
    interrupt(0x21, {0x2F00});
    EXPECT_EQ(c.ebx, 0x4000u) << "relative to ES";
}

TEST_F(DosServicesTest, HandlesAreTheLowestFreeFromFive) {
    std::vector<uint16_t> handles;
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) handles.push_back(create(name));
    EXPECT_THAT(handles, ElementsAre(5, 6, 7));
    close(6);
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(open("B.DAT"), 6);
    close(2);
    EXPECT_EQ(c.cf, 0) << "a standard handle closes";
    interrupt(0x21, {0x3E00, 9});
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 6u);
    const size_t open_files = c.host->open_files.size();
    close(5);
    EXPECT_EQ(c.host->open_files.size(), open_files - 1) << "closing drops the guest handle";
}

TEST_F(DosServicesTest, WhenEveryHandleIsTakenAnOpenFails) {
    folder.write("A.DAT", "a");
    for (uint32_t h = 5; h <= 0xFFFF; ++h) dos().file_handles[uint16_t(h)] = 0x12345678;
    const size_t open_files = c.host->open_files.size();
    for (const char* path : {"A.DAT", "DIG.INI"}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        with_path(0x3D00, path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("  can't open ") + path + "\n");
        EXPECT_EQ(c.cf, 1);
        EXPECT_EQ(ax(), 4u) << "too many open files";
        EXPECT_EQ(c.host->open_files.size(), open_files) << "the file opened for it is closed again";
        EXPECT_FALSE(dos().file_handles.contains(0)) << "a standard handle is never handed out";
    }
    dos().file_handles.erase(0x1234);
    EXPECT_EQ(open("A.DAT"), 0x1234);
}

TEST_F(DosServicesTest, OpeningAMissingFileFails) {
    testing::internal::CaptureStdout();
    with_path(0x3D00, "NOPE.DAT");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  can't open NOPE.DAT\n");
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 2u);
}

TEST_F(DosServicesTest, AFailedOpenPrintsACutPath) {
    const std::string path(65535, 'A');
    testing::internal::CaptureStdout();
    with_path(0x3D00, path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  can't open " + path.substr(0, 200) + "... (65535 bytes)\n");
    EXPECT_EQ(c.cf, 1);
}

TEST_F(DosServicesTest, ReadWriteSeek) {
    folder.write("DATA/Text.Dat", "HELLO WORLD");
    const uint16_t h = open("C:\\data\\TEXT.dat");
    EXPECT_EQ(read(h, 5), "HELLO");
    EXPECT_EQ(read(h, 100), " WORLD") << "short at the end";
    EXPECT_EQ(read(h, 0), "");
    EXPECT_EQ(seek(h, 2, 0), 11u) << "the size from the end";
    EXPECT_EQ(seek(h, 0, 6), 6u);
    EXPECT_EQ(seek(h, 1, -2), 4u);
    EXPECT_EQ(read(h, 3), "O W");
    seek(h, 1, -100);
    EXPECT_EQ(c.cf, 1) << "before the start";
    EXPECT_EQ(ax(), 6u);
    EXPECT_EQ(read(h, 1), "O") << "the position stays";
    write(h, "x");
    EXPECT_EQ(c.cf, 1) << "opened for reading only";
    EXPECT_EQ(ax(), 5u) << "access denied, as DOS says";
    interrupt(0x21, {0x4000, h, 0, BUFFER});
    EXPECT_EQ(c.cf, 1) << "nor a write of nothing, which would cut the file";
    EXPECT_EQ(ax(), 5u);
    EXPECT_EQ(read_file(folder / "DATA/Text.Dat"), "HELLO WORLD");

    const uint16_t w = create("OUT.BIN");
    write(w, "abcdef");
    EXPECT_EQ(c.eax, 6u);
    EXPECT_EQ(seek(w, 0, 0x10), 0x10u);
    write(w, "Z");
    close(w);
    EXPECT_EQ(read_file(folder / "OUT.BIN"), std::string("abcdef\0\0\0\0\0\0\0\0\0\0Z", 17));

    for (uint16_t unbound : {uint16_t(0), uint16_t(4)}) {
        interrupt(0x21, {0x3F00, unbound, 10, BUFFER});
        EXPECT_EQ(c.cf, 0);
        EXPECT_EQ(ax(), 0u);
    }
    for (uint32_t service : {0x3F00u, 0x4000u, 0x4200u}) {
        interrupt(0x21, {service, 20, 1, BUFFER});
        EXPECT_EQ(c.cf, 1) << std::hex << service;
        EXPECT_EQ(ax(), 6u);
    }
}

// On a full disk DOS writes what fits, says how much in AX and leaves the
// carry clear; the next write then writes nothing.
TEST_F(DosServicesTest, AWriteToAFullDiskIsShort) {
    test_system::SmallFilesystem disk(folder / "DISK", 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const uint16_t h = create("C:\\DISK\\SAVE.DAT");
    const uint32_t size = 1 << 20;
    guest_memset(c, BUFFER, size, 'd');
    interrupt(0x21, {0x4000, h, size, BUFFER});
    EXPECT_EQ(c.cf, 0);
    EXPECT_LT(c.eax, size);
    EXPECT_EQ(std::filesystem::file_size(folder / "DISK" / "SAVE.DAT"), c.eax) << "what fit is said";
    write(h, "more");
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(c.eax, 0u);
    close(h);
}

TEST_F(DosServicesTest, WritingNothingSetsTheEndAtThePosition) {
    folder.write("F.DAT", "0123456789");
    const uint16_t h = open("F.DAT", 2);
    seek(h, 0, 4);
    interrupt(0x21, {0x4000, h, 0, BUFFER});
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(c.eax, 0u);
    EXPECT_EQ(read_file(folder / "F.DAT"), "0123") << "truncated";
    seek(h, 0, 7);
    interrupt(0x21, {0x4000, h, 0, BUFFER});
    EXPECT_EQ(read_file(folder / "F.DAT"), std::string("0123\0\0\0", 7)) << "extended";
    EXPECT_EQ(seek(h, 1, 0), 7u);
}

TEST_F(DosServicesTest, StandardHandlesWriteToStandardOutput) {
    testing::internal::CaptureStdout();
    write(1, "printed line\r\n");
    EXPECT_EQ(c.eax, 14u);
    write(2, "\xFF ok");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "printed line\r\n\xEF\xBF\xBD ok");
}

TEST_F(DosServicesTest, StandardHandlesPrintLongWritesInPieces) {
    // A sequence across a piece boundary is one character; bytes that are no
    // text are replaced one by one, wherever the pieces end.
    const uint32_t piece = 1 << 16;
    std::string text(2 * piece + 3, 'a');
    text.replace(piece - 1, 2, "\xC3\xA9");
    text.replace(2 * piece - 2, 4, "\xF0\x9F\x98\x80");
    text.back() = '\xFF';
    testing::internal::CaptureStdout();
    write(1, text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text.substr(0, text.size() - 1) + "\xEF\xBF\xBD");
    EXPECT_EQ(c.eax, text.size());
}

// Writes `count` bytes to standard output with room for only 16 MiB more
// than the process has now, so that a host copy of them wouldn't fit; ends
// the process with 0 when the write succeeded.  The guest's bytes are
// touched first: where a first touch commits memory (Windows) that is
// memory the process already has.
[[noreturn]] void write_with_little_memory(GuestContext& c, uint32_t count) {
    touch_guest_pages(c, 0x10000000, count);
    test_system::limit_memory_growth(16u << 20);
    if (!std::freopen(test_system::null_device(), "w", stdout)) std::_Exit(2);
    c.eax = 0x4000, c.ebx = 1, c.ecx = count, c.edx = 0x10000000;
    dos_interrupt(c, 0x21);
    std::fflush(stdout);
    std::_Exit(c.eax == count && c.cf == 0 ? 0 : 1);
}

TEST_F(DosServicesTest, LongWritesToTheStandardHandlesNeedNoHostCopy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the timer watcher runs
    EXPECT_EXIT(write_with_little_memory(c, 64u << 20), ::testing::ExitedWithCode(0), "");
}

TEST_F(DosServicesTest, PathsStayInsideTheGameFolder) {
    const auto outside = folder.path().parent_path() / (folder.path().filename().string() + "-escape.txt");
    std::filesystem::remove(outside);
    const std::string escape = "..\\" + folder.path().filename().string() + "-escape.txt";
    create(escape);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(folder / (folder.path().filename().string() + "-escape.txt")));
    testing::internal::CaptureStdout();
    with_path(0x3D00, "..\\..\\..\\..\\etc\\passwd");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cf, 1);
    put_string(PATH, "..\\..\\..\\..\\etc\\passwd");
    interrupt(0x21, {0x4300, 0, 0, PATH});
    EXPECT_EQ(c.cf, 1) << "not even its attributes";
}

TEST_F(DosServicesTest, TheCdDriveBesideTheGameFolderIsOnlyRead) {
    // cd/ is the disc; D: paths the game folder lacks are looked up there.
    folder.write("cd/game/INSIDE.TXT", "in the game");
    folder.write("cd/BESIDE.TXT", "on the disc");
    c.host->game_folder = folder / "cd/game";
    c.host->volume_label = "SKYREND";

    with_path(0x4300, "D:\\BESIDE.TXT");
    EXPECT_EQ(c.cf, 0) << "its attributes can be read";
    EXPECT_EQ(read(open("D:\\BESIDE.TXT"), 20), "on the disc");
    testing::internal::CaptureStdout();
    with_path(0x3D02, "D:\\BESIDE.TXT");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cf, 1) << "not opened for writing";

    with_path(0x4100, "D:\\BESIDE.TXT");
    EXPECT_EQ(c.cf, 1) << "not deleted";
    EXPECT_EQ(ax(), 2u);
    EXPECT_EQ(read_file(folder / "cd/BESIDE.TXT"), "on the disc");

    with_path(0x4100, "D:\\INSIDE.TXT");
    EXPECT_EQ(c.cf, 0) << "a D: path inside the game folder is the game's own file";
    EXPECT_FALSE(std::filesystem::exists(folder / "cd/game/INSIDE.TXT"));
}

TEST_F(DosServicesTest, DeleteAttributesAndDeviceInformation) {
    folder.write("SAVE/GAME.SAV", "x");
    folder.folder("SAVE/EMPTY");
    struct Case {
        uint32_t eax;
        const char* path;
        uint8_t cf;
        uint32_t value;  // AX on failure, else CX for 43h
    };
    const Case cases[] = {
        {0x4300, "save\\game.sav", 0, 0x20},
        {0x4301, "SAVE\\GAME.SAV", 0, 0x20},  // AL=1 changes nothing and reports
        {0x4300, "SAVE", 0, 0x10},
        {0x4300, "SAVE\\NONE", 1, 2},
        {0x4100, "SAVE\\EMPTY", 1, 2},  // a folder isn't deleted
        {0x4100, "SAVE\\NONE", 1, 2},
        {0x4100, "save\\game.sav", 0, 0},
        {0x4300, "SAVE\\GAME.SAV", 1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.eax << " " << k.path);
        with_path(k.eax, k.path);
        EXPECT_EQ(c.cf, k.cf);
        if (k.cf) {
            EXPECT_EQ(ax(), k.value);
        } else if (k.eax != 0x4100) {
            EXPECT_EQ(c.ecx & 0xFFFF, k.value);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "SAVE/EMPTY"));

    folder.write("D.DAT", "");
    const uint16_t h = open("D.DAT");
    for (auto [bx, dx, cf] : {std::tuple{1u, 0x80D3u, 0}, std::tuple{4u, 0x80D3u, 0}, std::tuple{uint32_t(h), 2u, 0},
                              std::tuple{9u, 0u, 1}}) {
        interrupt(0x21, {0x4400, bx, 0, 0xFFFF});
        EXPECT_EQ(c.edx & 0xFFFF, dx) << bx;
        EXPECT_EQ(c.cf, cf) << bx;
    }
}

TEST_F(DosServicesTest, ChangeFolder) {
    folder.folder("SUB/X");
    folder.folder("Save/Slot1");
    struct Case {
        std::string from, path;
        uint8_t cf;
        std::string to;
    };
    const Case cases[] = {
        {"", "..", 0, ""},
        {"SUB", "C:\\", 0, ""},
        {"", "SUB/./X", 0, "SUB\\X"},
        {"SUB\\X", "..", 0, "SUB"},
        {"SUB", "X", 0, "SUB\\X"},
        {"SUB", "\\save\\SLOT1", 0, "save\\SLOT1"},
        {"SUB", "D:X", 0, "SUB\\X"},  // the drive is ignored
        {"SUB", "MISSING", 1, "SUB"},
        {"SUB", "..\\..\\..\\..", 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from + " + " + k.path);
        dos().current_folder = k.from;
        with_path(0x3B00, k.path);
        EXPECT_EQ(c.cf, k.cf);
        if (k.cf) {
            EXPECT_EQ(ax(), 3u);
        }
        EXPECT_EQ(dos().current_folder, k.to);
    }
    dos().current_folder = "SUB\\X";
    interrupt(0x21, {0x4700, 0, 0, 0, BUFFER});
    EXPECT_EQ(guest_bytes(BUFFER, 6), std::string("SUB\\X\0", 6));
}

TEST_F(DosServicesTest, RelativePathsStartAtTheCurrentFolder) {
    struct Case {
        std::string folder, given, path;
    };
    const Case cases[] = {
        {"SAVE", "NAME", "\\SAVE\\NAME"},
        {"SAVE", "D:FILE", "D:FILE"},
        {"SAVE", "/FILE", "/FILE"},
        {"SAVE", "\\FILE", "\\FILE"},
        {"", "NAME", "NAME"},
        {"SAVE", "", ""},
    };
    for (const Case& k : cases) {
        dos().current_folder = k.folder;
        put_string(PATH, k.given);
        c.edx = PATH;
        EXPECT_EQ(read_dos_path(c), k.path) << k.given;
    }
    folder.write("SAVE/NAME", "inside");
    dos().current_folder = "SAVE";
    EXPECT_EQ(read(open("NAME"), 6), "inside");
}

TEST_F(DosServicesTest, NamesAreBytesOfTheGamesCodePage) {
    // Each byte of a DOS name is one character: names with bytes above 127
    // stay apart on the host and come back from find-first as they were.
    const std::string first = "SAVE\\\x84.SAV", second = "SAVE\\\x94.SAV";
    folder.folder("SAVE");
    write(create(first), "one");
    write(create(second), "two");
    close(5), close(6);
    EXPECT_EQ(read(open(first), 10), "one");
    EXPECT_EQ(read(open(second), 10), "two");

    for (const char* pattern : {"SAVE\\*.SAV", "SAVE\\?.SAV"}) {
        SCOPED_TRACE(pattern);
        with_path(0x4E00, pattern);
        std::vector<std::string> names;
        while (c.cf == 0) {
            names.emplace_back(reinterpret_cast<const char*>(c.mem + dos().dta + 0x1E));
            interrupt(0x21, {0x4F00});
        }
        EXPECT_THAT(names, ElementsAre("\x84.SAV", "\x94.SAV")) << "? is one character";
    }

    folder.folder("SAVE/\xC3\xA9T\xC3\xA9");  // the same name as host text
    with_path(0x3B00, "SAVE\\\xE9T\xE9");
    EXPECT_EQ(c.cf, 0);
    interrupt(0x21, {0x4700, 0, 0, 0, BUFFER});
    EXPECT_EQ(guest_bytes(BUFFER, 9), std::string("SAVE\\\xE9T\xE9\0", 9));
}

TEST_F(DosServicesTest, ExecuteIsRefused) {
    testing::internal::CaptureStdout();
    with_path(0x4B00, "C:\\SETUP.EXE");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  not running C:\\SETUP.EXE\n");
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 2u);
}

TEST_F(DosServicesTest, ExitEndsTheProcessWithTheGamesCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the timer watcher runs
    EXPECT_EXIT(interrupt(0x21, {0x4C07}), ::testing::ExitedWithCode(7), "");
}

TEST_F(DosServicesTest, FindFirstAndNextInNameOrder) {
    for (const char* name : {"b.dat", "A.TXT", "SAV.DAT", "Sav1.Dat", "SAV12.DAT", "NOEXT", "LONGFILENAME.DATA"})
        folder.write(std::string("SAVE/") + name, std::string(std::strlen(name), 'x'));
    folder.folder("SAVE/DIR.D");
    struct Case {
        const char* pattern;
        uint32_t attributes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"SAVE\\*.*", 0, {"A.TXT", "B.DAT", "NOEXT", "SAV.DAT", "SAV1.DAT", "SAV12.DAT"}},
        {"save/*", 0, {"A.TXT", "B.DAT", "NOEXT", "SAV.DAT", "SAV1.DAT", "SAV12.DAT"}},
        {"SAVE\\SAV?.DAT", 0, {"SAV.DAT", "SAV1.DAT"}},
        {"SAVE\\*.*", 0x10, {"A.TXT", "B.DAT", "DIR.D", "NOEXT", "SAV.DAT", "SAV1.DAT", "SAV12.DAT"}},
        {"SAVE\\*.DAT", 0x27, {"B.DAT", "SAV.DAT", "SAV1.DAT", "SAV12.DAT"}},
        {"SAVE\\*.ZIP", 0x10, {}},
        {"NOWHERE\\*.*", 0x10, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        with_path(0x4E00, k.pattern, k.attributes);
        std::vector<std::string> names;
        if (k.names.empty()) {
            EXPECT_EQ(c.cf, 1);
            EXPECT_EQ(ax(), 2u);
        }
        while (c.cf == 0) {
            names.emplace_back(reinterpret_cast<const char*>(c.mem + dos().dta + 0x1E));
            interrupt(0x21, {0x4F00});
        }
        EXPECT_EQ(ax(), k.names.empty() ? 2u : 18u);
        EXPECT_THAT(names, ElementsAreArray(k.names));
    }
}

TEST_F(DosServicesTest, FindRecordLayout) {
    folder.write("Sav1.Dat", std::string(300, 'x'));
    folder.folder("DIR");
    interrupt(0x21, {0x1A00, 0, 0, BUFFER});
    std::memset(c.mem + BUFFER, 0xEE, 64);
    with_path(0x4E00, "*.*", 0x10);
    std::string expected(43, '\0');
    expected[0x15] = 0x10;
    std::memcpy(expected.data() + 0x1E, "DIR", 3);
    EXPECT_EQ(guest_bytes(BUFFER, 43), expected);
    EXPECT_EQ(load_u8(c, BUFFER + 43), 0xEE) << "nothing past the record";
    interrupt(0x21, {0x4F00});
    expected = std::string(43, '\0');
    expected[0x15] = 0x20;
    expected[0x1A] = char(300 & 0xFF);
    expected[0x1B] = char(300 >> 8);
    std::memcpy(expected.data() + 0x1E, "SAV1.DAT", 8);
    EXPECT_EQ(guest_bytes(BUFFER, 43), expected);
}

TEST(DosWildcards, MatchLikeDos) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"AB?", "AB", true},   {"AB?", "ABC", true}, {"AB?", "ABCD", false}, {"*", "", true},
        {"A*", "ABCDEF", true}, {"A*", "BA", false}, {"SAV?", "SAV", true},   {"SAV?", "SAV12", false},
        {"", "", true},        {"", "A", false},     {"?", "", true},         {"A?C", "AXC", true},
    };
    for (const Case& k : cases) EXPECT_EQ(dos_wildcard_match(k.pattern, k.name), k.matches) << k.pattern << " " << k.name;

    struct Filter {
        const char* pattern;
        const char* name;
        bool folder, include, found;
    };
    const Filter filters[] = {
        {"*.*", "noext", false, false, true},   {"*", "save.dat", false, false, true},
        {"SAV?.DAT", "sav1.dat", false, false, true}, {"SAV?.DAT", "SAV.DAT", false, false, true},
        {"SAV?.DAT", "SAV12.DAT", false, false, false}, {"*.DAT", "A.DATA", false, false, false},
        {"*.*", "DIR", true, false, false},     {"*.*", "DIR", true, true, true},
        {"A.B.C", "a.b.c", false, false, true}, {"A.*", "A.B.C", false, false, false},
    };
    for (const Filter& k : filters) {
        auto entry = dos_wildcard_filter(k.pattern, k.include, k.name, k.folder, 5);
        EXPECT_EQ(entry.has_value(), k.found) << k.pattern << " " << k.name;
        if (entry) {
            EXPECT_EQ(entry->name, ascii_upper(k.name));
        }
    }
}

}  // namespace
