/*
 * Size-class allocator over one growing region. An allocation first takes the most recently freed
 * block of exactly its rounded size, and otherwise advances `heap_top`. A free files the block
 * under the size in its header, so that header word must stay intact for the block's whole life.
 */
#include "host/mod/heap.h"

#include <algorithm>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "sys/fatal.h"

uint32_t guest_alloc(GuestContext& c, uint32_t size) {
    Host& h = *c.host;
    // Rounded in 64 bits: sizes near 2^32 must not wrap to a small block.
    uint64_t rounded = (std::max<uint64_t>(size, 1) + 15) & ~uint64_t(15);
    // Size 20 rounds to 32, so it reuses only a 32-byte block, or takes 48 bytes of new heap with
    // the header.
    if (rounded <= 0xFFFFFFFFull) {
        auto it = h.heap_free_lists.find(static_cast<uint32_t>(rounded));
        if (it != h.heap_free_lists.end() && !it->second.empty()) {
            uint32_t block = it->second.back();
            it->second.pop_back();
            // The rounded size is already right; the contents stay as they were.
            store_u32(c, block - 12, size);
            return block;
        }
    }
    uint64_t top = h.heap_top;
    if (top + 16 + rounded >= GUEST_HEAP_END) fatal_error("the game's heap is full");
    h.heap_top = static_cast<uint32_t>(top + 16 + rounded);
    store_u32(c, static_cast<uint32_t>(top), static_cast<uint32_t>(rounded));
    store_u32(c, static_cast<uint32_t>(top + 4), size);
    return static_cast<uint32_t>(top + 16);
}

void guest_free(GuestContext& c, uint32_t address) {
    if (address == 0) return;
    c.host->heap_free_lists[load_u32(c, address - 16)].push_back(address);
}

uint32_t guest_block_requested_size(const GuestContext& c, uint32_t address) {
    return load_u32(c, address - 12);
}
