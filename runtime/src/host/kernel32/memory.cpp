// kernel32's memory: heaps and global blocks from the guest heap, virtual
// memory from a bump pointer below the stack, the system's memory reports,
// and thread-local slots.  Guest memory is committed on first touch and
// never released, so nothing here keeps pages.
#include <cstring>

#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/user32/win32.h"
#include "sys/guest_memory.h"

namespace kernel32 {
namespace {

constexpr uint32_t HEAP_ZERO_MEMORY = 8;
// Where VirtualAlloc's blocks must end: the Win32 stack lies above.
constexpr uint64_t kVirtualEnd = 0x6FC00000u;
constexpr uint64_t kVirtualStep = 0x10000u;

uint32_t allocate(GuestContext& c, uint32_t size, bool zeroed) {
    const uint32_t block = guest_alloc(c, size);
    if (zeroed) guest_memset(c, block, size, 0);
    return block;
}

// Copies a block's contents into a new one and frees the old block.
void move_block(GuestContext& c, uint32_t from, uint32_t to, uint32_t new_size) {
    const uint64_t n = std::min<uint64_t>({new_size, guest_block_requested_size(c, from),
                                           clamp_guest_range(from, new_size), clamp_guest_range(to, new_size)});
    std::memmove(guest_ptr(c, to), guest_ptr(c, from), n);
    guest_free(c, from);
}

std::vector<uint32_t>& tls_slots(GuestContext& c) { return c.host->win32->tls_slots; }

}  // namespace

// VirtualAlloc(address, size, type, protection): a block that would reach the
// stack is refused with ERROR_NOT_ENOUGH_MEMORY.
void VirtualAlloc(GuestContext& c) {
    const uint32_t address = stack_arg(c, 1);
    if (address != 0) return hle_return(c, address, 4);
    Host& h = *c.host;
    const uint64_t end = uint64_t(h.virtual_alloc_next) + stack_arg(c, 2);
    if (end > kVirtualEnd) {
        h.last_error = ERROR_NOT_ENOUGH_MEMORY;
        return hle_return(c, 0, 4);
    }
    const uint32_t block = h.virtual_alloc_next;
    h.virtual_alloc_next = static_cast<uint32_t>((end + kVirtualStep - 1) / kVirtualStep * kVirtualStep);
    hle_return(c, block, 4);
}

// HeapAlloc(heap, flags, size)
void HeapAlloc(GuestContext& c) {
    hle_return(c, allocate(c, stack_arg(c, 3), (stack_arg(c, 2) & HEAP_ZERO_MEMORY) != 0), 3);
}

// HeapReAlloc(heap, flags, block, size): always a new block.
void HeapReAlloc(GuestContext& c) {
    const uint32_t size = stack_arg(c, 4);
    const uint32_t block = allocate(c, size, (stack_arg(c, 2) & HEAP_ZERO_MEMORY) != 0);
    move_block(c, stack_arg(c, 3), block, size);
    hle_return(c, block, 4);
}

// HeapFree(heap, flags, block)
void HeapFree(GuestContext& c) {
    guest_free(c, stack_arg(c, 3));
    hle_return(c, 1, 3);
}

// HeapSize(heap, flags, block)
void HeapSize(GuestContext& c) { hle_return(c, guest_block_requested_size(c, stack_arg(c, 3)), 3); }

// GlobalAlloc(flags, size): always zero-filled; the address is the handle.
void GlobalAlloc(GuestContext& c) { hle_return(c, allocate(c, stack_arg(c, 2), true), 2); }

// GlobalReAlloc(block, size, flags): block 0 makes a plain allocation.
void GlobalReAlloc(GuestContext& c) {
    const uint32_t old_block = stack_arg(c, 1), size = stack_arg(c, 2);
    const uint32_t block = allocate(c, size, true);
    if (old_block != 0) move_block(c, old_block, block, size);
    hle_return(c, block, 3);
}

void GlobalFree(GuestContext& c) {
    guest_free(c, stack_arg(c, 1));
    hle_return(c, 0, 1);
}

// GlobalMemoryStatus(MEMORYSTATUS): half of 64 MiB in use.
void GlobalMemoryStatus(GuestContext& c) {
    const uint32_t record = stack_arg(c, 1);
    store_u32(c, record, 32);
    store_u32(c, record + 4, 50);
    for (uint32_t offset = 8; offset < 32; offset += 4) store_u32(c, record + offset, 0x4000000);
    hle_return(c, 0, 1);
}

// GetSystemInfo(SYSTEM_INFO): one 586 processor, 4 KiB pages.
void GetSystemInfo(GuestContext& c) {
    const uint32_t record = stack_arg(c, 1);
    guest_memset(c, record, 36, 0);
    store_u32(c, record + 4, 4096);
    store_u32(c, record + 8, 0x10000);
    store_u32(c, record + 12, 0x7FFF0000);
    store_u32(c, record + 16, 1);
    store_u32(c, record + 20, 1);
    store_u32(c, record + 24, 586);
    store_u32(c, record + 28, 0x10000);
    hle_return(c, 0, 1);
}

void TlsAlloc(GuestContext& c) {
    auto& slots = tls_slots(c);
    slots.push_back(0);
    hle_return(c, static_cast<uint32_t>(slots.size() - 1));
}

// TlsSetValue(index, value): an index TlsAlloc never gave is
// ERROR_INVALID_PARAMETER.
void TlsSetValue(GuestContext& c) {
    auto& slots = tls_slots(c);
    const uint32_t index = stack_arg(c, 1);
    if (index >= slots.size()) {
        c.host->last_error = ERROR_INVALID_PARAMETER;
        return hle_return(c, 0, 2);
    }
    slots[index] = stack_arg(c, 2);
    hle_return(c, 1, 2);
}

// TlsGetValue(index): the last error tells a stored 0 from a failure.
void TlsGetValue(GuestContext& c) {
    auto& slots = tls_slots(c);
    const uint32_t index = stack_arg(c, 1);
    if (index >= slots.size()) {
        c.host->last_error = ERROR_INVALID_PARAMETER;
        return hle_return(c, 0, 1);
    }
    c.host->last_error = 0;
    hle_return(c, slots[index], 1);
}

}  // namespace kernel32
