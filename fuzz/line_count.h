// The number of LF-ended lines of a text: what a line rewrite must keep.
#pragma once

#include <cstddef>
#include <string_view>

inline std::size_t line_count(std::string_view text) {
    std::size_t n = 0;
    for (char ch : text) n += ch == '\n';
    return n;
}
