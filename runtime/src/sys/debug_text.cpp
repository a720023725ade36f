#include "sys/debug_text.h"

#include <vector>

namespace {
constexpr char32_t kNoCharacter = 0xFFFD;

bool continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}
}  // namespace

DebugTextStep debug_text_step(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code_point = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code_point = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF7) length = 4, code_point = lead & 0x07, least = 0x10000;
    else return {kNoCharacter, 1};
    for (std::size_t k = 1; k < length; ++k) {
        if (!continuation(text, at + k)) return {kNoCharacter, 1};
        code_point = code_point << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    if (code_point < least || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {kNoCharacter, 1};
    if (code_point > 0x10FFFF) return {kNoCharacter, length};
    return {code_point, length};
}

std::size_t debug_text_cells(std::string_view text) {
    std::size_t cells = 0;
    for (std::size_t at = 0; at < text.size(); ++cells) at += debug_text_step(text, at).length;
    return cells;
}

std::string_view debug_text_first_cells(std::string_view text, std::size_t cells) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < cells && at < text.size(); ++n) at += debug_text_step(text, at).length;
    return text.substr(0, at);
}

std::string_view debug_text_last_cells(std::string_view text, std::size_t cells) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += debug_text_step(text, at).length) starts.push_back(at);
    if (starts.size() <= cells) return text;
    return text.substr(starts[starts.size() - cells]);
}
