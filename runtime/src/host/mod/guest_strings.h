// Moving text and byte ranges between host and guest memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct GuestContext;

// The NUL-terminated bytes at the address as UTF-8 (invalid sequences become
// U+FFFD); address 0 gives the empty text.
std::string read_guest_cstr(const GuestContext& c, uint32_t address);
// The bytes up to the first NUL (at most `limit` of them), as they are.
std::string read_guest_bytes(const GuestContext& c, uint32_t address, uint64_t limit = UINT64_MAX);
// The bytes up to the first NUL as ISO 8859-1: one character per byte, so
// every byte comes back unchanged through write_guest_str.
std::string read_guest_latin1(const GuestContext& c, uint32_t address);
// The 16-bit units up to the first 0 unit; surrogates become "?".
std::string read_guest_wstr(const GuestContext& c, uint32_t address);
// One byte per character (the low 8 bits of its code point), then a NUL.
void write_guest_str(GuestContext& c, uint32_t address, std::string_view text);
// One 16-bit unit per character (the low 16 bits of its code point), then 0.
void write_guest_wstr(GuestContext& c, uint32_t address, std::string_view text);
void guest_memset(GuestContext& c, uint32_t address, uint32_t length, uint8_t value);
// Reads and writes back one byte of every 4 KiB page of the range.
void touch_guest_pages(GuestContext& c, uint32_t address, uint32_t length);

// UTF-8 helpers shared by the text functions.
std::string utf8_from_bytes(std::string_view bytes);   // invalid sequences become U+FFFD
std::u32string utf8_decode(std::string_view text);     // text is valid UTF-8
void utf8_append(std::string& out, char32_t code_point);
std::string utf8_prefix(std::string_view text, std::size_t characters);
