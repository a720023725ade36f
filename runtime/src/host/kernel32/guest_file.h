// The guest file layer, shared by the DOS and the Win32 file calls: guest
// paths (drive letters, backslashes, C:\GAME, any letter case) become host
// paths below the game folder, and guest file handles are opened and read.
// Behind each handle is a GuestFile: a host file or a file served from
// memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "sys/host_file.h"

enum class SeekOrigin { Start, Current, End };

// What a write came to: the bytes written and, when it stopped short, why.
struct GuestWrite {
    enum class Stop { None, NotWritable, DiskFull, Failed };
    std::size_t written = 0;
    Stop stop = Stop::None;
    bool whole() const { return stop == Stop::None; }
};

// Largest a memory file may grow: the guest can't address more.
inline constexpr uint64_t MAX_MEMORY_FILE = uint64_t(1) << 32;

class GuestFile {
public:
    // `writable`: the host file was opened for writing too.
    GuestFile(HostFile file, bool writable) : kind_(std::move(file)), writable_(writable) {}
    explicit GuestFile(std::vector<uint8_t> bytes) : kind_(Memory{std::move(bytes), 0}) {}

    bool is_memory() const { return std::holds_alternative<Memory>(kind_); }
    // False for a host file opened for reading only; a memory file takes writes.
    bool writable() const { return writable_; }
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
    // with zeros; says how many went in and why it stopped short (nothing
    // goes into a file that isn't writable).
    GuestWrite write(std::span<const uint8_t> bytes);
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
    bool writable_ = true;
};

struct GuestContext;

// Where a guest path leads.  It never leads outside the game folder, except
// for a D: path found beside it (`beside_game` then), which may only be read.
struct MappedPath {
    std::filesystem::path path;
    bool beside_game = false;
};

// The host path for a guest path; it may not exist.  None when a component
// is no name of an entry on this system (is_entry_name: CON or "X.DAT:s" on
// Windows): such a path leads nowhere.
std::optional<std::filesystem::path> map_guest_path(const GuestContext& c, std::string_view guest_path);
std::optional<MappedPath> map_guest_path_detail(const GuestContext& c, std::string_view guest_path);
// Below `base`, each "/"-separated component taken in the letter case an
// entry has (the exact spelling first), or as given when there is none.  "."
// and drive components ("C:") are skipped; ".." goes up a level but never
// above `base`.  None when a component is no entry name (is_entry_name).
std::optional<std::filesystem::path> find_path_nocase(const std::filesystem::path& base, std::string_view relative);

// CreateFileA's access bit 30 (GENERIC_WRITE) and its creation dispositions.
namespace file_open {
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4,
                          TRUNCATE_EXISTING = 5;
}  // namespace file_open
inline constexpr uint32_t INVALID_GUEST_HANDLE = 0xFFFFFFFFu;

// A new guest handle for the file, or INVALID_GUEST_HANDLE with `last_error` 2.
uint32_t open_host_file(GuestContext& c, std::string_view guest_path, uint32_t access, uint32_t disposition);
// A new guest handle for bytes served from memory under the name.
uint32_t open_memory_file(GuestContext& c, std::string_view name, std::vector<uint8_t> bytes);
// Reads up to `count` bytes from the handle's position into guest memory;
// gives the number read (0 for a handle that isn't open).
uint32_t read_guest_file(GuestContext& c, uint32_t handle, uint32_t address, uint32_t count);
