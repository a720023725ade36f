// DOS/4GW programs in the linear executable (LE) format, loaded into the same
// LoadedImage as PE programs (pe/image.h): the objects moved together so that
// the lowest begins at LE_LOAD_BASE, pages loaded, internal fixups applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

inline constexpr uint32_t LE_LOAD_BASE = 0x1000000;
inline constexpr uint32_t LE_OBJECT_EXECUTABLE = 0x0004;

// One entry of the object table.
struct LeObject {
    uint32_t virtual_size = 0;
    uint32_t base = 0;  // relocation base address (the moved one once placed)
    uint32_t flags = 0;
    uint32_t page_table_index = 0;  // 1-based index of the first object page table entry
    uint32_t page_count = 0;
};

// Entry `index` (0-based) of the object table at file offset `table`; none
// when its first 20 bytes don't lie in the file.
std::optional<LeObject> read_le_object(std::span<const uint8_t> file, uint64_t table, uint64_t index);
