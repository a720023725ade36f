#include "host/kernel32/guest_file.h"

#include <gmock/gmock.h>

#include "kernel32_fixture.h"
#include "support/test_system.h"

namespace {

using namespace file_open;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr uint32_t kStdOutput = 0xFFFFFFF5u;  // STD_OUTPUT_HANDLE

class FileHandles : public Kernel32 {
protected:
    uint32_t create(std::string_view name, uint32_t access, uint32_t disposition) {
        return call("CreateFileA", {text(name), access, 0, 0, disposition, 0, 0});
    }
    // WriteFile's result and the count it reported.
    std::pair<uint32_t, uint32_t> write(uint32_t handle, std::string_view bytes) {
        const uint32_t written = buffer(4);
        store_u32(g.c, written, 0xAAAAAAAA);
        uint32_t ok = call("WriteFile", {handle, text(bytes), static_cast<uint32_t>(bytes.size()), written, 0});
        return {ok, u32_at(written)};
    }
    std::string read(uint32_t handle, uint32_t count) {
        const uint32_t into = buffer(count + 1), got = buffer(4);
        EXPECT_EQ(call("ReadFile", {handle, into, count, got, 0}), 1u);
        return bytes_at(into, u32_at(got));
    }
    uint32_t seek(uint32_t handle, int32_t distance, uint32_t method) {
        return call("SetFilePointer", {handle, static_cast<uint32_t>(distance), 0, method});
    }
};

TEST_F(FileHandles, DispositionsByExistenceAndAccess) {
    struct Case {
        uint32_t disposition, access;
        bool exists;
        bool opens, writes;
        std::string_view after;  // the file's contents after writing "new"; empty: no file
    } cases[] = {
        {CREATE_NEW, 0, false, true, true, "new"},
        {CREATE_NEW, 0, true, true, true, "newstuff"},  // doesn't fail on an existing file
        {CREATE_ALWAYS, 0, true, true, true, "new"},
        {CREATE_ALWAYS, 0, false, true, true, "new"},
        {OPEN_EXISTING, 0, true, true, false, "oldstuff"},
        {OPEN_EXISTING, GENERIC_WRITE, true, true, true, "newstuff"},
        {OPEN_EXISTING, GENERIC_WRITE, false, false, false, ""},
        {OPEN_ALWAYS, 0, true, true, true, "newstuff"},
        {OPEN_ALWAYS, 0, false, true, true, "new"},
        {TRUNCATE_EXISTING, GENERIC_WRITE, true, true, true, "new"},
        {TRUNCATE_EXISTING, 0, true, false, false, "oldstuff"},
        {TRUNCATE_EXISTING, GENERIC_WRITE, false, false, false, ""},
        {0, GENERIC_WRITE, true, true, true, "newstuff"},
        {9, 0, false, false, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << k.disposition << " access " << k.access
                                        << (k.exists ? " existing" : " missing"));
        std::filesystem::remove(game / "F.DAT");
        if (k.exists) root.write("game/F.DAT", "oldstuff");
        last_error() = 0;
        const uint32_t first = g.c.host->last_handle + 4;
        uint32_t h = create("c:\\game\\F.DAT", k.access, k.disposition);
        if (!k.opens) {
            EXPECT_EQ(h, INVALID_GUEST_HANDLE);
            EXPECT_EQ(last_error(), 2u);
        } else {
            EXPECT_EQ(h, first);
            EXPECT_EQ(last_error(), 0u);
            auto [ok, count] = write(h, "new");
            EXPECT_EQ(ok, k.writes ? 1u : 0u);
            EXPECT_EQ(count, k.writes ? 3u : 0u);
            EXPECT_EQ(last_error(), k.writes ? 0u : 5u);  // ERROR_ACCESS_DENIED through a handle for reading
            EXPECT_EQ(call("CloseHandle", {h}), 1u);
        }
        if (k.after.empty()) EXPECT_FALSE(std::filesystem::exists(game / "F.DAT"));
        else EXPECT_EQ(read_file(game / "F.DAT"), k.after);
    }
}

TEST_F(FileHandles, HandlesCountFrom0x104AndCloseOnce) {
    root.write("game/A", "a");
    EXPECT_EQ(create("a", 0, OPEN_EXISTING), 0x104u);
    EXPECT_EQ(call("CreateFileW", {wide(u"A"), 0, 0, 0, OPEN_EXISTING, 0, 0}), 0x108u);
    EXPECT_EQ(call("_lclose", {0x104}), 0u);
    EXPECT_EQ(call("CloseHandle", {0x104}), 1u);  // also for a handle that is no file
    EXPECT_EQ(call("GetFileType", {0x104}), 2u);
    EXPECT_EQ(call("GetFileType", {0x108}), 1u);
    EXPECT_EQ(create("missing", 0, OPEN_EXISTING), INVALID_GUEST_HANDLE);
    EXPECT_EQ(create("a", 0, OPEN_EXISTING), 0x10Cu) << "a failed open takes no handle";
}

TEST_F(FileHandles, OpenFileReadsOrAsksWhetherTheFileIsThere) {
    root.write("game/A", "abc");
    const std::size_t open = g.c.host->open_files.size();
    EXPECT_EQ(call("OpenFile", {text("A"), buffer(136), 0x4000}), 1u);
    EXPECT_EQ(g.c.host->open_files.size(), open);
    last_error() = 0;
    EXPECT_EQ(call("OpenFile", {text("B"), buffer(136), 0x4000}), INVALID_GUEST_HANDLE);
    EXPECT_EQ(last_error(), 2u);
    uint32_t h = call("OpenFile", {text("A"), buffer(136), 0x1002});  // OF_READWRITE: read all the same
    EXPECT_EQ(read(h, 10), "abc");
    EXPECT_EQ(write(h, "x").first, 0u);
}

TEST_F(FileHandles, SeeksFromEachOrigin) {
    root.write("game/H", std::string(100, 'h'));
    const uint32_t h = create("H", 0, OPEN_EXISTING);
    struct Case {
        int32_t distance;
        uint32_t method, result, position;
    } cases[] = {
        {10, 0, 10, 10},   {5, 1, 15, 15},       {-10, 2, 90, 90},      {-1, 0, 0xFFFFFFFF, 90},
        {-91, 1, 0xFFFFFFFF, 90}, {50, 2, 150, 150}, {-100, 7, 0, 0}, {-1, 1, 0xFFFFFFFF, 0},
        {0x7FFFFFFF, 0, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& k : cases) {
        last_error() = 77;
        EXPECT_EQ(seek(h, k.distance, k.method), k.result) << k.distance << " from " << k.method;
        EXPECT_EQ(seek(h, 0, 1), k.position) << "a refused seek keeps the position";
        EXPECT_EQ(last_error(), 77u);
    }
    EXPECT_EQ(call("_llseek", {h, static_cast<uint32_t>(-4), 2}), 96u);
    EXPECT_EQ(read(h, 10), "hhhh");
    EXPECT_EQ(read(h, 10), "") << "at the end";
    EXPECT_EQ(seek(0x999, 0, 0), 0xFFFFFFFFu);
}

TEST_F(FileHandles, SizesOfOpenAndClosedHandles) {
    root.write("game/S", "12345");
    const uint32_t h = create("S", 0, OPEN_EXISTING), high = buffer(4);
    store_u32(g.c, high, 0x55);
    EXPECT_EQ(call("GetFileSize", {h, high}), 5u);
    EXPECT_EQ(u32_at(high), 0u);
    store_u32(g.c, high, 0x55);
    EXPECT_EQ(call("GetFileSize", {0x777, high}), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(high), 0u);

    const uint32_t info = buffer(52);
    guest_memset(g.c, info, 52, 0xCC);
    EXPECT_EQ(call("GetFileInformationByHandle", {h, info}), 1u);
    EXPECT_EQ(u32_at(info), 32u);
    EXPECT_EQ(u32_at(info + 32), 0u);
    EXPECT_EQ(u32_at(info + 36), 5u);
    EXPECT_EQ(bytes_at(info + 4, 28), std::string(28, '\0'));
    EXPECT_EQ(bytes_at(info + 40, 12), std::string(12, '\0'));
    EXPECT_EQ(call("GetFileInformationByHandle", {0x777, info}), 1u);
    EXPECT_EQ(u32_at(info + 36), 0u);
}

TEST_F(FileHandles, EndOfFileTruncatesAndExtendsButNotThroughAReadOnlyHandle) {
    root.write("game/E", "0123456789");
    const uint32_t h = create("E", GENERIC_WRITE, OPEN_EXISTING);
    seek(h, 4, 0);
    EXPECT_EQ(call("SetEndOfFile", {h}), 1u);
    EXPECT_EQ(read_file(game / "E"), "0123");
    seek(h, 6, 0);
    EXPECT_EQ(call("SetEndOfFile", {h}), 1u);
    EXPECT_EQ(read_file(game / "E"), std::string("0123\0\0", 6));

    const uint32_t reading = create("E", 0, OPEN_EXISTING);
    seek(reading, 2, 0);
    last_error() = 0;
    EXPECT_EQ(call("SetEndOfFile", {reading}), 0u) << "a lost change must not look saved";
    EXPECT_EQ(last_error(), 5u) << "ERROR_ACCESS_DENIED, as on Windows";
    EXPECT_EQ(read_file(game / "E").size(), 6u);
    EXPECT_EQ(call("SetEndOfFile", {0x777}), 1u);
}

// A file on a full disk: the write that doesn't fit gives 0 with what fit
// and ERROR_DISK_FULL, as Windows does; the file keeps what fit.
TEST_F(FileHandles, AWriteToAFullDiskSaysSo) {
    test_system::SmallFilesystem disk(game / "DISK", 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const uint32_t h = create("C:\\GAME\\DISK\\SAVE.DAT", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_GUEST_HANDLE);
    const std::size_t size = 1 << 20;
    const uint32_t data = 0x30000000;
    guest_memset(g.c, data, size, 's');
    const uint32_t written = buffer(4);
    last_error() = 0;
    EXPECT_EQ(call("WriteFile", {h, data, uint32_t(size), written, 0}), 0u);
    EXPECT_EQ(last_error(), 112u);
    EXPECT_LT(u32_at(written), size);
    EXPECT_EQ(std::filesystem::file_size(game / "DISK" / "SAVE.DAT"), u32_at(written)) << "what fit is said";
    last_error() = 0;
    auto [ok, count] = write(h, "more");
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(last_error(), 112u);
    call("CloseHandle", {h});
}

TEST_F(FileHandles, WritesGoToTheFileInPieces) {
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 65536);
    const uint32_t h = create("BIG", GENERIC_WRITE, CREATE_ALWAYS);
    const uint32_t data = 0x30000000;
    std::memcpy(guest_ptr(g.c, data), big.data(), big.size());
    const uint32_t written = buffer(4);
    EXPECT_EQ(call("WriteFile", {h, data, static_cast<uint32_t>(big.size()), written, 0}), 1u);
    EXPECT_EQ(u32_at(written), big.size());
    EXPECT_EQ(read_file(game / "BIG"), big);
}

TEST_F(FileHandles, AWriteStopsAtTheTopOfGuestMemory) {
    const uint32_t h = create("TOP", GENERIC_WRITE, CREATE_ALWAYS);
    guest_memset(g.c, 0xFFFFFFF0u, 16, 'T');
    const uint32_t written = buffer(4);
    EXPECT_EQ(call("WriteFile", {h, 0xFFFFFFF0u, 0x1000, written, 0}), 1u);
    EXPECT_EQ(u32_at(written), 16u);
    EXPECT_EQ(read_file(game / "TOP"), std::string(16, 'T'));
}

TEST_F(FileHandles, OtherHandlesPrintOnStandardOutput) {
    EXPECT_EQ(call("GetStdHandle", {kStdOutput}), kStdOutput);
    CaptureStdout();
    auto [ok, count] = write(kStdOutput, "line\n");
    // "é" in UTF-8, split by the 64 KiB pieces of a long write; then a byte
    // that is no UTF-8.
    std::string long_text(65535, 'x');
    long_text += "\xC3\xA9";
    long_text += "\xE9";
    auto [long_ok, long_count] = write(0, long_text);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(long_ok, 1u);
    EXPECT_EQ(long_count, long_text.size());
    EXPECT_EQ(out, "line\n" + std::string(65535, 'x') + "\xC3\xA9" + "\xEF\xBF\xBD");
}

TEST_F(FileHandles, MemoryFilesThroughTheFileCalls) {
    const uint32_t h = open_memory_file(g.c, "INIT.CFG", {'a', 'b', 'c', 'd'});
    EXPECT_EQ(call("GetFileType", {h}), 1u);
    EXPECT_EQ(call("GetFileSize", {h, 0}), 4u);
    EXPECT_EQ(read(h, 2), "ab");
    EXPECT_EQ(call("_lread", {h, buffer(8), 8}), 2u);
    EXPECT_EQ(seek(h, 6, 0), 6u);
    EXPECT_EQ(write(h, "Z"), std::make_pair(1u, 1u));
    EXPECT_EQ(call("GetFileSize", {h, 0}), 7u);
    seek(h, 0, 0);
    EXPECT_EQ(read(h, 10), std::string("abcd\0\0Z", 7));
    seek(h, 1, 0);
    EXPECT_EQ(call("SetEndOfFile", {h}), 1u);
    EXPECT_EQ(*g.c.host->open_files.at(h).file->memory_bytes(), std::vector<uint8_t>{'a'});
    EXPECT_EQ(call("CloseHandle", {h}), 1u);
    EXPECT_FALSE(g.c.host->open_files.contains(h));
}

}  // namespace
