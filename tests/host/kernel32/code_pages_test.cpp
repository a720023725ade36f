#include "host/kernel32/kernel32_functions.h"

#include "kernel32_fixture.h"

namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;  // a count of -1

class CodePages : public Kernel32 {
protected:
    std::u16string units_at(uint32_t at, std::size_t n) const {
        std::u16string out;
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char16_t>(load_u16(g.c, at + 2 * static_cast<uint32_t>(i)));
        return out;
    }
    uint32_t filled(uint32_t size) {
        uint32_t at = buffer(size);
        guest_memset(g.c, at, size, 0xCC);
        return at;
    }
};

// The type word of every byte from the table of bits, column by column.
TEST(CharacterType, EveryByteFromTheTableOfBits) {
    auto in = [](int ch, std::initializer_list<std::pair<int, int>> ranges) {
        for (auto [lo, hi] : ranges)
            if (ch >= lo && ch <= hi) return true;
        return false;
    };
    for (int ch = 0; ch < 256; ++ch) {
        uint16_t expected = 0x0200;
        if (in(ch, {{'A', 'Z'}})) expected |= 0x0001;
        if (in(ch, {{'a', 'z'}})) expected |= 0x0002;
        if (in(ch, {{'0', '9'}})) expected |= 0x0004;
        if (in(ch, {{9, 13}, {32, 32}})) expected |= 0x0008;
        if (in(ch, {{33, 47}, {58, 64}, {91, 96}, {123, 126}})) expected |= 0x0010;
        if (in(ch, {{0, 31}, {127, 127}})) expected |= 0x0020;
        if (ch == 32) expected |= 0x0040;
        if (in(ch, {{'0', '9'}, {'A', 'F'}, {'a', 'f'}})) expected |= 0x0080;
        if (in(ch, {{'A', 'Z'}, {'a', 'z'}})) expected |= 0x0100;
        EXPECT_EQ(kernel32::character_type(uint8_t(ch)), expected) << ch;
    }
    EXPECT_EQ(kernel32::character_type('\t'), 0x0228);
    EXPECT_EQ(kernel32::character_type('F'), 0x0381);
    EXPECT_EQ(kernel32::character_type(0xE9), 0x0200);
}

TEST_F(CodePages, StringTypesByCount) {
    struct Case {
        uint32_t count;
        std::size_t words;
    } cases[] = {{kAll, 4}, {0, 0}, {2, 2}, {5, 5}};  // -1: the string and its NUL
    for (const Case& k : cases) {
        const uint32_t out = filled(16), units = filled(16);
        EXPECT_EQ(call("GetStringTypeA", {0x409, 1, text("aF\t"), k.count, out}), 1u);
        EXPECT_EQ(call("GetStringTypeW", {1, wide(u"aF\t"), k.count, units}), 1u);
        const std::u16string all = {0x0382, 0x0381, 0x0228, 0x0220, 0x0220};
        EXPECT_EQ(units_at(out, k.words), all.substr(0, k.words)) << k.count;
        EXPECT_EQ(load_u16(g.c, out + 2 * uint32_t(k.words)), 0xCCCC) << k.count;
        EXPECT_EQ(units_at(units, k.words), all.substr(0, k.words)) << k.count;
    }
    const uint32_t out = filled(4);
    call("GetStringTypeW", {1, wide(u"\u0141"), 1, out});
    EXPECT_EQ(load_u16(g.c, out), 0x0381) << "by the low byte, 0x41";
}

TEST_F(CodePages, ConversionsByCount) {
    const uint32_t bytes = text("ab\xE9"), units = wide(u"ab\u00E9\u20AC");
    struct Case {
        uint32_t source_count, destination_count, result;
        std::size_t written;
    } cases[] = {
        {kAll, 0, 4, 0}, {kAll, 2, 4, 2}, {kAll, 10, 4, 4}, {0, 10, 0, 0}, {2, 10, 2, 2}, {3, 1, 3, 1},
    };
    for (const Case& k : cases) {
        const uint32_t out = filled(32);
        EXPECT_EQ(call("MultiByteToWideChar", {28591, 0, bytes, k.source_count, out, k.destination_count}), k.result);
        EXPECT_EQ(units_at(out, k.written + 1), std::u16string(u"ab\u00E9\0", k.written) + u'\xCCCC');
    }
    for (const Case& k : cases) {
        const uint32_t out = filled(32);
        const uint32_t result = k.source_count == kAll ? k.result + 1 : k.result;  // four units and the 0
        const std::size_t written = k.source_count == kAll && k.written == 4 ? 5 : k.written;
        EXPECT_EQ(call("WideCharToMultiByte", {28591, 0, units, k.source_count, out, k.destination_count, 0, 0}),
                  result);
        EXPECT_EQ(bytes_at(out, written + 1), std::string("ab\xE9\xAC\0", written) + '\xCC');
    }
}

TEST_F(CodePages, WritesStopAtTheTopOfGuestMemory) {
    const uint32_t source = text(std::string(100, 'q'));
    guest_memset(g.c, 0xFFFFFFF0u, 16, 0xCC);
    EXPECT_EQ(call("MultiByteToWideChar", {0, 0, source, 100, 0xFFFFFFFAu, 100}), 100u);
    EXPECT_EQ(units_at(0xFFFFFFFAu, 3), u"qqq");
    EXPECT_EQ(load_u8(g.c, 0xFFFFFFF9u), 0xCC);
    EXPECT_EQ(call("LCMapStringA", {0, 0x200, source, 100, 0xFFFFFFFEu, 100}), 100u);
    EXPECT_EQ(bytes_at(0xFFFFFFFEu, 2), "QQ");
    EXPECT_EQ(call("GetStringTypeA", {0, 1, source, 100, 0xFFFFFFFCu}), 1u);
    EXPECT_EQ(units_at(0xFFFFFFFCu, 2), std::u16string(2, char16_t(0x0302)));
    // A source string that runs into the top ends there.
    guest_memset(g.c, 0xFFFFFFF0u, 16, 'z');
    EXPECT_EQ(call("lstrlenA", {0xFFFFFFF0u}), 16u);
    EXPECT_EQ(call("CompareStringA", {0, 0, 0xFFFFFFF0u, 0xFFFFFFFF, 0xFFFFFFF8u, 0xFFFFFFFF}), 3u);
}

TEST_F(CodePages, CaseMappingByCount) {
    struct Case {
        uint32_t flags, source_count, destination_count, result;
        std::string_view written;
    } cases[] = {
        {0x200, kAll, 32, 7, std::string_view("ABC\xE9YZ\0", 7)},
        {0x100, kAll, 32, 7, std::string_view("abc\xE9yz\0", 7)},
        {0x300, 3, 32, 3, "ABC"},
        {0, 6, 32, 6, "aBc\xE9Yz"},
        {0x200, kAll, 0, 7, ""},
        {0x200, kAll, 2, 7, "AB"},
        {0x200, 0, 32, 0, ""},
    };
    for (const Case& k : cases) {
        const uint32_t out = filled(32), wide_out = filled(64);
        EXPECT_EQ(call("LCMapStringA", {0x409, k.flags, text("aBc\xE9Yz"), k.source_count, out, k.destination_count}),
                  k.result);
        EXPECT_EQ(bytes_at(out, k.written.size() + 1), std::string(k.written) + '\xCC');
        EXPECT_EQ(call("LCMapStringW", {0x409, k.flags, wide(u"aBc\u00E9Yz"), k.source_count, wide_out,
                                        k.destination_count}),
                  k.result);
        std::u16string expected;
        for (char ch : k.written) expected += static_cast<char16_t>(static_cast<unsigned char>(ch));
        EXPECT_EQ(units_at(wide_out, expected.size() + 1), expected + u'\xCCCC');
    }
    const uint32_t out = filled(8);
    call("LCMapStringW", {0x409, 0x100, wide(u"\u0141C"), 2, out, 2});
    EXPECT_EQ(units_at(out, 2), u"\u0141c");
}

TEST_F(CodePages, Comparisons) {
    struct Case {
        std::string_view a, b;
        uint32_t flags, count_a, count_b, result;
    } cases[] = {
        {"abc", "ABC", 1, kAll, kAll, 2}, {"ab", "abc", 1, kAll, kAll, 1}, {"a", "B", 0, kAll, kAll, 3},
        {"abc", "abd", 0, kAll, kAll, 1}, {"abd", "abc", 0, 2, 2, 2},      {"ab", "ab", 0, 0, 0, 2},
        {"ab", "a", 0, 0, kAll, 1},       {"\xC9t\xE9", "\xE9T\xC9", 1, kAll, kAll, 2},
        {"\xD7", "\xF7", 1, kAll, kAll, 1},  // the multiplication sign has no small letter
    };
    for (const Case& k : cases) {
        const uint32_t a = text(k.a), b = text(k.b);
        EXPECT_EQ(call("CompareStringA", {0x409, k.flags, a, k.count_a, b, k.count_b}), k.result) << k.a << " " << k.b;
    }
    // NULs inside a count take part.
    const uint32_t a = text(std::string_view("a\0b", 3)), b = text(std::string_view("a\0c", 3));
    EXPECT_EQ(call("CompareStringA", {0x409, 0, a, 3, b, 3}), 1u);
    EXPECT_EQ(call("CompareStringA", {0x409, 0, a, kAll, b, kAll}), 2u);
}

TEST_F(CodePages, LocaleAndCodePage) {
    EXPECT_EQ(call("GetACP", {}), 1252u);
    EXPECT_EQ(call("GetOEMCP", {}), 437u);
    EXPECT_EQ(call("GetUserDefaultLCID", {}), 0x409u);
    EXPECT_EQ(call("GetSystemDefaultLangID", {}), 0x409u);
    EXPECT_EQ(call("IsValidCodePage", {28591}), 1u);
    EXPECT_EQ(call("IsValidLocale", {0x409, 0}), 1u);
    const uint32_t out = filled(32);
    last_error() = 0;
    EXPECT_EQ(call("GetLocaleInfoA", {0x409, 1, out, 32}), 0u);
    EXPECT_EQ(last_error(), 1u);
    EXPECT_EQ(load_u8(g.c, out), 0xCC);
    const uint32_t info = filled(24);
    EXPECT_EQ(call("GetCPInfo", {1252, info}), 1u);
    EXPECT_EQ(bytes_at(info, 20), std::string("\1\0\0\0?\0", 6) + std::string(12, '\0') + "\xCC\xCC");
}

TEST_F(CodePages, LstrCalls) {
    EXPECT_EQ(call("lstrlenA", {text("\xE9")}), 1u);
    EXPECT_EQ(call("lstrlenA", {0}), 0u);
    const uint32_t s = buffer(16);
    EXPECT_EQ(call("lstrcpyA", {s, text("\xE9")}), s);
    EXPECT_EQ(call("lstrcatA", {s, text("\xE9")}), s);
    EXPECT_EQ(bytes_at(s, 3), std::string("\xE9\xE9\0", 3));
    EXPECT_EQ(call("lstrcatA", {s, s}), s) << "a string onto itself ends";
    EXPECT_EQ(cstr_at(s), "\xE9\xE9\xE9\xE9");
    EXPECT_EQ(call("lstrcpyA", {s + 1, s}), s + 1) << "overlapping, the source as it was";
    EXPECT_EQ(cstr_at(s), "\xE9\xE9\xE9\xE9\xE9");
    // At the top of guest memory the copy stops, with its NUL.
    guest_memset(g.c, 0xFFFFFFF0u, 16, 'x');
    EXPECT_EQ(call("lstrcpyA", {0xFFFFFFFCu, text("abcdefgh")}), 0xFFFFFFFCu);
    EXPECT_EQ(bytes_at(0xFFFFFFFCu, 4), std::string("abc\0", 4));
}

}  // namespace
