// The RIFF WAVE reader for sound files the game keeps in guest memory.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu/guest_context.h"

struct WaveData {
    uint32_t data_address = 0;
    uint32_t length = 0;  // bytes, cut at the RIFF end
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t rate = 0;
};

// Chunks beyond this many are not read; a sound file has a handful.
inline constexpr uint32_t RIFF_MAX_CHUNKS = 4096;

// The "data" and "fmt " chunks of the image at `address` when it is a RIFF
// WAVE file with both; the format itself is not judged here.  The walk
// always ends and never reads past the top of guest memory.
// `memory` is the base of the 4 GiB guest window.
std::optional<WaveData> read_riff_wave(const uint8_t* memory, uint32_t address);
inline std::optional<WaveData> read_riff_wave(const GuestContext& c, uint32_t address) {
    return read_riff_wave(c.mem, address);
}
