// EFLAGS packing against the processor's PUSHF, and the helpers for PUSHAD,
// POPAD, segments, untranslated instructions and the flat-DS check.
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "cpu/guest_fixture.h"
#include "sys/stop_message.h"

namespace {

using StackHelpers = GuestMemoryTest;

// One arithmetic instruction natively: flags loaded with POPF, the
// instruction, flags read back with PUSHF.  The stack steps over the red zone.
#define ARITHMETIC(name, instruction)                                                                   \
    uint32_t name(uint32_t a, uint32_t b, uint64_t& flags) {                                           \
        asm volatile("lea -128(%%rsp), %%rsp\n\tpushq %[f]\n\tpopfq\n\t" instruction                    \
                     "\n\tpushfq\n\tpopq %[f]\n\tcld\n\tlea 128(%%rsp), %%rsp"                           \
                     : [a] "+r"(a), [f] "+r"(flags)                                                     \
                     : [b] "r"(b)                                                                       \
                     : "cc");                                                                           \
        return a;                                                                                       \
    }
// NEG, INC, DEC and the shifts take no second operand and ignore b. ADC and SBB consume the
// incoming CF, while INC and DEC leave it as it was, so the flags loaded beforehand are part of
// the input. The %b and %w forms work on the low byte or word of the register, and the upper bits
// of a pass through into the result.
ARITHMETIC(add32, "addl %[b], %[a]")
ARITHMETIC(sub32, "subl %[b], %[a]")
ARITHMETIC(adc32, "adcl %[b], %[a]")
ARITHMETIC(sbb32, "sbbl %[b], %[a]")
ARITHMETIC(and32, "andl %[b], %[a]")
ARITHMETIC(or32, "orl %[b], %[a]")
ARITHMETIC(xor32, "xorl %[b], %[a]")
ARITHMETIC(neg32, "negl %[a]")
ARITHMETIC(inc32, "incl %[a]")
ARITHMETIC(dec32, "decl %[a]")
ARITHMETIC(add8, "addb %b[b], %b[a]")
ARITHMETIC(sub16, "subw %w[b], %w[a]")
ARITHMETIC(shl32, "shll $3, %[a]")
ARITHMETIC(sar32, "sarl $1, %[a]")
#undef ARITHMETIC

TEST(PackEflags, MatchesPushfAfterRealArithmetic) {
    using Op = uint32_t (*)(uint32_t, uint32_t, uint64_t&);
    const struct {
        const char* name;
        Op op;
    } ops[] = {{"add", add32}, {"sub", sub32}, {"adc", adc32}, {"sbb", sbb32}, {"and", and32},
               {"or", or32},   {"xor", xor32}, {"neg", neg32}, {"inc", inc32}, {"dec", dec32},
               {"add8", add8}, {"sub16", sub16}, {"shl", shl32}, {"sar", sar32}};
    // The fixed seed makes every run test the same values, so a failure can be repeated.
    std::mt19937 rng(29);
    const uint32_t edges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    GuestContext c;
    int failures = 0;
    for (const auto& op : ops) {
        for (int i = 0; i < 3000; ++i) {
            // The first 121 rounds take every ordered pair of the 11 edge values: i = 25 gives a =
            // edges[3] = 0x80 and b = edges[2] = 0x7F. Later rounds are random.
            const uint32_t a = i < 121 ? edges[i % 11] : uint32_t(rng());
            const uint32_t b = i < 121 ? edges[i / 11] : uint32_t(rng());
            // Start from random CF, PF, AF, ZF, SF, OF and DF.
            uint64_t flags = 0x2 | (rng() & 0x0CD5);
            // The call overwrites flags with what PUSHF gave. IF isn't among the loaded bits, but
            // POPF in user mode can't change it, so it reads back set and matches the fixed bit 9.
            // TF must stay out of the mask, since setting it would trap.
            const uint32_t result = op.op(a, b, flags);
            // The flag bytes as generated code keeps them: PF only through
            // the low byte of the result.
            c.cf = flags & 1;
            c.zf = (flags >> 6) & 1;
            c.sf = (flags >> 7) & 1;
            c.df = (flags >> 10) & 1;
            // Shifting left by 3 leaves OF architecturally undefined. Copying whatever the
            // processor produced keeps that case comparable.
            c.of = (flags >> 11) & 1;
            // PF covers the low eight bits whatever the operand size, so one byte serves the 8, 16
            // and 32-bit forms alike.
            c.parity_byte = static_cast<uint8_t>(result);
            const uint32_t expected = uint32_t(flags) & 0xFFF & ~0x10u;  // AF isn't kept
            // The counter moves only on a mismatch: messages end after ten, but the total stays
            // exact.
            if (pack_eflags(c) != expected && failures++ < 10)
                ADD_FAILURE() << fmt::format("{} {:#x}, {:#x}: pushf {:#x}, pack_eflags {:#x}", op.name, a, b, flags,
                                             pack_eflags(c));
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(PackEflags, FixedBitsAndTheReverseMapping) {
    GuestContext c;
    // One set bit is odd parity, so PF is clear and just bits 1 and 9 remain. Zero has an even
    // count of set bits, which adds PF (4) and gives 0x206.
    c.parity_byte = 1;
    EXPECT_EQ(pack_eflags(c), 0x202u);
    c.parity_byte = 0;
    EXPECT_EQ(pack_eflags(c), 0x206u);
    // POPF and IRET keep CF, PF, ZF, SF, DF and OF; PUSHF gives them back
    // with bits 1 and 9 set and never AF.
    std::mt19937 rng(31);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t v = rng();
        unpack_eflags(c, v);
        // The context is reused, so a flag left over from the previous value would show here. All
        // ones must come back as 0xEC7, and zero as 0x202.
        ASSERT_EQ(pack_eflags(c), (v & 0x0CC5u) | 0x202u) << fmt::format("{:#x}", v);
    }
}

TEST_F(StackHelpers, PushadThenPopadRestoresEveryRegister) {
    c.eax = 0xA0, c.ecx = 0xC0, c.edx = 0xD0, c.ebx = 0xB0;
    c.esp = 0x10000, c.ebp = 0xBB, c.esi = 0x51, c.edi = 0xD1;
    pushad(c);
    EXPECT_EQ(c.esp, 0x10000u - 32);
    // EAX is pushed first and so lies highest. The fourth slot, at +12, holds ESP as it was before
    // the first push.
    const uint32_t layout[8] = {0xD1, 0x51, 0xBB, 0x10000, 0xB0, 0xD0, 0xC0, 0xA0};  // EDI first
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(load_u32(c, c.esp + 4 * i), layout[i]) << i;

    store_u32(c, c.esp + 12, 0x12345678);  // the ESP slot is skipped by POPAD
    c.eax = c.ecx = c.edx = c.ebx = c.ebp = c.esi = c.edi = 0;
    popad(c);
    // ESP comes from stepping over the 32 bytes, 0xFFE0 + 32, and not from the overwritten slot.
    EXPECT_EQ(c.esp, 0x10000u);
    EXPECT_EQ(c.eax, 0xA0u);
    EXPECT_EQ(c.ecx, 0xC0u);
    EXPECT_EQ(c.edx, 0xD0u);
    EXPECT_EQ(c.ebx, 0xB0u);
    EXPECT_EQ(c.ebp, 0xBBu);
    EXPECT_EQ(c.esi, 0x51u);
    EXPECT_EQ(c.edi, 0xD1u);

    // The stack wraps at 32 bits.
    c.esp = 0x10;
    // EAX, ECX, EDX and EBX go to 0xC, 8, 4 and 0; the other four continue from 0xFFFFFFFC down to
    // 0xFFFFFFF0.
    pushad(c);
    EXPECT_EQ(c.esp, 0xFFFFFFF0u);
    EXPECT_EQ(load_u32(c, 0xC), 0xA0u);
    EXPECT_EQ(load_u32(c, 0xFFFFFFF0u), 0xD1u);
    popad(c);
    EXPECT_EQ(c.esp, 0x10u);
}

TEST_F(StackHelpers, ReturnZeroSetsEaxAndReturns) {
    c.eax = 0x55;
    c.esp = 0x8000;
    store_u32(c, 0x8000, 0x01002345);
    // The helper acts as a whole routine: it takes the return address from the top of the stack
    // into next_eip and releases those 4 bytes only.
    return_zero(c);
    EXPECT_EQ(c.eax, 0u);
    EXPECT_EQ(c.next_eip, 0x01002345u);
    EXPECT_EQ(c.esp, 0x8004u);
}

TEST(ProcessorHelpers, StopMessages) {
    GuestContext c;
    const auto stop_of = [](auto&& call) { return stop_message(call); };
    // This message pads the address to eight digits; the flat-DS message below doesn't.
    EXPECT_EQ(stop_of([&] { untranslated(c, 0x1000ABC, "fbstp"); }), "fbstp at 0x01000abc isn't translated yet");

    c.segment_base[SEG_DS] = 0x10000;
    c.selectors[SEG_DS] = 0x47;
    EXPECT_EQ(stop_of([&] { check_flat_ds(c, 0x3000010); }),
              "DS has base 0x10000 (selector 0x47) at 0x3000010, where code translated for a flat DS runs next");
    // The selector stays 0x47, so the base alone decides whether DS counts as flat.
    c.segment_base[SEG_DS] = 0;
    EXPECT_EQ(stop_of([&] { check_flat_ds(c, 0x3000010); }), NO_STOP);

    // The processor has six segment registers, so index 6 names none. Only the fact of stopping is
    // checked, not the wording.
    EXPECT_NE(stop_of([&] { load_segment(c, 6, 0x2B); }), NO_STOP);
}

TEST(ProcessorHelpers, LoadSegmentStoresTheSelectorAndItsBase) {
    GuestContext c;
    // A nonzero base beforehand shows that the load really writes the base, for the null selector
    // as well as for 0x2B.
    c.segment_base[SEG_FS] = 0x1234;
    load_segment(c, SEG_FS, 0);
    EXPECT_EQ(c.selectors[SEG_FS], 0);
    EXPECT_EQ(c.segment_base[SEG_FS], 0u);
    c.segment_base[SEG_GS] = 0x1234;
    load_segment(c, SEG_GS, 0x2B);
    EXPECT_EQ(c.selectors[SEG_GS], 0x2B);
    EXPECT_EQ(c.segment_base[SEG_GS], 0u);
    // This relies on a fresh context starting with 0x2B in the first four selectors.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.selectors[i], 0x2B) << "other segments untouched";
}

}  // namespace
