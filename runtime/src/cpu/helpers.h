// Processor helpers that generated code calls for instructions whose work
// belongs to the emulated machine or is long and uniform.
#pragma once

#include <cstdint>

#include "cpu/guest_context.h"

// Stops the game: "{name} at {address:#010x} isn't translated yet".
[[noreturn]] void untranslated(GuestContext& c, uint32_t address, const char* name);

uint32_t io_in(GuestContext& c, uint16_t port, unsigned size);
void io_out(GuestContext& c, uint16_t port, unsigned size, uint32_t value);
void load_segment(GuestContext& c, unsigned index, uint16_t selector);
void soft_interrupt(GuestContext& c, uint8_t vector);

uint32_t pack_eflags(const GuestContext& c);
// The reverse of pack_eflags, as POPF and IRETD read EFLAGS: CF, PF, ZF, SF,
// DF and OF; every other bit is dropped.
inline void unpack_eflags(GuestContext& c, uint32_t v) {
    c.cf = v & 1;
    c.parity_byte = (v & 4) ? 0 : 1;
    c.zf = (v >> 6) & 1;
    c.sf = (v >> 7) & 1;
    c.df = (v >> 10) & 1;
    c.of = (v >> 11) & 1;
}

void pushad(GuestContext& c);
void popad(GuestContext& c);

// Element size 1, 2 or 4 (anything else counts as 4).  `rep`: a REP prefix.
// `source`: the segment (SEG_ES ... SEG_GS) the source is read through, DS
// unless the instruction has a segment prefix; the destination is ES's.
void string_movs(GuestContext& c, unsigned size, bool rep, unsigned source);
// What `n` MOVS of `size` bytes from guest address `src` to `dst` leave in
// guest memory, element after element, down when `down` (DF) is set: the
// body of REP MOVS, and of a copy loop that generated code runs at once.
void move_elements(uint8_t* mem, uint32_t src, uint32_t dst, uint32_t n, unsigned size, bool down);
void string_stos(GuestContext& c, unsigned size, bool rep);
void string_lods(GuestContext& c, unsigned size, bool rep, unsigned source);
// Prefix 0 none, 1 REPE, 2 (or any other non-zero) REPNE.
void string_scas(GuestContext& c, unsigned size, unsigned prefix);
void string_cmps(GuestContext& c, unsigned size, unsigned prefix, unsigned source);

[[noreturn]] void flat_ds_violated(GuestContext& c, uint32_t address);
// Where code translated for any DS hands control to code translated for a
// flat DS: stops unless the DS base is 0.
inline void check_flat_ds(GuestContext& c, uint32_t address) {
    if (c.segment_base[SEG_DS] != 0) [[unlikely]]
        flat_ds_violated(c, address);
}
