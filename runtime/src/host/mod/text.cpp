/*
 * Splitting, trimming, joining, shortening and number parsing for byte strings. `split_words` and
 * `trim_white_space` both walk the text with `space_at`, which decodes just enough UTF-8 to
 * recognise white space; other bytes pass through one at a time, so malformed text is kept
 * unchanged.
 */
#include "host/mod/text.h"

#include <cstdint>

#include <fmt/format.h>

namespace {
bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character at s[i], or 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
    // Reads past the end give 0, which is no continuation byte, so a sequence cut off by the end
    // of the text fails the tests below.
    auto b = [&](std::size_t k) { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0u; };
    uint8_t c0 = b(i);
    if (c0 < 0x80) return unicode_space(c0) ? 1 : 0;
    if (c0 >= 0xC2 && c0 <= 0xDF && (b(i + 1) & 0xC0) == 0x80)
        return unicode_space(char32_t(c0 & 0x1F) << 6 | (b(i + 1) & 0x3F)) ? 2 : 0;
    // E2 80 83 decodes to 0x2003, a space of three bytes.
    if (c0 >= 0xE0 && c0 <= 0xEF && (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80)
        return unicode_space(char32_t(c0 & 0x0F) << 12 | char32_t(b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F))
                   ? 3
                   : 0;
    return 0;  // no white space needs four bytes
}
}  // namespace

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = space_at(text, i)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word.
            word.clear();
            i += n;
        } else {
            word += text[i++];
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The result is a view into the argument and must not outlive its bytes.
std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0, end = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = space_at(text, i)) {
            // Moves the start only while nothing but white space has been seen. For two spaces,
            // "ab" and a space, start ends at 2 and end at 4; for all white space, end stays 0 and
            // the result is empty.
            if (end == 0 && start == i) start = i + n;
            i += n;
        } else {
            end = ++i;
        }
    }
    return end > start ? text.substr(start, end - start) : std::string_view();
}

std::string join_words(std::span<const std::string> words, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += separator;
        out += words[i];
    }
    return out;
}

std::string cut_for_printing(std::string_view text, std::size_t most) {
    if (text.size() <= most) return std::string(text);
    // text[keep] exists because the text is longer than `most`. With the bytes 61 C3 A9 and a
    // limit of 2, A9 is a continuation byte, so keep drops to 1 and only the "a" is printed.
    std::size_t keep = most;
    // Back up over continuation bytes to the start of a sequence.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return fmt::format("{}... ({} bytes)", text.substr(0, keep), text.size());
}

namespace {
// A lone "+", a minus sign or a space gives none. Leading zeros are accepted.
std::optional<uint32_t> parse_u32(std::string_view s, unsigned radix) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char ch : s) {
        unsigned d = ch >= '0' && ch <= '9'   ? unsigned(ch - '0')
                     : ch >= 'a' && ch <= 'z' ? unsigned(ch - 'a' + 10)
                     : ch >= 'A' && ch <= 'Z' ? unsigned(ch - 'A' + 10)
                                              : 99;
        // The 99 for other characters is above both radixes, so this one test rejects them along
        // with digits too large for the radix.
        if (d >= radix) return std::nullopt;
        v = v * radix + d;
        // Tested after each digit, so v fits in 32 bits before the next multiplication and the
        // 64-bit value can't overflow, however long the text.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}
}  // namespace

std::optional<uint32_t> parse_decimal_u32(std::string_view text) { return parse_u32(text, 10); }
std::optional<uint32_t> parse_hex_u32(std::string_view text) { return parse_u32(text, 16); }
