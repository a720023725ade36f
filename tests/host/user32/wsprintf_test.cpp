#include <gtest/gtest.h>

#include "host/user32/functions.h"
#include "win32_fixture.h"

namespace {

struct Row {
    const char* format;
    std::vector<uint32_t> values;  // a value of kString is the address of the row's string
    std::string string;
    std::string expected;
};
constexpr uint32_t kString = 0xDEAD0001u;

const Row kRows[] = {
    {"plain", {}, "", "plain"},
    {"%%|%5%|ab%", {}, "", "%|    %|ab"},
    {"%d %i %u", {0xFFFFFFF9u, 42, 0xFFFFFFFFu}, "", "-7 42 4294967295"},
    {"%x %X", {0xABCDEF, 0xABCDEF}, "", "abcdef ABCDEF"},
    {"%-4d|%04d|%4c", {42, 42, 0x141}, "", "42  |0042|   A"},
    {"%hd %ld %#x", {0x1FFFF, 5, 255}, "", "131071 5 ff"},
    {"%.3s!", {kString}, "abcdef", "abcdef!"},
    {"%05d", {static_cast<uint32_t>(-5)}, "", "000-5"},
    {"%-5s|%5s", {kString, kString}, "ab", "ab   |   ab"},
    // An unknown conversion leaves its fill and reads no value.
    {"%3q%d", {7}, "", "   7"},
    {"%+d % d", {5, 5}, "", "5 5"},
    // Bytes from 0x80 up pass through one per character.
    {"\xE9%s%c", {kString, 0xE8}, "\xE7", "\xE9\xE7\xE8"},
};

class Wsprintf : public ::testing::Test, public Win32Fixture {
protected:
    static constexpr uint32_t kBuffer = 0x20000, kList = 0x30000;

    // The row through wsprintfA and through wvsprintfA; both must give the
    // same text and count.
    std::string format_both(const Row& row) {
        uint32_t string = text(row.string);
        std::vector<uint32_t> values;
        for (uint32_t v : row.values) values.push_back(v == kString ? string : v);
        uint32_t format = text(row.format);

        for (std::size_t i = 0; i < values.size(); ++i) store_u32(c, kList + 4 * static_cast<uint32_t>(i), values[i]);
        guest_memset(c, kBuffer, 2048, 0x55);
        uint32_t n_list = call("wvsprintfA", {kBuffer, format, kList});
        std::string from_list = bytes_at(kBuffer);

        // wsprintfA: the values follow the two arguments; cdecl, so only
        // the return address comes off the stack.
        std::vector<uint32_t> args{kBuffer, format};
        args.insert(args.end(), values.begin(), values.end());
        guest_memset(c, kBuffer, 2048, 0x55);
        uint32_t n_stack = call_cdecl(args);
        std::string from_stack = bytes_at(kBuffer);

        EXPECT_EQ(from_list, from_stack) << row.format;
        EXPECT_EQ(n_list, n_stack) << row.format;
        EXPECT_EQ(n_stack, from_stack.size()) << row.format;
        return from_stack;
    }

    uint32_t call_cdecl(const std::vector<uint32_t>& args) {
        const uint32_t esp = c.esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it) guest_push(c, *it);
        guest_push(c, kReturn);
        resolve_user32("wsprintfA")(c);
        EXPECT_EQ(c.next_eip, kReturn);
        EXPECT_EQ(c.esp, esp - 4 * static_cast<uint32_t>(args.size()));
        c.esp = esp;
        return c.eax;
    }
};

TEST_F(Wsprintf, TableThroughBothFunctions) {
    for (const Row& row : kRows) EXPECT_EQ(format_both(row), row.expected) << row.format;
}

// Windows' buffer is 1,024 bytes: at most 1,023 characters and the NUL; a
// text that reaches 1,023 characters counts 1,024.
TEST_F(Wsprintf, OutputStopsAtTheBufferLimit) {
    struct Case {
        std::size_t length;
        uint32_t count;
    };
    for (Case k : {Case{1022, 1022}, Case{1023, 1024}, Case{1024, 1024}, Case{3000, 1024}}) {
        guest_memset(c, kBuffer, 4096, 0x55);
        store_u32(c, kList, text(std::string(k.length, 'a')));
        uint32_t n = call("wvsprintfA", {kBuffer, text("%s"), kList});
        EXPECT_EQ(n, k.count) << k.length;
        EXPECT_EQ(bytes_at(kBuffer).size(), std::min<std::size_t>(k.length, 1023)) << k.length;
        EXPECT_EQ(load_u8(c, kBuffer + 1024), 0x55) << k.length;
    }
}

TEST_F(Wsprintf, AHugeWidthWritesNoMoreThanTheLimit) {
    guest_memset(c, kBuffer, 4096, 0x55);
    store_u32(c, kList, 5);
    EXPECT_EQ(call("wvsprintfA", {kBuffer, text("%2000000000d|%99999999999999999999d"), kList}), 1024u);
    EXPECT_EQ(bytes_at(kBuffer), std::string(1022, ' ') + "5");
    EXPECT_EQ(load_u8(c, kBuffer + 1024), 0x55);
}

// Near the limit a fill before the text gives way to the text, which is cut
// only when it alone doesn't fit, as Windows does.
TEST_F(Wsprintf, TheFillGivesWayToTheTextAtTheLimit) {
    struct Case {
        const char* format;
        uint32_t value;
        std::string tail;
    };
    const Case cases[] = {{"%10d", 5, "  5"}, {"%-10d", 5, "5  "}, {"%010d", 5, "005"},
                          {"%10d", static_cast<uint32_t>(-12345), "-12"}, {"%5c", 'q', "  q"}};
    for (const Case& k : cases) {
        store_u32(c, kList, text(std::string(1020, 'a')));
        store_u32(c, kList + 4, k.value);
        EXPECT_EQ(call("wvsprintfA", {kBuffer, text(std::string("%s") + k.format), kList}), 1024u) << k.format;
        EXPECT_EQ(bytes_at(kBuffer), std::string(1020, 'a') + k.tail) << k.format;
    }
}

}  // namespace
