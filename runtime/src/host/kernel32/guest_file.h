// The object behind a guest file handle: a host file or a file served from
// memory.  Shared by the DOS and the Win32 file calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct GuestContext;

enum class SeekOrigin { Start, Current, End };

class GuestFile {
public:
    virtual ~GuestFile() = default;
    virtual uint64_t len() = 0;
    // Truncates or extends with zero bytes; the position stays.
    virtual void set_len(uint64_t length) = 0;
    virtual size_t read(std::span<uint8_t> buffer) = 0;
    // All bytes at the position; none on a write error.
    virtual std::optional<size_t> write(std::span<const uint8_t> bytes) = 0;
    // The new position; none (position unchanged) when it would be negative
    // or overflow.
    virtual std::optional<uint64_t> seek(SeekOrigin origin, int64_t offset) = 0;
};

// The host path of a guest path, inside the game folder.
std::filesystem::path map_guest_path(GuestContext& c, std::string_view guest_path);
// A new guest handle in `open_files`, or 0xFFFFFFFF with `last_error` 2.
uint32_t open_host_file(GuestContext& c, std::string_view guest_path, uint32_t access, uint32_t disposition);
uint32_t open_memory_file(GuestContext& c, std::string_view name, std::vector<uint8_t> bytes);
// Bytes read into guest memory; 0 for a handle that isn't open.
uint32_t read_guest_file(GuestContext& c, uint32_t handle, uint32_t address, uint32_t count);
