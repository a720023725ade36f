// The DOS Protected Mode Interface (INT 31h) as DOS/4GW offers it, and the
// descriptor table behind `selector_base`.  Guest code stays flat: only the
// selectors the game makes get a base of their own.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/dos/dos.h"
#include "host/dos/dos_internal.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/pc/guest_bytes.h"
#include "host/pc/machine.h"
#include "host/pc/registers.h"
#include "host/vga/vga.h"
#include "sys/fatal.h"

namespace {

constexpr uint16_t FIRST_SELECTOR = 0x80, LAST_SELECTOR = 0xFFF8;
constexpr uint32_t DOS_MEMORY_START = 0x10000, DOS_MEMORY_END = 0xA0000;

// DPMI error codes.
constexpr uint16_t DESCRIPTOR_UNAVAILABLE = 0x8011;
constexpr uint16_t LINEAR_MEMORY_UNAVAILABLE = 0x8012;
constexpr uint16_t DPMI_INVALID_HANDLE = 0x8023;
constexpr uint16_t DOS_INSUFFICIENT_MEMORY = 8;

// Where the empty double-byte character table of INT 21h 6300h lives: past
// the program segment prefix, so that it never lands on the command tail.
constexpr uint32_t DBCS_TABLE = 0x5100;

void fail(GuestContext& c, uint16_t code) {
    set_low16(c.eax, code);
    c.cf = 1;
}

void split32(uint32_t& high_reg, uint32_t& low_reg, uint32_t value) {
    set_low16(high_reg, value >> 16);
    set_low16(low_reg, value);
}

uint32_t join32(uint32_t high_reg, uint32_t low_reg) { return (high_reg << 16) | (low_reg & 0xFFFF); }

// The lowest selector of 0x80, 0x88, ... that starts `count` free selectors
// one after another; none when no such run is left.
std::optional<uint16_t> free_selector_run(const DosState& dos, uint32_t count) {
    uint32_t start = FIRST_SELECTOR;
    for (auto it = dos.selectors.lower_bound(FIRST_SELECTOR); it != dos.selectors.end(); ++it) {
        if (it->first % 8 != 0 || it->first < start) continue;
        if ((it->first - start) / 8 >= count) break;
        start = it->first + 8u;
    }
    if (start + 8u * (count - 1) > LAST_SELECTOR) return std::nullopt;
    return static_cast<uint16_t>(start);
}

// Whether the guest heap can still give a block of this size; DPMI reports a
// failure instead of the heap stopping the game.
bool heap_has_room(const Host& h, uint64_t size) {
    const uint64_t rounded = (std::max<uint64_t>(size, 1) + 15) & ~uint64_t(15);
    if (auto it = h.heap_free_lists.find(static_cast<uint32_t>(rounded));
        rounded <= 0xFFFFFFFFull && it != h.heap_free_lists.end() && !it->second.empty())
        return true;
    return uint64_t(h.heap_top) + 16 + rounded < GUEST_HEAP_END;
}

bool is_heap_block(const Host& h, uint32_t block) { return block >= GUEST_HEAP_START + 16 && block < h.heap_top; }

void allocate_descriptors(GuestContext& c) {
    DosState& dos = *c.host->dos;
    // The game reaches the others by adding the increment of 0003h to the
    // first, so they must follow one another.
    const uint32_t count = std::max<uint32_t>(c.ecx & 0xFFFF, 1);
    const std::optional<uint16_t> first = free_selector_run(dos, count);
    if (!first) return fail(c, DESCRIPTOR_UNAVAILABLE);
    for (uint32_t i = 0; i < count; ++i) dos.selectors[static_cast<uint16_t>(*first + 8 * i)] = 0;
    set_low16(c.eax, *first);
}

void allocate_dos_memory(GuestContext& c) {
    DosState& dos = *c.host->dos;
    const uint32_t base = std::max(dos.dos_memory_top, DOS_MEMORY_START);
    const uint32_t bytes = (c.ebx & 0xFFFF) * 16;
    if (base > DOS_MEMORY_END || bytes > DOS_MEMORY_END - base) {
        set_low16(c.ebx, base > DOS_MEMORY_END ? 0 : (DOS_MEMORY_END - base) / 16);
        return fail(c, DOS_INSUFFICIENT_MEMORY);
    }
    auto selector = alloc_selector(dos, base);
    if (!selector) return fail(c, DESCRIPTOR_UNAVAILABLE);
    dos.dos_memory_top = base + bytes;
    guest_memset(c, base, bytes, 0);
    set_low16(c.edx, *selector);
    set_low16(c.eax, base / 16);
}

void free_memory_information(GuestContext& c) {
    uint8_t block[48];
    std::memset(block, 0xFF, sizeof block);
    const uint32_t values[][2] = {{0x00, 0x4000000}, {0x04, 0x4000}, {0x08, 0x4000}, {0x14, 0x4000}};
    for (auto [offset, value] : values) std::memcpy(block + offset, &value, 4);
    copy_to_guest(c, c.segment_base[SEG_ES] + c.edi, block);
}

void allocate_memory(GuestContext& c) {
    const uint32_t size = join32(c.ebx, c.ecx);
    if (!heap_has_room(*c.host, size)) return fail(c, LINEAR_MEMORY_UNAVAILABLE);
    const uint32_t block = guest_alloc(c, size);
    guest_memset(c, block, size, 0);
    split32(c.ebx, c.ecx, block);
    split32(c.esi, c.edi, block);
}

void resize_memory(GuestContext& c) {
    Host& h = *c.host;
    const uint32_t size = join32(c.ebx, c.ecx), old_block = join32(c.esi, c.edi);
    if (!is_heap_block(h, old_block)) return fail(c, DPMI_INVALID_HANDLE);
    if (!heap_has_room(h, size)) return fail(c, LINEAR_MEMORY_UNAVAILABLE);
    const uint32_t block = guest_alloc(c, size);
    const uint32_t kept = std::min(size, guest_block_requested_size(c, old_block));
    copy_within_guest(c, block, old_block, static_cast<uint32_t>(clamp_guest_range(old_block, kept)));
    split32(c.ebx, c.ecx, block);
    split32(c.esi, c.edi, block);
}

// Offsets in the real-mode call structure of 0300h.
enum RealModeField : uint32_t {
    RM_EDI = 0x00, RM_ESI = 0x04, RM_EBX = 0x10, RM_EDX = 0x14, RM_ECX = 0x18, RM_EAX = 0x1C,
    RM_FLAGS = 0x20, RM_ES = 0x22, RM_DS = 0x24,
};

void simulate_real_mode_interrupt(GuestContext& c) {
    const uint32_t s = c.segment_base[SEG_ES] + c.edi;
    const uint8_t vector = c.ebx & 0xFF;
    VideoBiosCall call{load_u32(c, s + RM_EAX), load_u32(c, s + RM_EBX), load_u32(c, s + RM_ECX),
                       load_u32(c, s + RM_EDX), load_u32(c, s + RM_EDI), 0, load_u16(c, s + RM_ES)};
    const uint32_t ax = call.eax & 0xFFFF;
    bool handled = false;
    if (vector == 0x10) {
        // The palette block of 1012h is at ES:DX, every other buffer at ES:DI.
        const uint32_t offset = ax == 0x1012 ? call.edx : call.edi;
        call.buffer = call.segment * 16u + (offset & 0xFFFF);
        handled = video_bios(c, call);
    } else if (vector == 0x21 && ax == 0x6300) {
        store_u16(c, DBCS_TABLE, 0);
        store_u16(c, s + RM_DS, DBCS_TABLE >> 4);
        store_u32(c, s + RM_ESI, DBCS_TABLE & 0xF);
        handled = true;
    } else if (vector == 0x2F && high8(call.eax) == 0x15) {
        MscdexRegisters r{call.eax, call.ebx, call.ecx, call.edx, call.edi};
        handled = mscdex_request(c, r, call.segment * 16u + (call.ebx & 0xFFFF));
        call.eax = r.eax, call.ebx = r.ebx, call.ecx = r.ecx, call.edx = r.edx, call.edi = r.edi;
    }
    if (!handled)
        fatal_error(fmt::format("the runtime doesn't have real-mode int {:02x}h with ax={:04x} bx={:04x} cx={:04x} "
                                "dx={:04x} yet",
                                vector, ax, call.ebx & 0xFFFF, call.ecx & 0xFFFF, call.edx & 0xFFFF));
    store_u32(c, s + RM_EAX, call.eax);
    store_u32(c, s + RM_EBX, call.ebx);
    store_u32(c, s + RM_ECX, call.ecx);
    store_u32(c, s + RM_EDX, call.edx);
    store_u32(c, s + RM_EDI, call.edi);
    store_u16(c, s + RM_FLAGS, load_u16(c, s + RM_FLAGS) & ~1u);
}

}  // namespace

std::optional<uint16_t> alloc_selector(DosState& dos, uint32_t base) {
    uint32_t candidate = FIRST_SELECTOR;
    for (auto it = dos.selectors.lower_bound(FIRST_SELECTOR); it != dos.selectors.end() && it->first <= candidate;
         ++it)
        if (it->first == candidate) candidate += 8;
    if (candidate > LAST_SELECTOR) return std::nullopt;
    dos.selectors[static_cast<uint16_t>(candidate)] = base;
    return static_cast<uint16_t>(candidate);
}

uint32_t selector_base(GuestContext& c, uint16_t selector) {
    if (selector == 0 || selector == FLAT_SELECTOR) return 0;
    auto& table = c.host->dos->selectors;
    if (auto it = table.find(selector); it != table.end()) return it->second;
    // Entered as flat, so it is reported once.
    fmt::print("unknown selector {:#x}, taken as flat\n", selector);
    table[selector] = 0;
    return 0;
}

void dpmi_services(GuestContext& c) {
    DosState& dos = *c.host->dos;
    const uint16_t bx = c.ebx & 0xFFFF;
    c.cf = 0;
    switch (c.eax & 0xFFFF) {
        case 0x0000: allocate_descriptors(c); break;
        case 0x0001: dos.selectors.erase(bx); break;
        case 0x0003: set_low16(c.eax, 8); break;
        case 0x0006: split32(c.ecx, c.edx, selector_base(c, bx)); break;
        case 0x0007: dos.selectors[bx] = join32(c.ecx, c.edx); break;
        case 0x0008: case 0x0009: break;
        case 0x000A:
            if (auto alias = alloc_selector(dos, selector_base(c, bx))) set_low16(c.eax, *alias);
            else fail(c, DESCRIPTOR_UNAVAILABLE);
            break;
        case 0x0100: allocate_dos_memory(c); break;
        case 0x0101: case 0x0102: break;
        case 0x0200:
            set_low16(c.ecx, 0);
            set_low16(c.edx, 0);
            break;
        case 0x0201: case 0x0202: case 0x0203: break;
        case 0x0204:
            if (auto it = dos.vectors.find(c.ebx & 0xFF); it != dos.vectors.end()) {
                set_low16(c.ecx, it->second.selector);
                c.edx = it->second.offset;
            } else {
                set_low16(c.ecx, FLAT_SELECTOR);
                c.edx = dos.previous_handler;
            }
            break;
        case 0x0205: dos.vectors[c.ebx & 0xFF] = DosVector{uint16_t(c.ecx), c.edx}; break;
        case 0x0300: simulate_real_mode_interrupt(c); break;
        case 0x0400:
            set_low16(c.eax, 0x005A);
            set_low16(c.ebx, 5);
            set_low8(c.ecx, 4);
            set_low16(c.edx, 0x0870);
            break;
        case 0x0500: free_memory_information(c); break;
        case 0x0501: allocate_memory(c); break;
        case 0x0502: break;
        case 0x0503: resize_memory(c); break;
        case 0x0600: case 0x0601: case 0x0602: case 0x0603: break;
        case 0x0604: split32(c.ebx, c.ecx, 0x1000); break;
        case 0x0800: split32(c.ebx, c.ecx, lfb_address(c, join32(c.ebx, c.ecx))); break;
        case 0x0801: break;
        case 0x0900: case 0x0901: case 0x0902: set_low8(c.eax, 1); break;
        default: missing_interrupt_service(c, 0x31);
    }
}
