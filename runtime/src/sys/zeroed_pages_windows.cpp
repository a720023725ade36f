#include "sys/zeroed_pages.h"

#include <windows.h>

void* allocate_zeroed_pages(std::size_t size) {
    if (size == 0) return nullptr;
    // Committed pages read as zero, and get memory of their own only when
    // first touched.
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_zeroed_pages(void* pages, std::size_t) {
    if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}
