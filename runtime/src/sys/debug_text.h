// How SDL3's debug text reads its UTF-8 text: one 8x8 cell per character,
// a byte that begins no character a cell of its own.  Our SDL3 layer draws
// by it, and the runtime measures the texts it draws by it, so that a text
// takes the same cells on either SDL.
#pragma once

#include <cstddef>
#include <string_view>

struct DebugTextStep {
    char32_t code_point = 0;  // U+FFFD for what is no character
    std::size_t length = 1;   // the bytes it takes, at least 1
};

// The character at text[at] (at < text.size()).  A byte that begins no
// well-formed sequence (a continuation byte, a sequence cut short, an
// overlong form, a surrogate) is U+FFFD on its own; a four-byte sequence
// past U+10FFFF is one U+FFFD.
DebugTextStep debug_text_step(std::string_view text, std::size_t at);
// The cells the text takes.
std::size_t debug_text_cells(std::string_view text);
// The text cut to at most that many cells, never inside a character.
std::string_view debug_text_first_cells(std::string_view text, std::size_t cells);
// The text's last cells, at most that many.
std::string_view debug_text_last_cells(std::string_view text, std::size_t cells);
