// The object behind a guest file handle: a host file or a file served from
// memory.  Shared by the DOS and the Win32 file calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sys/host_file.h"

enum class SeekOrigin { Start, Current, End };

// Largest a memory file may grow: the guest can't address more.
inline constexpr uint64_t MAX_MEMORY_FILE = uint64_t(1) << 32;

class GuestFile {
public:
    explicit GuestFile(HostFile file) : kind_(std::move(file)) {}
    explicit GuestFile(std::vector<uint8_t> bytes) : kind_(Memory{std::move(bytes), 0}) {}

    bool is_memory() const { return std::holds_alternative<Memory>(kind_); }
    // The bytes of a memory file; null for a host file.
    const std::vector<uint8_t>* memory_bytes() const;

    // The length; 0 for a host file whose size can't be read.
    uint64_t len() const;
    // Truncates or extends with zero bytes; the position stays.  False when
    // that fails (a memory file can't grow past MAX_MEMORY_FILE).
    bool set_len(uint64_t length);
    // Bytes read from the position (fewer at the end of the file).
    std::size_t read(std::span<uint8_t> buffer);
    // Writes every byte at the position, first filling any gap past the end
    // with zeros; gives the count, or none on an error.
    std::optional<std::size_t> write(std::span<const uint8_t> bytes);
    // The new position; none (and the position unchanged) when it would lie
    // below 0 or beyond what a u64 holds, or a host file can't seek there.
    std::optional<uint64_t> seek(SeekOrigin origin, int64_t offset);
    uint64_t position() const;

private:
    struct Memory {
        std::vector<uint8_t> bytes;
        uint64_t position;
    };
    std::variant<HostFile, Memory> kind_;
};
