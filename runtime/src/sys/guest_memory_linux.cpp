#include "sys/guest_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "sys/fatal.h"

std::atomic<uint8_t*> GUEST_MEMORY_BASE{nullptr};

namespace {
constexpr uint64_t kLower = GUEST_MIRROR_SIZE;
constexpr uint64_t kUpper = GUEST_MIRROR_SIZE + GUEST_WINDOW_GUARD;
constexpr uint64_t kReservation = kLower + GUEST_WINDOW_SIZE + kUpper;
std::mutex reserve_mutex;
int memory_file = -1;

// Maps `length` bytes of the memory file from `offset` at `at`, shared (or
// copy-on-write); false when the system refuses.
bool map_view(uint8_t* at, uint64_t length, uint64_t offset, int sharing) {
    return mmap(at, length, PROT_READ | PROT_WRITE, sharing | MAP_FIXED | MAP_NORESERVE, memory_file,
                off_t(offset)) != MAP_FAILED;
}

// The views are shared mappings, which a forked child would share too: what
// it wrote would land in its parent's memory.  The child (a death test's, or
// one about to run another program) gets a copy-on-write view of the window
// instead, and no mirrors, so a wrapping access there faults rather than
// reading a copy that its own writes left behind.
void give_a_child_its_own_window() {
    uint8_t* base = GUEST_MEMORY_BASE.load(std::memory_order_relaxed);
    if (base == nullptr) return;
    mmap(base - kLower, kReservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    if (!map_view(base, GUEST_WINDOW_SIZE, 0, MAP_PRIVATE)) _exit(125);
}

[[noreturn]] void cannot_reserve() {
    fatal_error(fmt::format("couldn't reserve the game's memory: {}", std::strerror(errno)));
}
}  // namespace

uint8_t* reserve_guest_memory() {
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    std::lock_guard lock(reserve_mutex);
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    // A sparse memory file: the kernel gives each page zero-filled on first
    // touch, so no fault handler is needed, and each page is one page of
    // memory however many views reach it.
    memory_file = memfd_create("guest memory", MFD_CLOEXEC);
    if (memory_file < 0) cannot_reserve();
    if (ftruncate(memory_file, off_t(GUEST_WINDOW_SIZE)) != 0) cannot_reserve();
    void* p = mmap(nullptr, kReservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) cannot_reserve();
    uint8_t* base = static_cast<uint8_t*>(p) + kLower;
    if (!map_view(base - kLower, kLower, GUEST_WINDOW_SIZE - kLower, MAP_SHARED) ||
        !map_view(base, GUEST_WINDOW_SIZE, 0, MAP_SHARED) ||
        !map_view(base + GUEST_WINDOW_SIZE, kUpper, 0, MAP_SHARED))
        cannot_reserve();
    GUEST_MEMORY_BASE.store(base);
    pthread_atfork(nullptr, nullptr, give_a_child_its_own_window);
    return base;
}

uint8_t* clear_guest_memory() {
    uint8_t* base = reserve_guest_memory();
    if (fallocate(memory_file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(GUEST_WINDOW_SIZE)) != 0)
        fatal_error(fmt::format("couldn't clear the game's memory: {}", std::strerror(errno)));
    return base;
}

// The kernel backs a page on first touch, a system call's too.
void back_guest_range(const void*, std::size_t) {}

std::vector<uint32_t> committed_guest_blocks() {
    std::vector<uint32_t> blocks;
    uint8_t* base = GUEST_MEMORY_BASE.load();
    if (base == nullptr) return blocks;
    constexpr uint64_t kPage = 4096, kBlock = 0x10000;
    std::vector<unsigned char> resident(GUEST_WINDOW_SIZE / kPage);
    if (mincore(base, GUEST_WINDOW_SIZE, resident.data()) != 0) return blocks;
    for (uint64_t page = 0; page < resident.size(); ++page)
        if ((resident[page] & 1) && (blocks.empty() || blocks.back() != page * kPage / kBlock))
            blocks.push_back(uint32_t(page * kPage / kBlock));
    return blocks;
}
