// Reading one sequence of an XMIDI image: IFF chunks (FORM and CAT entered
// depth first), the EVNT chunk of the wanted sequence, and its events.
#include <algorithm>
#include <cstring>

#include "cpu/guest_context.h"
#include "host/xmidi/xmidi.h"
#include "sys/guest_memory.h"

namespace {

uint32_t big_endian_u32(std::span<const uint8_t> bytes, uint64_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           uint32_t(bytes[at + 3]);
}

bool id_is(std::span<const uint8_t> bytes, uint64_t at, const char* id) {
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}
bool is_container(std::span<const uint8_t> bytes, uint64_t at) {
    return id_is(bytes, at, "FORM") || id_is(bytes, at, "CAT ");
}

uint64_t even(uint64_t n) { return n + (n & 1); }

// How much of the image the walk may read: the first chunk, and a second
// when it is a container too (a directory followed by the sequences).
// None when a container claims more than the format allows.
std::optional<uint64_t> readable_length(std::span<const uint8_t> image) {
    if (image.size() < 8 || !is_container(image, 0)) return 0;
    uint32_t first = big_endian_u32(image, 4);
    if (first > XMIDI_MAX_CHUNK) return std::nullopt;
    uint64_t length = 8 + even(first);
    if (length + 8 <= image.size() && is_container(image, length)) {
        uint32_t second = big_endian_u32(image, length + 4);
        if (second > XMIDI_MAX_CHUNK) return std::nullopt;
        length += 8 + even(second);
    }
    return std::min<uint64_t>(length, image.size());
}

// The data range of EVNT chunk `number`, counted in file order.
std::optional<std::pair<uint64_t, uint64_t>> find_events(std::span<const uint8_t> image, uint64_t readable,
                                                         uint32_t number) {
    struct Range {
        uint64_t position, end;
    };
    // An explicit stack: nesting depth is the guest's to choose.
    std::vector<Range> ranges{{0, readable}};
    uint32_t seen = 0;
    while (!ranges.empty()) {
        Range& r = ranges.back();
        if (r.position + 8 > r.end) {
            ranges.pop_back();
            continue;
        }
        const uint64_t header = r.position;
        const uint32_t length = big_endian_u32(image, header + 4);
        const uint64_t data = header + 8;
        const uint64_t end = std::min<uint64_t>(data + length, r.end);
        r.position = end + (length & 1);  // every chunk moves the walk at least 8 bytes on
        if (is_container(image, header)) {
            ranges.push_back({data + 4, end});
        } else if (id_is(image, header, "EVNT")) {
            if (seen == number) return std::pair{data, end};
            ++seen;
        }
    }
    return std::nullopt;
}

uint32_t saturating_add(uint32_t a, uint32_t b) { return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b; }

// Decodes the events of one EVNT chunk; any malformed or cut-off event
// refuses the whole song.
class EventDecoder {
public:
    EventDecoder(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::optional<XmidiSong> decode() {
        XmidiSong song;
        uint32_t t = 0, end = 0;
        while (at_ < bytes_.size()) {
            uint8_t status = bytes_[at_++];
            if (status < 0x80) {
                t = saturating_add(t, status);
                continue;
            }
            uint8_t a = 0, b = 0;
            switch (status & 0xF0) {
            case 0x90: {
                uint32_t duration = 0;
                if (!data(a) || !data(b) || !number(duration)) return std::nullopt;
                song.events.push_back({t, true, status, a, b, duration});
                end = std::max(end, saturating_add(t, duration));
                break;
            }
            case 0xB0:
                if (!data(a) || !data(b)) return std::nullopt;
                // 110..120 are the format's own controls (loop marks among them).
                if (a < 110 || a > 120) song.events.push_back({t, false, status, a, b, 0});
                break;
            case 0xC0:
            case 0xD0:
                if (!data(a)) return std::nullopt;
                song.events.push_back({t, false, status, a, 0, 0});
                break;
            case 0x80:
            case 0xA0:
            case 0xE0:
                if (!data(a) || !data(b)) return std::nullopt;
                song.events.push_back({t, false, status, a, b, 0});
                break;
            default: {
                uint32_t count = 0;
                if (status == 0xF0 || status == 0xF7) {
                    if (!number(count) || !skip(count)) return std::nullopt;
                } else if (status == 0xFF) {
                    uint8_t type = 0;
                    if (!byte(type) || !number(count)) return std::nullopt;
                    if (type == 0x2F) {
                        song.total_ticks = std::max(end, t);
                        return song;
                    }
                    if (!skip(count)) return std::nullopt;
                } else {
                    return std::nullopt;
                }
            }
            }
            if (t > 0x400000) return std::nullopt;
        }
        song.total_ticks = std::max(end, t);
        return song;
    }

private:
    bool byte(uint8_t& out) {
        if (at_ >= bytes_.size()) return false;
        out = bytes_[at_++];
        return true;
    }
    bool data(uint8_t& out) {
        if (!byte(out)) return false;
        out &= 0x7F;
        return true;
    }
    // A variable-length number: 7 bits a byte, most significant first, at
    // most 4 bytes.
    bool number(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            out = out << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) return true;
        }
        return false;
    }
    bool skip(uint32_t count) {
        if (count > bytes_.size() - at_) return false;
        at_ += count;
        return true;
    }

    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<XmidiSong> read_xmidi(std::span<const uint8_t> image, uint32_t number) {
    std::optional<uint64_t> readable = readable_length(image);
    if (!readable) return std::nullopt;
    auto events = find_events(image, *readable, number);
    if (!events) return std::nullopt;
    return EventDecoder(image.subspan(events->first, events->second - events->first)).decode();
}

std::optional<XmidiSong> xmidi_sequence(GuestContext& c, uint32_t address, uint32_t number) {
    // The most the walk can read: two chunks of the largest size.
    constexpr uint64_t most = 2 * (8 + uint64_t(XMIDI_MAX_CHUNK) + 1);
    uint64_t length = clamp_guest_range(address, most);
    return read_xmidi({guest_ptr(c, address), static_cast<std::size_t>(length)}, number);
}
