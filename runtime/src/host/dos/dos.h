// The DOS world of a DOS/4GW program: program segment prefix, environment,
// file handles, find results, interrupt vectors, DPMI descriptors and
// conventional memory, and the INT 33h mouse.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/mouse.h"

struct GuestContext;

inline constexpr uint32_t DOS_PSP = 0x5000;
inline constexpr uint32_t DOS_COMMAND_TAIL = 0x5080;
inline constexpr uint32_t DOS_ENVIRONMENT = 0x5200;
inline constexpr uint16_t PSP_SELECTOR = 0x24;
inline constexpr uint16_t ENVIRONMENT_SELECTOR = 0x2C;
inline constexpr uint16_t FLAT_SELECTOR = 0x2B;

// One pending result of a find-first.
struct DosFindEntry {
    std::string name;  // upper case
    bool is_folder = false;
    uint64_t size = 0;
    auto operator<=>(const DosFindEntry&) const = default;
};

// A protected-mode interrupt handler the game installed.
struct DosVector {
    uint16_t selector = 0;
    uint32_t offset = 0;
};

struct DosState {
    // Stored in reverse order: the next result is the last element.
    std::vector<DosFindEntry> find_results;
    // Current folder of C:, components joined by "\", no leading "\"; empty
    // is the root.
    std::string current_folder;
    DosMouse mouse;
    std::map<uint16_t, uint32_t> selectors;  // the DPMI descriptor table: selector -> linear base
    std::map<uint16_t, uint32_t> file_handles;  // DOS handle -> guest handle of `open_files`
    std::map<uint8_t, DosVector> vectors;
    uint32_t dta = 0;  // linear address of the disk transfer area
    // Next free conventional-memory byte; 0 means nothing was taken yet.
    uint32_t dos_memory_top = 0;
    uint32_t previous_handler = 0;  // guest address of "dos!previous_handler"
};

// Builds the DOS world for a DOS/4GW program, switches the machine tick on
// and opens the game window.
void dos_start(GuestContext& c, uint32_t initial_esp, std::string_view program_path, std::string_view arguments);
