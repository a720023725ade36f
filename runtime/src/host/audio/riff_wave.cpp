#include "host/audio/riff_wave.h"

#include <algorithm>
#include <cstring>

#include "sys/guest_memory.h"

namespace {

// All positions are 64-bit guest addresses; a field that would reach past
// the top of guest memory reads as 0.
template <typename T>
T field_at(const uint8_t* memory, uint64_t a) {
    T v = 0;
    if (a + sizeof v <= GUEST_WINDOW_SIZE) std::memcpy(&v, memory + a, sizeof v);
    return v;
}
uint32_t u32_at(const uint8_t* memory, uint64_t a) { return field_at<uint32_t>(memory, a); }
uint16_t u16_at(const uint8_t* memory, uint64_t a) { return field_at<uint16_t>(memory, a); }
bool id_at(const uint8_t* memory, uint64_t a, const char* id) {
    return a + 4 <= GUEST_WINDOW_SIZE && std::memcmp(memory + a, id, 4) == 0;
}

}  // namespace

std::optional<WaveData> read_riff_wave(const uint8_t* c, uint32_t address) {
    const uint64_t a = address;
    if (!id_at(c, a, "RIFF") || !id_at(c, a + 8, "WAVE")) return std::nullopt;
    const uint64_t end = std::min<uint64_t>(a + 8 + u32_at(c, a + 4), GUEST_WINDOW_SIZE);
    if (a + 20 > end) return std::nullopt;

    WaveData wave;
    bool data = false, format = false;
    // Each step moves at least 8 bytes on and the end is fixed, so the walk
    // ends; the cap keeps a RIFF size near 4 GiB over zeroed memory from
    // taking half a billion steps to get there.
    uint32_t chunks = 0;
    for (uint64_t p = a + 12; p + 8 <= end && chunks < RIFF_MAX_CHUNKS; ++chunks) {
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
