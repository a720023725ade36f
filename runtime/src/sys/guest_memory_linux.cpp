#include "sys/guest_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "sys/fatal.h"

std::atomic<uint8_t*> GUEST_MEMORY_BASE{nullptr};

namespace {
constexpr uint64_t kMapping = GUEST_WINDOW_SIZE + GUEST_WINDOW_GUARD;
std::mutex reserve_mutex;
}  // namespace

uint8_t* reserve_guest_memory() {
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    std::lock_guard lock(reserve_mutex);
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    // An anonymous private mapping without reserved swap: the kernel gives
    // each page zero-filled on first touch, so no fault handler is needed.
    void* p = mmap(nullptr, kMapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED)
        fatal_error(fmt::format("couldn't reserve the game's memory: {}", std::strerror(errno)));
    GUEST_MEMORY_BASE.store(static_cast<uint8_t*>(p));
    return static_cast<uint8_t*>(p);
}

void clear_guest_memory() {
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) madvise(base, kMapping, MADV_DONTNEED);
}

// The kernel backs a page on first touch, a system call's too.
void back_guest_range(const void*, std::size_t) {}

std::vector<uint32_t> committed_guest_blocks() {
    std::vector<uint32_t> blocks;
    uint8_t* base = GUEST_MEMORY_BASE.load();
    if (base == nullptr) return blocks;
    constexpr uint64_t kPage = 4096, kBlock = 0x10000;
    std::vector<unsigned char> resident(kMapping / kPage);
    if (mincore(base, kMapping, resident.data()) != 0) return blocks;
    for (uint64_t page = 0; page < resident.size(); ++page)
        if ((resident[page] & 1) && (blocks.empty() || blocks.back() != page * kPage / kBlock))
            blocks.push_back(uint32_t(page * kPage / kBlock));
    return blocks;
}
