// The argument conventions shared by every step.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "host/script/steps.h"
#include "sys/process.h"

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Digits in the given base, at most `max`; none for no digits, another
// character or a value past `max`.
std::optional<uint64_t> parse_digits(std::string_view text, unsigned base, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char ch : text) {
        int d = base == 16 ? hex_digit(ch) : is_digit(ch) ? ch - '0' : -1;
        if (d < 0) return std::nullopt;
        // A digit can be past a narrow width's maximum by itself.
        if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / base) return std::nullopt;
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

uint64_t max_of(unsigned bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Whether a decimal number too large or too small for a double is one of
// the large ones: the power of ten of its first non-zero digit.
bool magnitude_above_one(std::string_view significand, std::string_view exponent) {
    const std::size_t point = significand.find('.');
    const std::string_view whole = significand.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : significand.substr(point + 1);
    int64_t power;
    if (std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
        power = static_cast<int64_t>(whole.size() - first) - 1;
    } else {
        std::size_t zeros = fraction.find_first_not_of('0');
        power = -static_cast<int64_t>(zeros == std::string_view::npos ? fraction.size() : zeros) - 1;
    }
    int64_t e = 0;
    for (char ch : exponent)
        if (is_digit(ch)) e = std::min<int64_t>(e * 10 + (ch - '0'), int64_t{1} << 40);
    if (!exponent.empty() && exponent[0] == '-') e = -e;
    return power + e >= 0;
}

}  // namespace

std::optional<uint64_t> parse_decimal(std::string_view text, unsigned bits) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return parse_digits(text, 10, max_of(bits));
}

std::optional<int64_t> parse_signed_decimal(std::string_view text, unsigned bits) {
    if (bits == 0) return std::nullopt;
    bits = std::min(bits, 64u);
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    const uint64_t limit = uint64_t{1} << (bits - 1);  // |minimum|; the maximum is one less
    auto magnitude = parse_digits(text, 10, negative ? limit : limit - 1);
    if (!magnitude) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

std::optional<uint64_t> parse_hex(std::string_view text, unsigned bits) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return parse_digits(text, 16, max_of(bits));
}

std::optional<double> parse_real(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    const double sign = negative ? -1.0 : 1.0;
    if (equal_ignoring_case(text, "inf") || equal_ignoring_case(text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equal_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [ "." digits ] or "." digits, then an optional exponent.
    std::size_t i = 0, digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    const std::size_t significand_end = i;
    std::string_view exponent;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t start = ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
        exponent = text.substr(start, i - start);
    }
    if (i != text.size()) return std::nullopt;

    double v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        v = magnitude_above_one(text.substr(0, significand_end), exponent) ? std::numeric_limits<double>::infinity()
                                                                            : 0.0;
    else if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return sign * v;
}

StepArguments::StepArguments(std::string_view step, std::string_view arguments) : step_(step) {
    for (;;) {
        std::size_t comma = arguments.find(',');
        values_.push_back(arguments.substr(0, comma));
        if (comma == std::string_view::npos) break;
        arguments.remove_prefix(comma + 1);
    }
}

void StepArguments::report(std::size_t i, const std::string& kind, const std::string& fallback) const {
    fmt::print("script step {}: \"{}\" isn't {}, so {} is used\n", printable(step_), printable(value(i)), kind,
               fallback);
}

uint64_t StepArguments::decimal(std::size_t i, unsigned bits, uint64_t fallback) const {
    if (!given(i)) return fallback;
    if (auto v = parse_decimal(value(i), bits)) return *v;
    report(i, fmt::format("a decimal number of {} bits", bits), fmt::format("{}", fallback));
    return fallback;
}

int64_t StepArguments::signed_decimal(std::size_t i, unsigned bits, int64_t fallback) const {
    if (!given(i)) return fallback;
    if (auto v = parse_signed_decimal(value(i), bits)) return *v;
    report(i, fmt::format("a signed decimal number of {} bits", bits), fmt::format("{}", fallback));
    return fallback;
}

uint64_t StepArguments::hex(std::size_t i, unsigned bits, uint64_t fallback) const {
    if (!given(i)) return fallback;
    if (auto v = parse_hex(value(i), bits)) return *v;
    report(i, fmt::format("a hexadecimal number of {} bits (written without 0x)", bits), fmt::format("{:x}", fallback));
    return fallback;
}

double StepArguments::real(std::size_t i, double fallback) const {
    if (!given(i)) return fallback;
    if (auto v = parse_real(value(i))) return *v;
    report(i, "a real number", shortest(fallback));
    return fallback;
}

std::string shortest(double value) { return fmt::format("{}", value); }

namespace {

// The length of the control character (Unicode's Cc: U+0000-U+001F and
// U+007F-U+009F, the latter two bytes in UTF-8) that starts at `at`; 0 for
// another character.
std::size_t control_at(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

std::optional<std::string> output_name_problem(std::string_view name) {
    if (name.empty()) return "a file name can't be empty";
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return "a file name can't hold \"/\", \"\\\" or \"..\"";
    for (std::size_t i = 0; i < name.size(); ++i)
        if (control_at(name, i) != 0) return "a file name can't hold control characters";
    return std::nullopt;
}

bool usable_output_name(std::string_view step_text, std::string_view name) {
    const std::optional<std::string> problem = output_name_problem(name);
    if (!problem) return true;
    fmt::print("{}: refused, because {}; nothing was written\n", printable(step_text), *problem);
    return false;
}

std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        switch (control_at(text, i)) {
        case 1:
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            i += 1;
            break;
        case 2:
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
            i += 2;
            break;
        default: out += text[i++];
        }
    }
    return out;
}

bool usable_file_name(const ScriptStep& step, std::string_view name) { return usable_output_name(step.text, name); }

std::string output_path(const ScriptRunner& runner, std::string_view name, std::string_view extension) {
    return fmt::format("{}/{}.{}", runner.out_dir, name, extension);
}

void finish_check(const CheckOutcome& outcome) {
    fmt::print("{}\n", outcome.line);
    if (!outcome.passed) process_exit(EXIT_SCRIPT_CHECK_FAILED);
}
