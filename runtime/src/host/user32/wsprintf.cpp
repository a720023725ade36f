// wsprintfA and wvsprintfA: one formatter over guest bytes, one byte per
// character, so 0x80..0xFF pass through as they are.
#include <algorithm>
#include <string>

#include "cpu/guest_context.h"
#include "host/mod/guest_strings.h"
#include "host/user32/functions.h"

namespace {
// The most characters one call writes before its NUL (Windows' buffer is
// 1,024 bytes).
constexpr std::size_t kLimit = WSPRINTF_LIMIT - 1;

class Output {
public:
    std::size_t room() const { return kLimit - text_.size(); }
    void append(std::string_view s) { text_.append(s.substr(0, std::min(s.size(), room()))); }
    void fill(uint64_t count, char ch) { text_.append(static_cast<std::size_t>(std::min<uint64_t>(count, room())), ch); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

bool is_flag(char ch) { return ch == ' ' || ch == '#' || ch == '+' || ch == '-' || ch == '0'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

std::string hex_text(uint32_t v, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return s;
}
}  // namespace

std::string wsprintf_format(std::string_view format, WsprintfSource& values) {
    Output out;
    std::size_t i = 0;
    while (i < format.size() && out.room() > 0) {
        char ch = format[i++];
        if (ch != '%') {
            out.append(std::string_view(&ch, 1));
            continue;
        }
        bool left = false, zeros = false;
        for (; i < format.size() && is_flag(format[i]); ++i) {
            if (format[i] == '-') left = true;
            if (format[i] == '0') zeros = true;
        }
        // The width saturates: the output stops at the limit anyway.
        uint64_t width = 0;
        for (; i < format.size() && is_digit(format[i]); ++i)
            width = std::min<uint64_t>(width * 10 + static_cast<uint64_t>(format[i] - '0'), kLimit + 1);
        if (i < format.size() && format[i] == '.')
            for (++i; i < format.size() && is_digit(format[i]); ++i) {
            }
        while (i < format.size() && (format[i] == 'h' || format[i] == 'l')) ++i;

        std::string text;
        if (i < format.size()) {
            char conversion = format[i++];
            switch (conversion) {
            case '%': text = "%"; break;
            case 'c': text = std::string(1, static_cast<char>(values.next_value() & 0xFF)); break;
            case 'd':
            case 'i': text = std::to_string(static_cast<int32_t>(values.next_value())); break;
            case 'u': text = std::to_string(values.next_value()); break;
            case 'x': text = hex_text(values.next_value(), false); break;
            case 'X': text = hex_text(values.next_value(), true); break;
            case 's': text = values.string_at(values.next_value(), out.room()); break;
            default: break;  // the character is dropped; only the fill remains
            }
        }
        uint64_t pad = width > text.size() ? width - text.size() : 0;
        if (left) {
            out.append(text);
            out.fill(pad, ' ');
        } else {
            // Near the limit the fill gives way, so that the text still shows.
            out.fill(std::min<uint64_t>(pad, out.room() > text.size() ? out.room() - text.size() : 0),
                     zeros ? '0' : ' ');
            out.append(text);
        }
    }
    return out.take();
}

namespace {
class GuestValues final : public WsprintfSource {
public:
    GuestValues(const GuestContext& c, uint32_t first) : c_(c), next_(first) {}
    uint32_t next_value() override {
        uint32_t v = load_u32(c_, next_);
        next_ += 4;
        return v;
    }
    std::string string_at(uint32_t address, std::size_t limit) const override {
        return read_guest_bytes(c_, address, limit);
    }

private:
    const GuestContext& c_;
    uint32_t next_;
};

uint32_t format_into_guest(GuestContext& c, uint32_t buffer, uint32_t format, uint32_t first_value) {
    GuestValues values(c, first_value);
    std::string text = wsprintf_format(read_guest_bytes(c, format), values);
    for (std::size_t k = 0; k < text.size(); ++k)
        store_u8(c, buffer + static_cast<uint32_t>(k), static_cast<uint8_t>(text[k]));
    store_u8(c, buffer + static_cast<uint32_t>(text.size()), 0);
    // A text that reached the limit counts as the whole buffer, as Windows
    // answers.
    return text.size() >= kLimit ? static_cast<uint32_t>(WSPRINTF_LIMIT) : static_cast<uint32_t>(text.size());
}
}  // namespace

// wsprintfA(buffer, format, ...): cdecl, the caller removes the values.
void wsprintfA(GuestContext& c) {
    hle_return(c, format_into_guest(c, stack_arg(c, 1), stack_arg(c, 2), c.esp + 12));
}

// wvsprintfA(buffer, format, value list)
void wvsprintfA(GuestContext& c) {
    hle_return(c, format_into_guest(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3)), 3);
}
