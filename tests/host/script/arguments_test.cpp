// The argument conventions: numbers, the splitting of steps and values, and
// the line a malformed value prints.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "script_fixture.h"

namespace {

struct IntegerCase {
    std::string_view text;
    unsigned bits;
    std::optional<uint64_t> decimal, hex;
};

TEST(ScriptArguments, UnsignedNumbers) {
    const IntegerCase cases[] = {
        {"0", 32, 0, 0},
        {"+17", 32, 17, 0x17},
        {"00012", 8, 12, 0x12},
        {"255", 8, 255, std::nullopt},  // hexadecimal 0x255 does not fit 8 bits
        {"256", 8, std::nullopt, std::nullopt},
        {"ff", 8, std::nullopt, 0xFF},
        {"FfEe", 32, std::nullopt, 0xFFEE},
        {"4294967295", 32, 4294967295u, std::nullopt},
        {"4294967296", 32, std::nullopt, std::nullopt},
        {"ffffffff", 32, std::nullopt, 0xFFFFFFFFu},
        {"100000000", 32, 100000000, std::nullopt},
        {"18446744073709551615", 64, ~uint64_t{0}, std::nullopt},
        {"18446744073709551616", 64, std::nullopt, std::nullopt},
        {"ffffffffffffffff", 64, std::nullopt, ~uint64_t{0}},
        {"0x1000", 32, std::nullopt, std::nullopt},  // a prefix makes it invalid
        {"", 32, std::nullopt, std::nullopt},
        {"+", 32, std::nullopt, std::nullopt},
        {"-1", 32, std::nullopt, std::nullopt},
        {"++1", 32, std::nullopt, std::nullopt},
        {"1 ", 32, std::nullopt, std::nullopt},
        {"1.5", 32, std::nullopt, std::nullopt},
        {"１", 32, std::nullopt, std::nullopt},  // a full-width digit is not ASCII
        // Widths under a byte: one digit can be too much by itself.
        {"B", 3, std::nullopt, std::nullopt},
        {"7", 3, 7, 7},
        {"8", 3, std::nullopt, std::nullopt},
        {"F", 4, std::nullopt, 0xF},
        {"10", 4, 10, std::nullopt},
        {"1", 1, 1, 1},
        {"2", 1, std::nullopt, std::nullopt},
        {"0", 0, 0, 0},
        {"1", 0, std::nullopt, std::nullopt},
    };
    for (const auto& [text, bits, decimal, hex] : cases) {
        EXPECT_EQ(parse_decimal(text, bits), decimal) << text << " as decimal of " << bits << " bits";
        EXPECT_EQ(parse_hex(text, bits), hex) << text << " as hexadecimal of " << bits << " bits";
    }
}

TEST(ScriptArguments, SignedDecimalNumbers) {
    const std::pair<std::string_view, std::optional<int64_t>> cases[] = {
        {"-1", -1},
        {"+5", 5},
        {"-2147483648", -2147483648LL},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_signed_decimal(text, 32), expected) << text;
    const std::tuple<std::string_view, unsigned, std::optional<int64_t>> narrow[] = {
        {"3", 3, 3}, {"4", 3, std::nullopt}, {"-4", 3, -4}, {"-5", 3, std::nullopt},
        {"-1", 1, -1}, {"1", 1, std::nullopt}, {"0", 0, std::nullopt},
    };
    for (const auto& [text, bits, expected] : narrow)
        EXPECT_EQ(parse_signed_decimal(text, bits), expected) << text << " in " << bits << " bits";
}

TEST(ScriptArguments, RealNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"0", 0.0},
        {"2.5", 2.5},
        {"+.5", 0.5},
        {"7.", 7.0},
        {"-3", -3.0},
        {"1e3", 1000.0},
        {"1.5E-2", 0.015},
        {"inf", inf},
        {"-inf", -inf},
        {"Infinity", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0.00001e-400", 0.0},
        {"123456e-310", 123456e-310},  // below the normal range, still a number
        {"abc", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
        {"in", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_real(text), expected) << text;
    for (std::string_view nan : {"NaN", "nan", "-nan"}) {
        auto v = parse_real(nan);
        ASSERT_TRUE(v.has_value()) << nan;
        EXPECT_TRUE(std::isnan(*v)) << nan;
    }
}

TEST(ScriptArguments, StepsSplitAtTheirFirstColon) {
    const std::array<std::string_view, 3> cases[] = {
        {"quit", "quit", ""},
        {"shot:title", "shot", "title"},
        {"press:1:2", "press", "1:2"},
        {"wait:", "wait", ""},
        {":x", "", "x"},
    };
    for (const auto& [text, name, arguments] : cases) {
        auto parts = split_step(text);
        EXPECT_EQ(parts.name, name) << text;
        EXPECT_EQ(parts.arguments, arguments) << text;
    }
}

TEST(ScriptArguments, ValuesAreSeparatedByCommas) {
    StepArguments args("click:10", "10");
    EXPECT_EQ(args.value(0), "10");
    EXPECT_FALSE(args.given(1));
    EXPECT_EQ(args.decimal(1, 32, 0), 0u);  // a missing value takes the default quietly

    StepArguments several("x:a,,c,", "a,,c,");
    EXPECT_EQ(several.value(0), "a");
    EXPECT_FALSE(several.given(1));
    EXPECT_EQ(several.value(2), "c");
    EXPECT_FALSE(several.given(3));
    EXPECT_FALSE(several.given(4));
}

struct ReportCase {
    std::string_view step, arguments;
    std::string_view line;  // empty: nothing is printed
};

TEST(ScriptArguments, AMalformedValueIsReportedBeforeItsDefault) {
    const ReportCase cases[] = {
        {"expect:0x1000,5", "0x1000,5",
         "script step expect:0x1000,5: \"0x1000\" isn't a hexadecimal number of 32 bits (written without 0x), "
         "so 0 is used\n"},
        {"wait:abc", "abc", "script step wait:abc: \"abc\" isn't a real number, so 0 is used\n"},
        {"hold:300", "300", "script step hold:300: \"300\" isn't a decimal number of 8 bits, so 0 is used\n"},
        {"wait:1.5", "1.5", ""},
        {"expect:1000", "1000", ""},
    };
    for (const auto& [step, arguments, line] : cases) {
        StepArguments args(step, arguments);
        std::string out = printed_by([&] {
            if (step.starts_with("wait")) EXPECT_GE(args.real(0, 0), 0.0);
            else if (step.starts_with("hold")) EXPECT_EQ(args.decimal(0, 8, 0), 0u);
            else args.hex(0, 32, 0);
        });
        EXPECT_EQ(out, line) << step;
    }
}

TEST(ScriptArguments, DefaultsAreShownInTheValuesOwnNotation) {
    std::string out = printed_by([] {
        StepArguments args("x:zz,q,1..2", "zz,q,1..2");
        EXPECT_EQ(args.hex(0, 32, 0xFFFFFFFF), 0xFFFFFFFFu);
        EXPECT_EQ(args.signed_decimal(1, 32, -4), -4);
        EXPECT_EQ(args.real(2, 12.5), 12.5);
    });
    EXPECT_NE(out.find("so ffffffff is used"), std::string::npos) << out;
    EXPECT_NE(out.find("\"q\" isn't a signed decimal number of 32 bits, so -4 is used"), std::string::npos) << out;
    EXPECT_NE(out.find("\"1..2\" isn't a real number, so 12.5 is used"), std::string::npos) << out;
}

TEST(ScriptArguments, NumbersWithoutPrecisionPrintInTheirShortestForm) {
    const std::pair<double, std::string_view> cases[] = {{20, "20"}, {12.5, "12.5"}, {0.1, "0.1"}, {-3, "-3"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(shortest(v), text);
}

}  // namespace
