#include "host/audio/riff_wave.h"

#include <algorithm>
#include <cstring>

#include "cpu/guest_context.h"
#include "sys/guest_memory.h"

namespace {

// All positions are 64-bit guest addresses; a field that would reach past
// the top of guest memory reads as 0.
uint32_t u32_at(const GuestContext& c, uint64_t a) {
    return a + 4 <= GUEST_WINDOW_SIZE ? load_u32(c, static_cast<uint32_t>(a)) : 0;
}
uint16_t u16_at(const GuestContext& c, uint64_t a) {
    return a + 2 <= GUEST_WINDOW_SIZE ? load_u16(c, static_cast<uint32_t>(a)) : 0;
}
bool id_at(const GuestContext& c, uint64_t a, const char* id) {
    uint32_t want;
    std::memcpy(&want, id, 4);
    return a + 4 <= GUEST_WINDOW_SIZE && load_u32(c, static_cast<uint32_t>(a)) == want;
}

}  // namespace

std::optional<WaveData> read_riff_wave(const GuestContext& c, uint32_t address) {
    const uint64_t a = address;
    if (!id_at(c, a, "RIFF") || !id_at(c, a + 8, "WAVE")) return std::nullopt;
    const uint64_t end = std::min<uint64_t>(a + 8 + u32_at(c, a + 4), GUEST_WINDOW_SIZE);
    if (a + 20 > end) return std::nullopt;

    WaveData wave;
    bool data = false, format = false;
    // Each step moves at least 8 bytes on and the end is fixed, so the walk ends.
    for (uint64_t p = a + 12; p + 8 <= end;) {
        const uint64_t size = u32_at(c, p + 4);
        if (id_at(c, p, "data")) {
            wave.data_address = static_cast<uint32_t>(p + 8);
            wave.length = static_cast<uint32_t>(std::min(size, end - (p + 8)));
            data = true;
        } else if (id_at(c, p, "fmt ")) {
            wave.format_tag = u16_at(c, p + 8);
            wave.channels = u16_at(c, p + 10);
            wave.rate = u32_at(c, p + 12);
            wave.bits = u16_at(c, p + 22);
            format = true;
        }
        p += 8 + size + (size & 1);
    }
    if (!data || !format) return std::nullopt;
    return wave;
}
