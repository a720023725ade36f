// Text helpers shared by start-up and the services: ASCII letter case, the
// way DOS and Windows names compare (only A-Z and a-z differ by case; every
// other byte compares as itself), and words split at Unicode white space.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }
inline char ascii_upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = ascii_lower(ch);
    return out;
}
inline std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = ascii_upper(ch);
    return out;
}

inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

inline bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// The runs of characters between Unicode white space in UTF-8 text (bytes
// that aren't valid UTF-8 count as ordinary characters).
std::vector<std::string> split_words(std::string_view text);
// The text without the Unicode white space at its start and end.
std::string_view trim_white_space(std::string_view text);
// Nothing but white space (or nothing at all).
inline bool is_blank(std::string_view text) { return split_words(text).empty(); }

// The words joined with the separator between them.
std::string join_words(std::span<const std::string> words, std::string_view separator = " ");

// Text for a printed line: the text itself when it has at most `most`
// bytes, else its first bytes (never a part of a UTF-8 sequence) and
// "... (N bytes)", so a guest's runaway string can't flood the output.
std::string cut_for_printing(std::string_view text, std::size_t most = 200);

// An unsigned 32-bit number in decimal or hexadecimal digits: an optional
// "+", then digits only, no "0x"; none when it doesn't fit.
std::optional<uint32_t> parse_decimal_u32(std::string_view text);
std::optional<uint32_t> parse_hex_u32(std::string_view text);
