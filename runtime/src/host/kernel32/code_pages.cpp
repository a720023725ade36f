// kernel32's code pages, locale and strings: an English (United States)
// system whose conversions are the identity between bytes and the first 256
// Unicode characters (ISO 8859-1), whose case mapping and classification know
// ASCII alone.  Strings are worked on where they lie in guest memory, and
// every range stops at the top of the 4 GiB.
#include <cstring>

#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"

namespace kernel32 {
namespace {

constexpr uint32_t kNulTerminated = 0xFFFFFFFFu;  // a count of -1
constexpr uint32_t LCMAP_LOWERCASE = 0x100, LCMAP_UPPERCASE = 0x200;
constexpr uint32_t NORM_IGNORECASE = 1;

uint64_t byte_room(uint32_t address) { return GUEST_WINDOW_SIZE - address; }
uint64_t unit_room(uint32_t address) { return (GUEST_WINDOW_SIZE - address) / 2; }

// A source of bytes given by a count: -1 is the string with its NUL.
uint64_t bytes_counted(const GuestContext& c, uint32_t address, uint32_t count) {
    if (count != kNulTerminated) return std::min<uint64_t>(count, byte_room(address));
    const uint64_t length = guest_strlen(c, address);
    return length < byte_room(address) ? length + 1 : length;
}

uint64_t units_counted(const GuestContext& c, uint32_t address, uint32_t count) {
    if (count != kNulTerminated) return std::min<uint64_t>(count, unit_room(address));
    const uint64_t length = guest_wcslen(c, address);
    return length < unit_room(address) ? length + 1 : length;
}

uint32_t unit_at(const GuestContext& c, uint32_t address, uint64_t i) {
    return load_u16(c, static_cast<uint32_t>(address + 2 * i));
}

char32_t ascii_upper_of(char32_t ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; }
char32_t ascii_lower_of(char32_t ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; }

// The LCMapString rule for one character.
char32_t map_case(char32_t ch, uint32_t flags) {
    if (flags & LCMAP_UPPERCASE) return ascii_upper_of(ch);
    if (flags & LCMAP_LOWERCASE) return ascii_lower_of(ch);
    return ch;
}

// Unicode lower case of an ISO 8859-1 character.
uint8_t latin1_lower(uint8_t ch) {
    const bool capital = (ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7);
    return capital ? static_cast<uint8_t>(ch + 32) : ch;
}

}  // namespace

uint16_t character_type(uint8_t ch) {
    constexpr uint16_t UPPER = 0x1, LOWER = 0x2, DIGIT = 0x4, SPACE = 0x8, PUNCT = 0x10, CNTRL = 0x20,
                       BLANK = 0x40, XDIGIT = 0x80, ALPHA = 0x100, DEFINED = 0x200;
    uint16_t type = DEFINED;
    if (ch >= 'A' && ch <= 'Z') type |= UPPER | ALPHA;
    if (ch >= 'a' && ch <= 'z') type |= LOWER | ALPHA;
    if (ch >= '0' && ch <= '9') type |= DIGIT | XDIGIT;
    if ((ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')) type |= XDIGIT;
    if ((ch >= 9 && ch <= 13) || ch == 32) type |= SPACE;
    if ((ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) || (ch >= 123 && ch <= 126))
        type |= PUNCT;
    if (ch <= 31 || ch == 127) type |= CNTRL;
    if (ch == 32) type |= BLANK;
    return type;
}

void GetACP(GuestContext& c) { hle_return(c, 1252); }
void GetOEMCP(GuestContext& c) { hle_return(c, 437); }
void get_default_locale(GuestContext& c) { hle_return(c, 0x409); }

// GetLocaleInfoA and W(locale, type, buffer, size): no locale data.
void get_locale_info_unsupported(GuestContext& c) {
    c.host->last_error = 1;  // ERROR_INVALID_FUNCTION
    hle_return(c, 0, 4);
}

// GetCPInfo(code page, CPINFO): single bytes, "?" for what has no byte.
void GetCPInfo(GuestContext& c) {
    const uint32_t record = stack_arg(c, 2);
    store_u32(c, record, 1);
    store_u8(c, record + 4, '?');
    store_u8(c, record + 5, 0);
    guest_memset(c, record + 6, 12, 0);
    hle_return(c, 1, 2);
}

// MultiByteToWideChar(code page, flags, source, count, destination, count):
// the result is the source's length whatever fits.
void MultiByteToWideChar(GuestContext& c) {
    const uint32_t source = stack_arg(c, 3), destination = stack_arg(c, 5), room = stack_arg(c, 6);
    const uint64_t n = bytes_counted(c, source, stack_arg(c, 4));
    if (n != 0 && room != 0) {
        const uint64_t written = std::min<uint64_t>({n, room, unit_room(destination)});
        for (uint64_t i = 0; i < written; ++i)
            store_u16(c, static_cast<uint32_t>(destination + 2 * i), load_u8(c, static_cast<uint32_t>(source + i)));
    }
    hle_return(c, static_cast<uint32_t>(n), 6);
}

// WideCharToMultiByte(code page, flags, source, count, destination, size,
// default character, used-default pointer): each unit's low 8 bits.
void WideCharToMultiByte(GuestContext& c) {
    const uint32_t source = stack_arg(c, 3), destination = stack_arg(c, 5), room = stack_arg(c, 6);
    const uint64_t n = units_counted(c, source, stack_arg(c, 4));
    if (n != 0 && room != 0) {
        const uint64_t written = std::min<uint64_t>({n, room, byte_room(destination)});
        for (uint64_t i = 0; i < written; ++i)
            store_u8(c, static_cast<uint32_t>(destination + i), static_cast<uint8_t>(unit_at(c, source, i)));
    }
    hle_return(c, static_cast<uint32_t>(n), 8);
}

// GetStringTypeA(locale, info type, source, count, types): CT_CTYPE1 words
// whatever the info type; a count of -1 takes the string with its NUL.
void GetStringTypeA(GuestContext& c) {
    const uint32_t source = stack_arg(c, 3), types = stack_arg(c, 5);
    const uint64_t n = std::min(bytes_counted(c, source, stack_arg(c, 4)), unit_room(types));
    for (uint64_t i = 0; i < n; ++i)
        store_u16(c, static_cast<uint32_t>(types + 2 * i), character_type(load_u8(c, static_cast<uint32_t>(source + i))));
    hle_return(c, 1, 5);
}

// GetStringTypeW(info type, source, count, types): by each unit's low byte.
void GetStringTypeW(GuestContext& c) {
    const uint32_t source = stack_arg(c, 2), types = stack_arg(c, 4);
    const uint64_t n = std::min(units_counted(c, source, stack_arg(c, 3)), unit_room(types));
    for (uint64_t i = 0; i < n; ++i)
        store_u16(c, static_cast<uint32_t>(types + 2 * i), character_type(static_cast<uint8_t>(unit_at(c, source, i))));
    hle_return(c, 1, 4);
}

// LCMapStringA(locale, flags, source, count, destination, count): ASCII
// letters change case; the result is the source's length.
void LCMapStringA(GuestContext& c) {
    const uint32_t flags = stack_arg(c, 2), source = stack_arg(c, 3), destination = stack_arg(c, 5);
    const uint64_t n = bytes_counted(c, source, stack_arg(c, 4));
    const uint64_t written = std::min<uint64_t>({n, stack_arg(c, 6), byte_room(destination)});
    for (uint64_t i = 0; i < written; ++i)
        store_u8(c, static_cast<uint32_t>(destination + i),
                 static_cast<uint8_t>(map_case(load_u8(c, static_cast<uint32_t>(source + i)), flags)));
    hle_return(c, static_cast<uint32_t>(n), 6);
}

void LCMapStringW(GuestContext& c) {
    const uint32_t flags = stack_arg(c, 2), source = stack_arg(c, 3), destination = stack_arg(c, 5);
    const uint64_t n = units_counted(c, source, stack_arg(c, 4));
    const uint64_t written = std::min<uint64_t>({n, stack_arg(c, 6), unit_room(destination)});
    for (uint64_t i = 0; i < written; ++i)
        store_u16(c, static_cast<uint32_t>(destination + 2 * i),
                  static_cast<uint16_t>(map_case(unit_at(c, source, i), flags)));
    hle_return(c, static_cast<uint32_t>(n), 6);
}

// CompareStringA(locale, flags, string 1, count 1, string 2, count 2): by
// byte value, a prefix first; a count of -1 stops before the NUL.
void CompareStringA(GuestContext& c) {
    const bool ignore_case = (stack_arg(c, 2) & NORM_IGNORECASE) != 0;
    const uint32_t a = stack_arg(c, 3), b = stack_arg(c, 5);
    auto length = [&](uint32_t s, uint32_t count) {
        return count == kNulTerminated ? guest_strlen(c, s) : std::min<uint64_t>(count, byte_room(s));
    };
    const uint64_t na = length(a, stack_arg(c, 4)), nb = length(b, stack_arg(c, 6));
    int order = 0;
    for (uint64_t i = 0; i < std::min(na, nb) && order == 0; ++i) {
        uint8_t x = load_u8(c, static_cast<uint32_t>(a + i)), y = load_u8(c, static_cast<uint32_t>(b + i));
        if (ignore_case) x = latin1_lower(x), y = latin1_lower(y);
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    if (order == 0) order = na < nb ? -1 : na > nb ? 1 : 0;
    hle_return(c, static_cast<uint32_t>(2 + order), 6);
}

void lstrlenA(GuestContext& c) {
    const uint32_t s = stack_arg(c, 1);
    hle_return(c, s == 0 ? 0 : static_cast<uint32_t>(guest_strlen(c, s)), 1);
}

namespace {
// Copies the source string and its NUL to the address; the source's length
// is taken before anything is written, so a source that the copy overlaps
// (lstrcatA of a string onto itself) is copied as it was.
void copy_string(GuestContext& c, uint32_t to, uint32_t from) {
    const uint64_t n = std::min(guest_strlen(c, from), byte_room(to) - 1);
    std::memmove(guest_ptr(c, to), guest_ptr(c, from), n);
    store_u8(c, static_cast<uint32_t>(to + n), 0);
}
}  // namespace

// lstrcpyA(destination, source)
void lstrcpyA(GuestContext& c) {
    const uint32_t destination = stack_arg(c, 1);
    copy_string(c, destination, stack_arg(c, 2));
    hle_return(c, destination, 2);
}

// lstrcatA(destination, source)
void lstrcatA(GuestContext& c) {
    const uint32_t destination = stack_arg(c, 1);
    const uint64_t end = guest_strlen(c, destination);
    if (end < byte_room(destination)) copy_string(c, static_cast<uint32_t>(destination + end), stack_arg(c, 2));
    hle_return(c, destination, 2);
}

}  // namespace kernel32
