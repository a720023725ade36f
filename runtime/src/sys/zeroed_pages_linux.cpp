#include "sys/zeroed_pages.h"

#include <sys/mman.h>

void* allocate_zeroed_pages(std::size_t size) {
    if (size == 0) return nullptr;
    // An anonymous private mapping: the kernel hands each page out zero-filled
    // when it is first touched.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void free_zeroed_pages(void* pages, std::size_t size) {
    if (pages != nullptr) munmap(pages, size);
}
