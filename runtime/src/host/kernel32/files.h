// The guest file layer: guest paths (drive letters, backslashes, C:\GAME,
// any letter case) become host paths below the game folder, and guest file
// handles are opened and read.  Shared by the DOS and the Win32 file calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

struct GuestContext;

// Where a guest path leads.  It never leads outside the game folder, except
// for a D: path found beside it (`beside_game` then), which may only be read.
struct MappedPath {
    std::filesystem::path path;
    bool beside_game = false;
};

// The host path for a guest path; it may not exist.
std::filesystem::path map_guest_path(const GuestContext& c, std::string_view guest_path);
MappedPath map_guest_path_detail(const GuestContext& c, std::string_view guest_path);
// Below `base`, each "/"-separated component taken in the letter case an
// entry has (the exact spelling first), or as given when there is none.  "."
// and drive components ("C:") are skipped; ".." goes up a level but never
// above `base`.
std::filesystem::path find_path_nocase(const std::filesystem::path& base, std::string_view relative);

// CreateFileA's access bit 30 (GENERIC_WRITE) and its dispositions.
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
enum : uint32_t { CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5 };
inline constexpr uint32_t INVALID_HANDLE = 0xFFFFFFFFu;

// A new guest handle for the file, or INVALID_HANDLE with `last_error` 2.
uint32_t open_host_file(GuestContext& c, std::string_view guest_path, uint32_t access, uint32_t disposition);
// A new guest handle for bytes served from memory under the name.
uint32_t open_memory_file(GuestContext& c, std::string_view name, std::vector<uint8_t> bytes);
// Reads up to `count` bytes from the handle's position into guest memory;
// gives the number read (0 for a handle that isn't open).
uint32_t read_guest_file(GuestContext& c, uint32_t handle, uint32_t address, uint32_t count);
