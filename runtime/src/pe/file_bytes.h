// Little-endian fields of a file or image held in memory.  Offsets are 64-bit
// so that offset + size from a file can never wrap; a field that does not lie
// wholly inside the bytes reads as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

inline bool bytes_hold(std::span<const uint8_t> bytes, uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

inline std::optional<uint8_t> read_u8(std::span<const uint8_t> bytes, uint64_t offset) {
    if (!bytes_hold(bytes, offset, 1)) return std::nullopt;
    return bytes[offset];
}

inline std::optional<uint16_t> read_u16(std::span<const uint8_t> bytes, uint64_t offset) {
    if (!bytes_hold(bytes, offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::optional<uint32_t> read_u32(std::span<const uint8_t> bytes, uint64_t offset) {
    if (!bytes_hold(bytes, offset, 4)) return std::nullopt;
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

inline void write_u16(std::span<uint8_t> bytes, uint64_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void write_u32(std::span<uint8_t> bytes, uint64_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The raw bytes of the string at `offset` (to the first zero byte or the end;
// empty beyond the end), or nothing when they are more than `limit` bytes.
inline std::optional<std::string_view> bytes_string(std::span<const uint8_t> bytes, uint64_t offset,
                                                    uint64_t limit = UINT64_MAX) {
    if (offset >= bytes.size()) return std::string_view();
    const char* from = reinterpret_cast<const char*>(bytes.data() + offset);
    const uint64_t available = bytes.size() - offset;
    const std::string_view scan(from, available < limit ? available : limit);
    const std::size_t nul = scan.find('\0');
    if (nul != std::string_view::npos) return scan.substr(0, nul);
    if (available > limit) return std::nullopt;
    return scan;
}
