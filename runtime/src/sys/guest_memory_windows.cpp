#include "sys/guest_memory.h"

#include <windows.h>

#include <mutex>

#include <fmt/format.h>

#include "sys/fatal.h"
#include "sys/windows_text.h"

std::atomic<uint8_t*> GUEST_MEMORY_BASE{nullptr};

namespace {
constexpr uint64_t kBlock = 0x10000;
constexpr uint64_t kLower = GUEST_MIRROR_SIZE;
constexpr uint64_t kUpper = GUEST_MIRROR_SIZE + GUEST_WINDOW_GUARD;
constexpr uint64_t kReservation = kLower + GUEST_WINDOW_SIZE + kUpper;
constexpr int kTries = 8;
std::mutex reserve_mutex;
HANDLE section = nullptr;

// One view: where it starts relative to the base, how long it is, and the
// offset into the section it shows.
struct View {
    int64_t start;
    uint64_t length;
    uint64_t offset;
};
constexpr View kViews[3] = {{-int64_t(kLower), kLower, GUEST_WINDOW_SIZE - kLower},
                            {0, GUEST_WINDOW_SIZE, 0},
                            {int64_t(GUEST_WINDOW_SIZE), kUpper, 0}};

// A page-file section of the window's size whose pages are only reserved:
// each 64 KiB block is committed (zero-filled) on first touch.
HANDLE new_section() {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE,
                              DWORD(GUEST_WINDOW_SIZE >> 32), DWORD(GUEST_WINDOW_SIZE), nullptr);
}

void unmap_views(uint8_t* base, int count) {
    for (int i = 0; i < count; ++i) UnmapViewOfFile(base + kViews[i].start);
}

// Maps the three views of section `s` at `base`; on failure none stays mapped.
bool map_views(HANDLE s, uint8_t* base) {
    for (int i = 0; i < 3; ++i) {
        const View& v = kViews[i];
        void* at = base + v.start;
        if (MapViewOfFileEx(s, FILE_MAP_READ | FILE_MAP_WRITE, DWORD(v.offset >> 32), DWORD(v.offset),
                            SIZE_T(v.length), at) != at) {
            const DWORD error = GetLastError();
            unmap_views(base, i);
            SetLastError(error);
            return false;
        }
    }
    return true;
}

// The host range of all three views.
bool in_views(uint8_t* base, uintptr_t address) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(base) - kLower;
    return address >= first && address - first < kReservation;
}

// Commits the 64 KiB block that holds the address, in whichever view holds
// it (the views are aligned to 64 KiB); false when the system has no memory
// left to give.
bool commit_block(uintptr_t address) {
    return VirtualAlloc(reinterpret_cast<void*>(address & ~uintptr_t(kBlock - 1)), kBlock, MEM_COMMIT,
                        PAGE_READWRITE) != nullptr;
}

uint32_t guest_address_of(uint8_t* base, uintptr_t address) {
    return uint32_t(address - reinterpret_cast<uintptr_t>(base));
}

// First in line for every exception: a read or write of a view's reserved
// part commits the block (zero-filled) and runs the instruction again.
// Whether a block committed through one view is committed in the others
// differs between systems, so a first touch through any view lands here.
// Whatever else it is goes on to the other handlers and, unhandled, to the
// crash reporter (sys/faults).  Committed blocks are read-write, so only a
// first touch (or a second thread's touch of the same block while the first
// commits it, which commits again harmlessly) lands here; an attempt to
// execute guest memory is no first touch.
LONG WINAPI guest_memory_fault(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& record = *e->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    uint8_t* base = GUEST_MEMORY_BASE.load(std::memory_order_relaxed);
    const uintptr_t address = record.ExceptionInformation[1];
    if (base == nullptr || !in_views(base, address) || record.ExceptionInformation[0] == 8)
        return EXCEPTION_CONTINUE_SEARCH;
    if (commit_block(address)) return EXCEPTION_CONTINUE_EXECUTION;
    report_fatal_error(fmt::format("couldn't give the game memory at guest address {:#x}: {}",
                                   guest_address_of(base, address), windows_error_text(GetLastError())),
                       SourceLocation::current(), on_main_thread());
}

[[noreturn]] void cannot_reserve(DWORD error) {
    fatal_error(fmt::format("couldn't reserve the game's memory: {}", windows_error_text(error)));
}

// Maps the section's three views at a free range, found by reserving and
// releasing it; another thread may take it in between, so try a few times.
// Null, with the system's reason as the last error, when no try held.
uint8_t* map_views_anywhere(HANDLE s) {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        void* p = VirtualAlloc(nullptr, kReservation, MEM_RESERVE, PAGE_NOACCESS);
        if (p == nullptr) return nullptr;
        VirtualFree(p, 0, MEM_RELEASE);
        uint8_t* base = static_cast<uint8_t*>(p) + kLower;
        if (map_views(s, base)) return base;
        error = GetLastError();
    }
    SetLastError(error);
    return nullptr;
}
}  // namespace

uint8_t* reserve_guest_memory() {
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    std::lock_guard lock(reserve_mutex);
    if (uint8_t* base = GUEST_MEMORY_BASE.load()) return base;
    section = new_section();
    if (section == nullptr) cannot_reserve(GetLastError());
    uint8_t* base = map_views_anywhere(section);
    if (base == nullptr) cannot_reserve(GetLastError());
    GUEST_MEMORY_BASE.store(base);
    AddVectoredExceptionHandler(1, guest_memory_fault);
    return base;
}

// A new section in new views: every view reads zero again and nothing is
// committed.  The old views go only once the new ones stand: a range given
// back is free for any thread to take at once (the system's own code among
// them, under Wine), so the window can't count on getting its old place back.
uint8_t* clear_guest_memory() {
    reserve_guest_memory();
    std::lock_guard lock(reserve_mutex);
    uint8_t* old = GUEST_MEMORY_BASE.load();
    HANDLE fresh = new_section();
    uint8_t* base = fresh != nullptr ? map_views_anywhere(fresh) : nullptr;
    if (base == nullptr)
        fatal_error(fmt::format("couldn't clear the game's memory: {}", windows_error_text(GetLastError())));
    GUEST_MEMORY_BASE.store(base);
    unmap_views(old, 3);
    CloseHandle(section);
    section = fresh;
    return base;
}

void back_guest_range(const void* data, std::size_t length) {
    uint8_t* base = GUEST_MEMORY_BASE.load();
    if (base == nullptr || length == 0) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(base), end = start + GUEST_WINDOW_SIZE;
    const uintptr_t first = std::max(reinterpret_cast<uintptr_t>(data), start);
    const uintptr_t last = std::min(reinterpret_cast<uintptr_t>(data) + length, end);
    for (uintptr_t a = first; a < last; a = (a & ~(kBlock - 1)) + kBlock) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<void*>(a), &info, sizeof info) == sizeof info && info.State == MEM_COMMIT)
            continue;
        if (!commit_block(a))
            fatal_error(fmt::format("couldn't give the game memory at guest address {:#x}: {}",
                                    guest_address_of(base, a), windows_error_text(GetLastError())));
    }
}

std::vector<uint32_t> committed_guest_blocks() {
    std::vector<uint32_t> blocks;
    uint8_t* base = GUEST_MEMORY_BASE.load();
    if (base == nullptr) return blocks;
    for (uint64_t offset = 0; offset < GUEST_WINDOW_SIZE;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(base + offset, &info, sizeof info) != sizeof info || info.RegionSize == 0) break;
        const uint64_t end = std::min<uint64_t>(offset + info.RegionSize, GUEST_WINDOW_SIZE);
        if (info.State == MEM_COMMIT)
            for (uint64_t b = offset / kBlock; b * kBlock < end; ++b) blocks.push_back(uint32_t(b));
        offset = end;
    }
    return blocks;
}
