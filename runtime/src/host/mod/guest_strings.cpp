#include "host/mod/guest_strings.h"

#include <algorithm>
#include <cstring>

#include "cpu/guest_context.h"
#include "sys/guest_memory.h"
#include "sys/text_case.h"

void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {
// Decodes the UTF-8 sequence at s[i].  Gives the number of bytes taken; `cp`
// is U+FFFD when they are not a valid sequence, in which case the bytes taken
// are the maximal invalid prefix (so each invalid sequence gives one U+FFFD,
// the way the Unicode standard recommends).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c0 = b(i);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c0 >= 0xC2 && c0 <= 0xDF) { n = 2; cp = c0 & 0x1F; }
    else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3; cp = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4; cp = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char ck = i + k < s.size() ? b(i + k) : 0;
        bool ok = k == 1 ? (ck >= lo && ck <= hi) : (ck & 0xC0) == 0x80;
        if (!ok) {
            cp = 0xFFFD;
            return k;
        }
        cp = (cp << 6) | (ck & 0x3F);
    }
    return n;
}
}  // namespace

std::string utf8_from_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        std::size_t n = decode_one(bytes, i, cp);
        if (cp == 0xFFFD) utf8_append(out, 0xFFFD);  // also a valid U+FFFD: same bytes
        else out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

std::u32string utf8_decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t n = decode_one(text, i, cp);
        out += cp;
        i += n;
    }
    return out;
}

std::string utf8_prefix(std::string_view text, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < characters && i < text.size(); ++k) {
        char32_t cp;
        i += decode_one(text, i, cp);
    }
    return std::string(text.substr(0, i));
}

std::string read_guest_cstr(const GuestContext& c, uint32_t address) {
    if (address == 0) return {};
    std::string bytes;
    // Addresses wrap modulo 2^32; a string without NUL in all of guest memory
    // ends after 2^32 bytes.
    uint32_t a = address;
    for (uint64_t n = 0; n < GUEST_WINDOW_SIZE; ++n, ++a) {
        char ch = static_cast<char>(c.mem[a]);
        if (ch == 0) break;
        bytes += ch;
    }
    return utf8_from_bytes(bytes);
}

std::string read_guest_bytes(const GuestContext& c, uint32_t address, uint64_t limit) {
    if (address == 0) return {};
    const uint64_t room = std::min(GUEST_WINDOW_SIZE - address, limit);
    const void* nul = std::memchr(c.mem + address, 0, room);
    const uint64_t n = nul ? static_cast<const uint8_t*>(nul) - (c.mem + address) : room;
    return std::string(reinterpret_cast<const char*>(c.mem + address), n);
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char ch : bytes) utf8_append(text, static_cast<unsigned char>(ch));
    return text;
}

uint64_t guest_strlen(const GuestContext& c, uint32_t address) {
    const uint64_t room = GUEST_WINDOW_SIZE - address;
    const void* nul = std::memchr(c.mem + address, 0, room);
    return nul ? static_cast<const uint8_t*>(nul) - (c.mem + address) : room;
}

uint64_t guest_wcslen(const GuestContext& c, uint32_t address) {
    const uint64_t room = (GUEST_WINDOW_SIZE - address) / 2;
    uint64_t n = 0;
    while (n < room && load_u16(c, static_cast<uint32_t>(address + 2 * n)) != 0) ++n;
    return n;
}

std::string read_guest_latin1(const GuestContext& c, uint32_t address) {
    if (address == 0) return {};
    return latin1_to_utf8({reinterpret_cast<const char*>(c.mem + address), guest_strlen(c, address)});
}

std::string read_guest_wstr(const GuestContext& c, uint32_t address) {
    if (address == 0) return {};
    std::string out;
    uint32_t a = address;
    for (uint64_t n = 0; n < GUEST_WINDOW_SIZE / 2; ++n, a += 2) {
        uint16_t u = load_u16(c, a);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDFFF) out += '?';
        else utf8_append(out, u);
    }
    return out;
}

void write_guest_str(GuestContext& c, uint32_t address, std::string_view text) {
    uint32_t a = address;
    for (char32_t cp : utf8_decode(text)) store_u8(c, a++, static_cast<uint8_t>(cp));
    store_u8(c, a, 0);
}

void write_guest_wstr(GuestContext& c, uint32_t address, std::string_view text) {
    uint32_t a = address;
    for (char32_t cp : utf8_decode(text)) {
        store_u16(c, a, static_cast<uint16_t>(cp));
        a += 2;
    }
    store_u16(c, a, 0);
}

void guest_memset(GuestContext& c, uint32_t address, uint32_t length, uint8_t value) {
    uint64_t n = clamp_guest_range(address, length);
    std::memset(c.mem + address, value, n);
    // What the clamp cut off continues from guest address 0, as 32-bit
    // addresses wrap.
    if (n < length) std::memset(c.mem, value, length - n);
}

void touch_guest_pages(GuestContext& c, uint32_t address, uint32_t length) {
    if (length == 0) return;
    uint64_t end = std::min<uint64_t>(uint64_t(address) + length, 0xFFFFFFFFull);
    for (uint64_t page = address & ~0xFFFull; page < end; page += 0x1000) {
        uint32_t a = static_cast<uint32_t>(std::max<uint64_t>(page, address));
        volatile uint8_t* p = c.mem + a;
        *p = *p;
    }
}

std::string utf8_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : utf8_decode(text)) utf8_append(out, lower_case(cp));
    return out;
}
