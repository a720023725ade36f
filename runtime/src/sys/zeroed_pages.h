// Memory straight from the system's page allocator, zero until written: a
// page that is never written costs neither time nor resident memory.
#pragma once

#include <cstddef>

// `size` bytes of zero, or null when the system has no room (or `size` is 0).
void* allocate_zeroed_pages(std::size_t size);
// Gives back what allocate_zeroed_pages gave, with the same size; null is
// ignored.
void free_zeroed_pages(void* pages, std::size_t size);
