// Moving text and byte ranges between host and guest memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct GuestContext;

// The NUL-terminated bytes at the address as UTF-8 (invalid sequences become
// U+FFFD); address 0 gives the empty text.
std::string read_guest_cstr(const GuestContext& c, uint32_t address);
// The NUL-terminated bytes at the address as guest text, one character per
// byte (ISO 8859-1), in UTF-8; address 0 gives the empty text.  What Win32
// and DOS names and strings are.
std::string read_guest_latin1(const GuestContext& c, uint32_t address);
std::string latin1_to_utf8(std::string_view bytes);
// The number of bytes before the first NUL (units before the first 0 unit),
// stopping at the top of guest memory.
uint64_t guest_strlen(const GuestContext& c, uint32_t address);
uint64_t guest_wcslen(const GuestContext& c, uint32_t address);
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
// Valid UTF-8 text in lower case by Unicode's simple case mapping (only
// ASCII when the system has no UTF-8 locale).
std::string utf8_lower(std::string_view text);
std::string utf8_prefix(std::string_view text, std::size_t characters);
