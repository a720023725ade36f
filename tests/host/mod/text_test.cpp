#include "host/mod/text.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(Text, WordsSplitAtUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        Words words;
    } cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"SK.EXE forbidhires", {"SK.EXE", "forbidhires"}},
        {"  a\tb\n\nc  ", {"a", "b", "c"}},
        {"a\xc2\xa0" "b\xe3\x80\x80" "c", {"a", "b", "c"}},  // no-break space, ideographic space
        {"\xc3\xa9t\xc3\xa9 x", {"\xc3\xa9t\xc3\xa9", "x"}},
        {"a\xff b", {"a\xff", "b"}},  // not UTF-8: an ordinary byte
    };
    for (const Case& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
    EXPECT_TRUE(is_blank("\xe2\x80\x83 "));
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_EQ(join_words(Words{"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join_words(Words{}), "");
}

TEST(Text, NumbersAndCase) {
    struct Case {
        std::string_view text;
        std::optional<uint32_t> decimal, hex;
    } cases[] = {
        {"0", 0, 0},
        {"+12", 12, 0x12},
        {"4294967295", 4294967295u, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt},
        {"ffffffff", std::nullopt, 0xFFFFFFFFu},
        {"1ffffffff", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"00000000000000000001", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_decimal_u32(c.text), c.decimal) << c.text;
        EXPECT_EQ(parse_hex_u32(c.text), c.hex) << c.text;
    }
    EXPECT_TRUE(ascii_iequals("Sk_3Dfx.Exe", "SK_3DFX.EXE"));
    EXPECT_FALSE(ascii_iequals("\xc3\xa9", "\xc3\x89"));  // only ASCII letters fold
    EXPECT_EQ(ascii_lower("A\xc3\x89Z"), "a\xc3\x89z");
}

}  // namespace

namespace {

TEST(Text, CutForPrinting) {
    const std::string long_text(300, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"short", "short"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {long_text, std::string(200, 'x') + "... (300 bytes)"},
        // A two-byte character across the cut is left out whole.
        {std::string(199, 'x') + "\u00e9" + long_text, std::string(199, 'x') + "... (501 bytes)"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(cut_for_printing(text), shown) << text.size();
}

}  // namespace
