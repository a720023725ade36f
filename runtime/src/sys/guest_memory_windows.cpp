#include "sys/guest_memory.h"

#include <windows.h>

#include <mutex>

#include <fmt/format.h>

#include "sys/fatal.h"
#include "sys/windows_text.h"

std::atomic<uint8_t*> GUEST_MEMORY_BASE{nullptr};

namespace {
constexpr uint64_t kMapping = GUEST_WINDOW_SIZE + GUEST_WINDOW_GUARD;
constexpr uint64_t kBlock = 0x10000;
std::mutex reserve_mutex;

// Commits the 64 KiB block that holds the address; false when the system
// has no memory left to give.
bool commit_block(uint8_t* base, uintptr_t address) {
    uint8_t* block = base + ((address - reinterpret_cast<uintptr_t>(base)) & ~(kBlock - 1));
    return VirtualAlloc(block, kBlock, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// First in line for every exception: a read or write of the window's
// reserved part commits the block (zero-filled) and runs the instruction
// again.  Whatever else it is goes on to the other handlers and, unhandled,
// to the crash reporter (sys/faults).  Committed blocks are read-write, so
// only a first touch (or a second thread's touch of the same block while
// the first commits it, which commits again harmlessly) lands here; an
// attempt to execute guest memory is no first touch.
LONG WINAPI guest_memory_fault(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& record = *e->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    uint8_t* base = GUEST_MEMORY_BASE.load(std::memory_order_relaxed);
    const uintptr_t address = record.ExceptionInformation[1];
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (base == nullptr || address < start || address - start >= kMapping || record.ExceptionInformation[0] == 8)
        return EXCEPTION_CONTINUE_SEARCH;
    if (commit_block(base, address)) return EXCEPTION_CONTINUE_EXECUTION;
    report_fatal_error(fmt::format("couldn't give the game memory at guest address {:#x}: {}", address - start,
                                   windows_error_text(GetLastError())),
                       SourceLocation::current(), on_main_thread());
}
}  // namespace

uint8_t* reserve_guest_memory() {
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    std::lock_guard lock(reserve_mutex);
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    // Address space only; each 64 KiB block is committed on first touch.
    void* p = VirtualAlloc(nullptr, kMapping, MEM_RESERVE, PAGE_NOACCESS);
    if (p == nullptr)
        fatal_error(fmt::format("couldn't reserve the game's memory: {}", windows_error_text(GetLastError())));
    GUEST_MEMORY_BASE.store(static_cast<uint8_t*>(p));
    AddVectoredExceptionHandler(1, guest_memory_fault);
    return static_cast<uint8_t*>(p);
}

void clear_guest_memory() {
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) VirtualFree(base, kMapping, MEM_DECOMMIT);
}

void back_guest_range(const void* data, std::size_t length) {
    uint8_t* base = GUEST_MEMORY_BASE.load();
    if (base == nullptr || length == 0) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(base), end = start + kMapping;
    const uintptr_t first = std::max(reinterpret_cast<uintptr_t>(data), start);
    const uintptr_t last = std::min(reinterpret_cast<uintptr_t>(data) + length, end);
    for (uintptr_t a = first; a < last; a = (a & ~(kBlock - 1)) + kBlock) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<void*>(a), &info, sizeof info) == sizeof info && info.State == MEM_COMMIT)
            continue;
        if (!commit_block(base, a))
            fatal_error(fmt::format("couldn't give the game memory at guest address {:#x}: {}", a - start,
                                    windows_error_text(GetLastError())));
    }
}

std::vector<uint32_t> committed_guest_blocks() {
    std::vector<uint32_t> blocks;
    uint8_t* base = GUEST_MEMORY_BASE.load();
    if (base == nullptr) return blocks;
    for (uint64_t offset = 0; offset < kMapping;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(base + offset, &info, sizeof info) != sizeof info || info.RegionSize == 0) break;
        const uint64_t end = std::min<uint64_t>(offset + info.RegionSize, kMapping);
        if (info.State == MEM_COMMIT)
            for (uint64_t b = offset / kBlock; b * kBlock < end; ++b) blocks.push_back(uint32_t(b));
        offset = end;
    }
    return blocks;
}
