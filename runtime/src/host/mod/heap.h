// The guest heap: blocks of guest memory for the game and for the runtime's
// own guest-visible objects.  A block at B has a 16-byte header: the rounded
// size at B - 16 and the requested size at B - 12.
#pragma once

#include <cstdint>

struct GuestContext;

inline constexpr uint32_t GUEST_HEAP_START = 0x20000000u;
inline constexpr uint32_t GUEST_HEAP_END = 0x60000000u;

uint32_t guest_alloc(GuestContext& c, uint32_t size);
void guest_free(GuestContext& c, uint32_t address);
// The requested size recorded in a block's header.
uint32_t guest_block_requested_size(const GuestContext& c, uint32_t address);
