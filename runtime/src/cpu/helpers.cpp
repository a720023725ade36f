/*
 * Carries out the instructions whose work is long or belongs to the emulated machine: port access,
 * software interrupts, segment loads, PUSHAD and POPAD, the packing of EFLAGS, and the string
 * instructions. The string helpers share one pattern: normalise the element size, take the
 * direction from DF, add the cached segment base to ESI or EDI, then do the work in bulk where
 * that gives the same bytes as element by element. They finish by putting the index registers and
 * ECX where the processor would have left them. Scans and comparisons leave their flags through
 * compare_flags, and pack_eflags later turns the stored parity byte into PF.
 */
#include "cpu/helpers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "host/pc/machine.h"
#include "sys/guest_memory.h"
#include "sys/fatal.h"

void untranslated(GuestContext&, uint32_t address, const char* name) {
    fatal_error(fmt::format("{} at {:#010x} isn't translated yet", name, address));
}

uint32_t io_in(GuestContext& c, uint16_t port, unsigned size) { return port_in(c, port, size); }

void io_out(GuestContext& c, uint16_t port, unsigned size, uint32_t value) { port_out(c, port, size, value); }

// Keeps the selector and its base in step: the string helpers form addresses from `segment_base`
// alone, so storing a selector without its base would leave them on the old segment.
void load_segment(GuestContext& c, unsigned index, uint16_t selector) {
    if (index > 5) fatal_error(fmt::format("segment index {} is out of bounds for six segments", index));
    c.selectors[index] = selector;
    c.segment_base[index] = selector_base(c, selector);
}

void soft_interrupt(GuestContext& c, uint8_t vector) { dos_interrupt(c, vector); }

uint32_t pack_eflags(const GuestContext& c) {
    // PF is set when the low result byte has an even number of ones, and is worked out only here.
    // Bit 1 always reads as 1 and 0x200 is IF, reported as enabled. With only ZF set and a parity
    // byte of 0, the result is 0x246.
    uint32_t pf = (std::popcount(static_cast<unsigned>(c.parity_byte)) & 1) ? 0 : 1;
    return c.cf | 0x2u | (pf << 2) | (uint32_t(c.zf) << 6) | (uint32_t(c.sf) << 7) | 0x200u |
           (uint32_t(c.df) << 10) | (uint32_t(c.of) << 11);
}

void pushad(GuestContext& c) {
    // The fifth value pushed is ESP as it was before the instruction, so it is saved first. EAX
    // lands at e - 4 and EDI at e - 32, the new top of the stack.
    const uint32_t e = c.esp;
    const uint32_t values[8] = {c.eax, c.ecx, c.edx, c.ebx, e, c.ebp, c.esi, c.edi};
    for (uint32_t i = 0; i < 8; ++i) store_u32(c, e - 4 * (i + 1), values[i]);
    c.esp = e - 32;
}

void popad(GuestContext& c) {
    const uint32_t e = c.esp;
    c.edi = load_u32(c, e);
    c.esi = load_u32(c, e + 4);
    c.ebp = load_u32(c, e + 8);
    // The saved ESP at e + 12 is skipped, as POPAD discards it; ESP just moves past the eight
    // values.
    c.ebx = load_u32(c, e + 16);
    c.edx = load_u32(c, e + 20);
    c.ecx = load_u32(c, e + 24);
    c.eax = load_u32(c, e + 28);
    c.esp = e + 32;
}

void flat_ds_violated(GuestContext& c, uint32_t address) {
    fatal_error(fmt::format("DS has base {:#x} (selector {:#x}) at {:#x}, where code translated for a flat DS "
                            "runs next",
                            c.segment_base[SEG_DS], c.selectors[SEG_DS], address));
}

namespace {

// After this the size is 1, 2 or 4, which the masks, shifts and steps below rely on.
unsigned element_size(unsigned size) { return size == 1 || size == 2 ? size : 4; }

uint32_t read_element(const uint8_t* mem, uint32_t a, unsigned size) {
    switch (size) {
        case 1: return load_u8(mem, a);
        case 2: return load_u16(mem, a);
        default: return load_u32(mem, a);
    }
}

void write_element(uint8_t* mem, uint32_t a, unsigned size, uint32_t v) {
    switch (size) {
        case 1: store_u8(mem, a, static_cast<uint8_t>(v)); break;
        case 2: store_u16(mem, a, static_cast<uint16_t>(v)); break;
        default: store_u32(mem, a, v); break;
    }
}

// Size 4 has its own case because shifting a 32-bit value by 32 is undefined in C++.
uint32_t size_mask(unsigned size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

// The flags of the subtraction a - b at the element size.
void compare_flags(GuestContext& c, uint32_t a, uint32_t b, unsigned size) {
    const uint32_t mask = size_mask(size);
    const uint32_t top = 1u << (8 * size - 1);
    // Both operands are cut to the element size first, so that the unsigned a < b is the borrow at
    // that width.
    a &= mask;
    b &= mask;
    const uint32_t d = (a - b) & mask;
    c.cf = a < b;
    c.zf = d == 0;
    c.sf = (d & top) != 0;
    // Signed overflow: the operands differ in sign and the result's sign differs from a's. For
    // bytes 0x80 - 0x01 the result is 0x7F, so OF is 1 while CF and SF are 0.
    c.of = (((a ^ d) & (a ^ b)) & top) != 0;
    c.parity_byte = static_cast<uint8_t>(d);
}

// The bytes touched by `count` elements of `size` from the element at
// `first`, moving up or down, as one span [low, low + count * size) that lies
// inside the window without wrapping past 2^32.
bool contiguous_span(uint32_t first, uint64_t count, unsigned size, bool down, uint64_t& low) {
    const uint64_t bytes = count * size;
    if (down) {
        // Going down, `first` is the highest element, so the span ends one element above it. Three
        // dwords down from 0x1008 end at 0x100C and give low = 0x1000. An end below the byte count
        // means the run would pass address 0.
        const uint64_t end = uint64_t(first) + size;
        if (end < bytes || end > GUEST_WINDOW_SIZE) return false;
        low = end - bytes;
        return true;
    }
    low = first;
    return uint64_t(first) + bytes <= GUEST_WINDOW_SIZE;
}

// The base of the segment a string source is read through (DS for an index
// out of range).
uint32_t source_base(const GuestContext& c, unsigned source) {
    return c.segment_base[source < 6 ? source : unsigned(SEG_DS)];
}

int32_t step_of(const GuestContext& c, unsigned size) { return c.df ? -int32_t(size) : int32_t(size); }

}  // namespace

void move_elements(uint8_t* mem, uint32_t src, uint32_t dst, uint32_t n, unsigned size, bool down) {
    size = element_size(size);
    const int32_t step = down ? -int32_t(size) : int32_t(size);
    uint64_t src_low, dst_low;
    const uint64_t bytes = uint64_t(n) * size;
    // One element at a time equals memmove unless the destination overlaps
    // the source ahead of the direction of the copy.
    if (contiguous_span(src, n, size, down, src_low) && contiguous_span(dst, n, size, down, dst_low) &&
        (down ? dst_low >= src_low || dst_low + bytes <= src_low : dst_low <= src_low || dst_low >= src_low + bytes)) {
        std::memmove(mem + dst_low, mem + src_low, bytes);
    } else if (!down && dst > src && dst - src >= size && dst - src < bytes && contiguous_span(src, n, size, false, src_low) &&
               contiguous_span(dst, n, size, false, dst_low)) {
        // Forward copy onto itself from above by at least one element: byte
        // by byte gives what element by element gives, the leading bytes
        // repeating with the period of the distance.
        const uint64_t period = dst - src;
        // A distance of 2 turns the bytes A B into A B A B and so on. Below one element's distance
        // this would be wrong: a dword copied 2 bytes up is read whole before it is written, while
        // a byte loop would read bytes it had just changed.
        uint8_t* base = mem + src_low;
        for (uint64_t i = 0; i < bytes; ++i) base[period + i] = base[i];
    } else {
        // What remains is an overlap closer than one element, an overlapping copy downward, or a
        // run that wraps. The 32-bit addresses wrap at 2^32 by themselves.
        uint32_t s = src, d = dst;
        for (uint32_t k = 0; k < n; ++k, s += step, d += step) write_element(mem, d, size, read_element(mem, s, size));
    }
}

void string_movs(GuestContext& c, unsigned size, bool rep, unsigned source) {
    size = element_size(size);
    const int32_t step = step_of(c, size);
    const uint32_t ds = source_base(c, source), es = c.segment_base[SEG_ES];
    if (!rep) {
        write_element(c.mem, es + c.edi, size, read_element(c.mem, ds + c.esi, size));
        c.esi += step;
        c.edi += step;
        return;
    }
    const uint32_t n = c.ecx;
    // REP with ECX at zero does nothing, so the registers stay as they are.
    if (n == 0) return;
    move_elements(c.mem, ds + c.esi, es + c.edi, n, size, c.df);
    // The product is formed in 64 bits and then cut to 32, so a downward move wraps correctly:
    // step -4 with n = 3 adds 0xFFFFFFF4, which is -12.
    c.esi += uint32_t(int64_t(step) * n);
    c.edi += uint32_t(int64_t(step) * n);
    c.ecx = 0;
}

void string_stos(GuestContext& c, unsigned size, bool rep) {
    size = element_size(size);
    const int32_t step = step_of(c, size);
    const uint32_t es = c.segment_base[SEG_ES];
    const uint32_t value = c.eax & size_mask(size);
    if (!rep) {
        write_element(c.mem, es + c.edi, size, value);
        c.edi += step;
        return;
    }
    const uint32_t n = c.ecx;
    if (n == 0) return;
    const uint32_t dst = es + c.edi;
    uint64_t low;
    if (contiguous_span(dst, n, size, c.df, low)) {
        // Every element gets the same value, so the order doesn't matter.
        uint8_t* p = c.mem + low;
        // Each width has its own loop, so that the compiler fills whole
        // vectors at a time.
        if (size == 1) {
            std::memset(p, static_cast<int>(value), n);
        } else if (size == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            for (uint64_t k = 0; k < n; ++k) std::memcpy(p + k * 2, &v, 2);
        } else {
            for (uint64_t k = 0; k < n; ++k) std::memcpy(p + k * 4, &value, 4);
        }
    } else {
        // A span that wraps can't be filled as one host block, so each address is formed in 32
        // bits.
        uint32_t d = dst;
        for (uint32_t k = 0; k < n; ++k, d += step) write_element(c.mem, d, size, value);
    }
    c.edi += uint32_t(int64_t(step) * n);
    c.ecx = 0;
}

void string_lods(GuestContext& c, unsigned size, bool rep, unsigned source) {
    size = element_size(size);
    const int32_t step = step_of(c, size);
    // Without REP the instruction is one round of the same calculation, and ECX is left alone.
    uint32_t n = 1;
    if (rep) {
        n = c.ecx;
        if (n == 0) return;
    }
    // Only the last element stays in the accumulator.
    const uint32_t last = source_base(c, source) + c.esi + uint32_t(int64_t(step) * (n - 1));
    const uint32_t v = read_element(c.mem, last, size);
    const uint32_t mask = size_mask(size);
    // A byte or word load keeps the upper bits of EAX: 0x11223344 with a loaded byte 0xAB becomes
    // 0x112233AB.
    c.eax = (c.eax & ~mask) | v;
    c.esi += uint32_t(int64_t(step) * n);
    if (rep) c.ecx = 0;
}

void string_scas(GuestContext& c, unsigned size, unsigned prefix) {
    size = element_size(size);
    const int32_t step = step_of(c, size);
    const uint32_t es = c.segment_base[SEG_ES];
    const uint32_t acc = c.eax & size_mask(size);
    if (prefix == 0) {
        compare_flags(c, acc, read_element(c.mem, es + c.edi, size), size);
        c.edi += step;
        return;
    }
    const bool repe = prefix == 1;
    uint32_t n = c.ecx;
    // With ECX at zero nothing is compared, so the flags keep their earlier values.
    if (n == 0) return;
    if (!repe && size == 1 && !c.df) {
        // REPNE SCASB upward is the search for a byte: up to the top of the
        // window, then on from address 0 (the usual count, 0xFFFFFFFF, nearly
        // always runs past the top).
        const uint32_t start = es + c.edi;
        const uint64_t below_top = std::min<uint64_t>(n, GUEST_WINDOW_SIZE - start);
        // Without a match all n bytes are scanned; a match counts itself as a round. Searching
        // "ab" and its terminator for 0 with ECX = 0xFFFFFFFF takes 3 rounds: EDI rises by 3 and
        // ECX ends at 0xFFFFFFFC.
        uint64_t rounds = n;
        if (const void* hit = std::memchr(c.mem + start, static_cast<int>(acc), below_top)) {
            rounds = uint64_t(static_cast<const uint8_t*>(hit) - (c.mem + start)) + 1;
        } else if (below_top < n) {
            if (const void* wrapped = std::memchr(c.mem, static_cast<int>(acc), n - below_top))
                rounds = below_top + uint64_t(static_cast<const uint8_t*>(wrapped) - c.mem) + 1;
        }
        // Only the last comparison's flags survive, so one call on the last byte scanned replaces
        // one per byte.
        compare_flags(c, acc, c.mem[uint32_t(start + rounds - 1)], 1);
        c.edi += uint32_t(rounds);
        c.ecx = n - uint32_t(rounds);
        return;
    }
    uint32_t d = es + c.edi;
    while (n != 0) {
        compare_flags(c, acc, read_element(c.mem, d, size), size);
        d += step;
        --n;
        // REPE stops at the first difference, REPNE at the first match. The test follows the step,
        // so EDI ends one element past the one that decided it.
        if (repe ? !c.zf : c.zf) break;
    }
    c.edi = d - es;
    c.ecx = n;
}

void string_cmps(GuestContext& c, unsigned size, unsigned prefix, unsigned source) {
    size = element_size(size);
    const int32_t step = step_of(c, size);
    const uint32_t ds = source_base(c, source), es = c.segment_base[SEG_ES];
    if (prefix == 0) {
        // The source element is the left operand, so CF means that the source is below the
        // destination.
        compare_flags(c, read_element(c.mem, ds + c.esi, size), read_element(c.mem, es + c.edi, size), size);
        c.esi += step;
        c.edi += step;
        return;
    }
    const bool repe = prefix == 1;
    uint32_t n = c.ecx;
    if (n == 0) return;
    uint32_t s = ds + c.esi, d = es + c.edi;
    while (n != 0) {
        compare_flags(c, read_element(c.mem, s, size), read_element(c.mem, d, size), size);
        s += step;
        d += step;
        --n;
        if (repe ? !c.zf : c.zf) break;
    }
    // Taking the bases off again turns the linear addresses back into segment offsets.
    c.esi = s - ds;
    c.edi = d - es;
    c.ecx = n;
}
