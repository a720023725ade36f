// Byte ranges between host buffers and guest memory for the machine's
// services.  Guest addresses wrap at 2^32 as the processor's do, so a block
// that the guest places at the top of memory continues at address 0 instead
// of running past the window.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "cpu/guest_context.h"
#include "sys/guest_memory.h"

inline void copy_to_guest(const GuestContext& c, uint32_t address, std::span<const uint8_t> bytes) {
    uint64_t first = clamp_guest_range(address, bytes.size());
    std::memcpy(c.mem + address, bytes.data(), first);
    if (first < bytes.size()) std::memcpy(c.mem, bytes.data() + first, bytes.size() - first);
}

inline void copy_from_guest(const GuestContext& c, uint32_t address, std::span<uint8_t> bytes) {
    uint64_t first = clamp_guest_range(address, bytes.size());
    std::memcpy(bytes.data(), c.mem + address, first);
    if (first < bytes.size()) std::memcpy(bytes.data() + first, c.mem, bytes.size() - first);
}

// Guest-to-guest copy, wrapping like the others; the machine's own copies
// (bank window, resized DPMI blocks) never overlap.
inline void copy_within_guest(const GuestContext& c, uint32_t to, uint32_t from, uint32_t length) {
    if (clamp_guest_range(to, length) == length && clamp_guest_range(from, length) == length) {
        std::memmove(c.mem + to, c.mem + from, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) c.mem[uint32_t(to + i)] = c.mem[uint32_t(from + i)];
}
