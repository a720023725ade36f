// Text between host and guest memory, and the range helpers at the top of
// the window.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cpu/guest_fixture.h"
#include "host/mod/guest_strings.h"
#include "support/test_system.h"

namespace {

using GuestText = GuestMemoryTest;

void put(GuestContext& c, uint32_t a, std::string_view bytes) {
    for (char ch : bytes) store_u8(c, a++, static_cast<uint8_t>(ch));
}

TEST(GuestTextWithoutMemory, AddressZeroReadsEmptyWithoutTouchingMemory) {
    GuestContext c;  // no guest memory at all: a touch would fault
    EXPECT_EQ(read_guest_cstr(c, 0), "");
    EXPECT_EQ(read_guest_wstr(c, 0), "");
}

TEST_F(GuestText, ReadsNulTerminatedBytesAsUtf8) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                     // valid UTF-8 stays
        {"caf\xE9", "caf\xEF\xBF\xBD"},                     // Latin-1 byte: U+FFFD
        {"\xE2\x82", "\xEF\xBF\xBD"},                       // a cut sequence: one U+FFFD
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},         // four bytes
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate is invalid
        {"", ""},
    };
    for (const Case& k : cases) {
        put(c, 0x7000, k.bytes);
        store_u8(c, 0x7000 + uint32_t(k.bytes.size()), 0);
        EXPECT_EQ(read_guest_cstr(c, 0x7000), k.text) << k.bytes;
    }
    // Addresses wrap: a string from the last two bytes continues at 0.
    put(c, 0xFFFFFFFEu, "ab");
    put(c, 0, std::string("c\0", 2));
    EXPECT_EQ(read_guest_cstr(c, 0xFFFFFFFEu), "abc");
}

TEST_F(GuestText, ReadsUtf16UnitsOneByOne) {
    const uint16_t units[] = {'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z', 0};
    std::memcpy(c.mem + 0x7100, units, sizeof units);
    EXPECT_EQ(read_guest_wstr(c, 0x7100), "A\xC3\xA9\xE2\x82\xAC??z");
}

TEST_F(GuestText, WritesLowBitsOfEachCharacter) {
    std::memset(c.mem + 0x7200, 0xCC, 16);
    write_guest_str(c, 0x7200, "\xC3\xA9t\xE2\x82\xAC");  // é, t, €
    const uint8_t narrow[] = {0xE9, 't', 0xAC, 0, 0xCC};
    EXPECT_EQ(std::memcmp(c.mem + 0x7200, narrow, sizeof narrow), 0);

    std::memset(c.mem + 0x7300, 0xCC, 16);
    write_guest_wstr(c, 0x7300, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // é, €, U+1F600
    const uint16_t wide[] = {0xE9, 0x20AC, 0xF600, 0, 0xCCCC};
    EXPECT_EQ(std::memcmp(c.mem + 0x7300, wide, sizeof wide), 0);
}

TEST_F(GuestText, MemsetWrapsAtTheTop) {
    guest_memset(c, 0xFFFFFFF0u, 0x20, 0xAB);
    for (uint32_t a = 0xFFFFFFF0u; a != 0x10; ++a) ASSERT_EQ(c.mem[a], 0xAB) << a;
    EXPECT_EQ(c.mem[0x10], 0);
    EXPECT_EQ(c.mem[0x100000000ull], 0xAB) << "the mirror above the top is guest address 0";
    EXPECT_EQ(c.mem[0x100000010ull], 0) << "nothing past the range";
    guest_memset(c, 0x100, 0, 0xAB);
    EXPECT_EQ(c.mem[0x100], 0);
    guest_memset(c, 0x100, 3, 0x5C);
    EXPECT_EQ(c.mem[0x102], 0x5C);
    EXPECT_EQ(c.mem[0x103], 0);
}

// Whether the host page holding a guest address is in memory.
bool resident(const GuestContext& c, uint64_t a) {
    return test_system::page_backed(c.mem + a);
}

TEST_F(GuestText, TouchCommitsEveryPageOfTheRangeAndKeepsItsBytes) {
    struct Case {
        uint32_t address, length;
    };
    const Case cases[] = {{0x3000123, 0x5000}, {0x4000FFF, 2}, {0xFFFFD010u, 0x3000}, {0xFFFFFFFFu, 0xFFFF}};
    for (const Case& k : cases) {
        c.mem = clear_guest_memory();
        store_u8(c, k.address, 0x42);
        touch_guest_pages(c, k.address, k.length);
        EXPECT_EQ(load_u8(c, k.address), 0x42);
        // Wine lets a view of a reserved section be read and written without
        // a commit: a touch shows nowhere there.
        if (test_system::under_wine()) continue;
        const uint64_t end = std::min<uint64_t>(uint64_t(k.address) + k.length, 0xFFFFFFFF);
        for (uint64_t page = k.address & ~0xFFFull; page < end; page += 0x1000)
            EXPECT_TRUE(resident(c, std::max<uint64_t>(page, k.address))) << std::hex << page;
    }
    if (test_system::under_wine()) GTEST_SKIP() << "Wine shows no first touch of the guest's memory";
    c.mem = clear_guest_memory();
    touch_guest_pages(c, 0x5000000, 0);
    EXPECT_FALSE(resident(c, 0x5000000)) << "an empty range touches nothing";
}

}  // namespace
