// Data moves, integer arithmetic and logic with their flags, conditional
// moves and sets, the flag instructions, and multiplication and division.
#include "emit.h"

namespace {

// The value of x (a uint32_t expression of `bits` bits) sign-extended to
// int64_t.
std::string sext(unsigned bits, const std::string& x) {
    // The inner cast drops whatever x holds above its width, so a wide product can be passed
    // whole: at 8 bits 0x180 is cut to 0x80 and becomes -128. A width other than 8 or 16 counts as
    // 32.
    switch (bits) {
        case 8: return fmt::format("int64_t(int8_t({}))", x);
        case 16: return fmt::format("int64_t(int16_t({}))", x);
        default: return fmt::format("int64_t(int32_t({}))", x);
    }
}

bool is_imm(const Insn& insn, int i) { return insn.op(i).type == ZYDIS_OPERAND_TYPE_IMMEDIATE; }

}  // namespace

// Adds the store only when `live` has the flag's bit, so a flag that nothing reads costs no
// generated code. The value is C++ text, evaluated when the generated code runs.
void Emitter::flag(uint8_t live, uint8_t bit, const std::string& field, const std::string& value) {
    if (live & bit) line("c.{} = uint8_t({});", field, value);
}

// The generated code must already hold the result in a local `r`, masked to w bits: a stray higher
// bit would make "r == 0" fail. PF is kept as the result's low byte, and its parity is worked out
// only where the flag is read.
void Emitter::result_flags(unsigned w, uint8_t live) {
    flag(live, FLAG_ZF, "zf", "r == 0");
    flag(live, FLAG_SF, "sf", fmt::format("(r >> {}) & 1u", w - 1));
    flag(live, FLAG_PF, "parity_byte", "r");
}

// Returns false for an instruction it doesn't render. Moves and flag instructions come first, then
// SETcc and CMOVcc by category, then stack steps, and last the arithmetic that sets flags as
// `live` asks.
bool Emitter::emit_integer(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned w = insn.z.operand_width;
    // Values travel in uint32_t locals whatever the operand width, so a result that can carry out
    // of the width is cut back: an 8-bit 0xff + 1 gives 0x100, and the mask leaves 0.
    const std::string M = mask(w);
    const std::string top = std::to_string(w - 1);
    auto source = [&](int i) { return is_imm(insn, i) ? imm(insn, i, w) : read(insn, i); };

    switch (m) {
        // Nothing is emitted, but true still marks the instruction as handled.
        case ZYDIS_MNEMONIC_NOP: case ZYDIS_MNEMONIC_CLI: case ZYDIS_MNEMONIC_STI: return true;
        case ZYDIS_MNEMONIC_MOV:
            bind_address(insn);
            line("{}", write(insn, 0, is_imm(insn, 1) ? imm(insn, 1, width(insn, 0)) : read(insn, 1)));
            return true;
        case ZYDIS_MNEMONIC_MOVZX:
            bind_address(insn);
            line("{}", write(insn, 0, read(insn, 1)));
            return true;
        case ZYDIS_MNEMONIC_MOVSX:
            bind_address(insn);
            // The sign comes from the source's own width, not the operand width w: a byte 0x80
            // becomes 0xffffff80.
            line("{}", write(insn, 0, fmt::format("uint32_t({})", sext(width(insn, 1), read(insn, 1)))));
            return true;
        case ZYDIS_MNEMONIC_LEA:
            // LEA stores the computed offset and loads nothing, so no address is bound for it.
            if (is_self_lea(insn)) return true;
            line("{}", write(insn, 0, offset(insn.op(1))));
            return true;
        case ZYDIS_MNEMONIC_XCHG:
            bind_address(insn);
            // Both old values are taken before either write, since the first write may change what
            // the second operand reads.
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t b = {};", read(insn, 1));
            line("{}", write(insn, 0, "b"));
            line("{}", write(insn, 1, "a"));
            return true;
        case ZYDIS_MNEMONIC_CWDE: line("c.eax = uint32_t(int32_t(int16_t(c.eax)));"); return true;
        case ZYDIS_MNEMONIC_CBW: line("{}", reg_write(ZYDIS_REGISTER_AX, "uint32_t(int16_t(int8_t(c.eax)))")); return true;
        // The arithmetic shift copies the sign bit through EDX: 0 for a positive EAX, 0xffffffff
        // for a negative one.
        case ZYDIS_MNEMONIC_CDQ: line("c.edx = uint32_t(int32_t(c.eax) >> 31);"); return true;
        case ZYDIS_MNEMONIC_CWD:
            line("{}", reg_write(ZYDIS_REGISTER_DX, "uint32_t(int32_t(int16_t(c.eax)) >> 16)"));
            return true;
        case ZYDIS_MNEMONIC_XLAT:
            line("{}", reg_write(ZYDIS_REGISTER_AL,
                                 fmt::format("load_u8({}, uint32_t({}c.ebx + (c.eax & 0xffu)))", mem(),
                                             any_ds() ? options_.segment_base(3) + " + " : "")));
            return true;
        case ZYDIS_MNEMONIC_BSWAP:
            // The processor leaves the 16-bit form undefined, so only the 32-bit one is rendered.
            if (w != 32) return false;
            line("{}", write(insn, 0, fmt::format("__builtin_bswap32({})", read(insn, 0))));
            return true;
        // These flag instructions store without looking at `live`. The XOR in CMC relies on cf
        // being exactly 0 or 1.
        case ZYDIS_MNEMONIC_CLC: line("c.cf = 0;"); return true;
        case ZYDIS_MNEMONIC_STC: line("c.cf = 1;"); return true;
        case ZYDIS_MNEMONIC_CMC: line("c.cf ^= 1;"); return true;
        case ZYDIS_MNEMONIC_CLD: line("{} = 0;", options_.df()); return true;
        case ZYDIS_MNEMONIC_STD: line("{} = 1;", options_.df()); return true;
        case ZYDIS_MNEMONIC_SAHF:
            line("const uint32_t ah = (c.eax >> 8) & 0xffu;");
            flag(live, FLAG_SF, "sf", "(ah >> 7) & 1u");
            flag(live, FLAG_ZF, "zf", "(ah >> 6) & 1u");
            // parity_byte must be a byte whose parity yields the wanted PF: 0 has an even number
            // of set bits (PF set), 1 an odd number (PF clear).
            flag(live, FLAG_PF, "parity_byte", "(ah & 4u) ? 0u : 1u");
            flag(live, FLAG_CF, "cf", "ah & 1u");
            return true;
        // Bit 1 of AH is always set. With sf 1, zf 0, parity_byte 0x80 (odd, so PF is 0) and cf 1,
        // AH becomes 0x83.
        case ZYDIS_MNEMONIC_LAHF:
            // AF is not kept, so its bit reads 0.
            line("{}", reg_write(ZYDIS_REGISTER_AH,
                                 "(uint32_t(c.sf) << 7) | (uint32_t(c.zf) << 6) | "
                                 "(uint32_t(__builtin_parity(c.parity_byte) == 0) << 2) | 2u | c.cf"));
            return true;
        default: break;
    }

    if (insn.z.meta.category == ZYDIS_CATEGORY_SETCC) {
        bind_address(insn);
        line("{}", write(insn, 0, fmt::format("({}) ? 1u : 0u", condition(m))));
        return true;
    }
    if (insn.z.meta.category == ZYDIS_CATEGORY_CMOV) {
        bind_address(insn);
        // The source is read outside the test because the processor reads a memory operand even
        // when the condition fails.
        line("const uint32_t v = {};", read(insn, 1));
        line("if ({}) {}", condition(m), write(insn, 0, "v"));
        return true;
    }

    // ADD or SUB of ESP whose flags nothing reads: a step of a stack run.
    if (const std::optional<int32_t> step = stack_step(insn, live)) {
        // step_stack is given the offset after the step, not the step itself: at offset 8, a step
        // of 4 passes 12.
        step_stack(stack_offset_ + *step);
        return true;
    }
    switch (m) {
        case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_ADC: {
            bind_address(insn);
            // The incoming carry is saved first, because the CF store below overwrites it.
            if (m == ZYDIS_MNEMONIC_ADC) line("const uint32_t cin = c.cf;");
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t b = {};", source(1));
            // The 64-bit sum only where the carry is read: GCC doesn't always
            // narrow it to a 32-bit add into a register held 64 bits wide.
            const char* cin = m == ZYDIS_MNEMONIC_ADC ? " + cin" : "";
            if (live & FLAG_CF) {
                line("const uint64_t t = uint64_t(a) + b{};", cin);
                line("const uint32_t r = uint32_t(t) & {};", M);
            } else {
                line("const uint32_t r = (a + b{}) & {};", cin, M);
            }
            // The flag lines after this use the locals a, b and r, so overwriting the destination
            // here doesn't disturb them.
            line("{}", write(insn, 0, "r"));
            // The carry is bit w of the unmasked sum: at 8 bits 0xff + 0x01 is 0x100, so bit 8 is
            // 1. `t` is declared only when CF is live, the same condition under which this line is
            // emitted.
            flag(live, FLAG_CF, "cf", fmt::format("(t >> {}) & 1u", w));
            // Overflow means both operands differ in sign from the result: 0x7f + 0x01 = 0x80
            // gives 0xff & 0x81, whose top bit is set.
            flag(live, FLAG_OF, "of", fmt::format("(((a ^ r) & (b ^ r)) >> {}) & 1u", top));
            result_flags(w, live);
            return true;
        }
        case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_SBB: case ZYDIS_MNEMONIC_CMP: {
            bind_address(insn);
            const bool borrow = m == ZYDIS_MNEMONIC_SBB;
            if (borrow) line("const uint32_t cin = c.cf;");
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t b = {};", source(1));
            line("const uint32_t r = (a - b{}) & {};", borrow ? " - cin" : "", M);
            if (m != ZYDIS_MNEMONIC_CMP) line("{}", write(insn, 0, "r"));
            // The sum is 64 bits wide because b + cin can wrap: b = 0xffffffff with a carry in
            // would become 0 and hide the borrow.
            flag(live, FLAG_CF, "cf", borrow ? "uint64_t(b) + cin > a" : "a < b");
            // Subtraction overflows when the operands' signs differ and the result's sign isn't
            // that of a: 0x80 - 0x01 = 0x7f gives 0x81 & 0xff, top bit set.
            flag(live, FLAG_OF, "of", fmt::format("(((a ^ b) & (a ^ r)) >> {}) & 1u", top));
            result_flags(w, live);
            return true;
        }
        case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR: case ZYDIS_MNEMONIC_XOR: case ZYDIS_MNEMONIC_TEST: {
            bind_address(insn);
            const char* op = m == ZYDIS_MNEMONIC_OR ? "|" : m == ZYDIS_MNEMONIC_XOR ? "^" : "&";
            // No mask is needed, since these operators set no bit that is clear in both operands.
            line("const uint32_t r = {} {} {};", read(insn, 0), op, source(1));
            if (m != ZYDIS_MNEMONIC_TEST) line("{}", write(insn, 0, "r"));
            flag(live, FLAG_CF, "cf", "0");
            flag(live, FLAG_OF, "of", "0");
            result_flags(w, live);
            return true;
        }
        // INC and DEC leave CF as it was, so no store is emitted for it even when it is live: a
        // later reader wants the carry of an earlier instruction.
        case ZYDIS_MNEMONIC_INC: case ZYDIS_MNEMONIC_DEC: {
            bind_address(insn);
            const bool inc = m == ZYDIS_MNEMONIC_INC;
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t r = (a {} 1u) & {};", inc ? "+" : "-", M);
            line("{}", write(insn, 0, "r"));
            // Only the step across the sign boundary overflows: at 8 bits, INC of 0x7f to 0x80, or
            // DEC of 0x80 to 0x7f.
            flag(live, FLAG_OF, "of", fmt::format("(({} & {}) >> {}) & 1u", inc ? "~a" : "a", inc ? "r" : "~r", top));
            result_flags(w, live);
            return true;
        }
        case ZYDIS_MNEMONIC_NEG: {
            bind_address(insn);
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t r = (0u - a) & {};", M);
            line("{}", write(insn, 0, "r"));
            flag(live, FLAG_CF, "cf", "a != 0");
            // Only the most negative value keeps its sign when negated: at 8 bits 0x80 gives 0x80
            // again and sets OF, while 0x01 gives 0xff and doesn't.
            flag(live, FLAG_OF, "of", fmt::format("((a & r) >> {}) & 1u", top));
            result_flags(w, live);
            return true;
        }
        case ZYDIS_MNEMONIC_NOT:
            bind_address(insn);
            line("{}", write(insn, 0, fmt::format("~{}", read(insn, 0))));
            return true;
        case ZYDIS_MNEMONIC_XADD: {
            // The sum goes to the destination, its old value to the source.
            bind_address(insn);
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t b = {};", read(insn, 1));
            line("const uint64_t t = uint64_t(a) + b;");
            line("const uint32_t r = uint32_t(t) & {};", M);
            // The source is written before the destination, so that when both name the same
            // register it ends with the sum.
            line("{}", write(insn, 1, "a"));
            line("{}", write(insn, 0, "r"));
            flag(live, FLAG_CF, "cf", fmt::format("(t >> {}) & 1u", w));
            flag(live, FLAG_OF, "of", fmt::format("(((a ^ r) & (b ^ r)) >> {}) & 1u", top));
            result_flags(w, live);
            return true;
        }
        case ZYDIS_MNEMONIC_CMPXCHG: {
            // Compares the accumulator with the destination; equal: the
            // destination takes the source, else the accumulator takes the
            // destination (the processor writes the destination back then).
            bind_address(insn);
            const ZydisRegister acc = w == 8 ? ZYDIS_REGISTER_AL : w == 16 ? ZYDIS_REGISTER_AX : ZYDIS_REGISTER_EAX;
            line("const uint32_t a = {};", reg_read(acc));
            line("const uint32_t b = {};", read(insn, 0));
            line("const uint32_t s = {};", read(insn, 1));
            // The flags are those of a CMP of the accumulator with the destination, and the same
            // difference decides the exchange.
            line("const uint32_t r = (a - b) & {};", M);
            open("if (r == 0) {");
            line("{}", write(insn, 0, "s"));
            close("} else {");
            // The else branch is indented by hand, as close has already ended the indentation of
            // the if; the next close takes this one off.
            indent_ += "    ";
            line("{}", write(insn, 0, "b"));
            line("{}", reg_write(acc, "b"));
            close();
            flag(live, FLAG_CF, "cf", "a < b");
            flag(live, FLAG_OF, "of", fmt::format("(((a ^ b) & (a ^ r)) >> {}) & 1u", top));
            result_flags(w, live);
            return true;
        }
        default: return false;
    }
}

// Takes the one-operand forms, which use the accumulator, and the two- and three-operand IMUL, and
// returns false for the rest. Only CF and OF are stored after a multiplication, since the
// processor leaves SF, ZF and PF undefined.
bool Emitter::emit_multiply(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned w = insn.z.operand_width;
    if (m == ZYDIS_MNEMONIC_DIV || m == ZYDIS_MNEMONIC_IDIV) {
        bind_address(insn);
        const std::string v = read(insn, 0);
        // Division goes to a helper chosen by width, which gets the context. `live` is not
        // consulted, because the processor leaves the flags undefined after a division.
        if (m == ZYDIS_MNEMONIC_DIV)
            line("div{}(c, {});", w, v);
        else
            line("idiv{}(c, {});", w, w == 32 ? fmt::format("int32_t({})", v) : v);
        return true;
    }
    if (m == ZYDIS_MNEMONIC_MUL || (m == ZYDIS_MNEMONIC_IMUL && insn.operand_count() == 1)) {
        const bool sign = m == ZYDIS_MNEMONIC_IMUL;
        bind_address(insn);
        // The operand is saved first, since it may be a register that the product is about to
        // overwrite.
        line("const uint32_t b = {};", read(insn, 0));
        const ZydisRegister acc = w == 8 ? ZYDIS_REGISTER_AL : w == 16 ? ZYDIS_REGISTER_AX : ZYDIS_REGISTER_EAX;
        if (sign)
            line("const int64_t p = {} * {};", sext(w, reg_read(acc)), sext(w, "b"));
        else
            line("const uint64_t p = uint64_t({}) * b;", reg_read(acc));
        // An 8-bit product fills AX whole: 0x80 * 2 puts 0x0100 there. Wider ones are split: the
        // 16-bit 0x8000 * 4 = 0x20000 leaves 0 in AX and 2 in DX.
        if (w == 8) {
            line("{}", reg_write(ZYDIS_REGISTER_AX, "uint32_t(p)"));
        } else {
            line("{}", reg_write(acc, "uint32_t(p)"));
            line("{}", reg_write(w == 16 ? ZYDIS_REGISTER_DX : ZYDIS_REGISTER_EDX, fmt::format("uint32_t(uint64_t(p) >> {})", w)));
        }
        // Set when the product doesn't fit the low half.
        const std::string cut = sign ? fmt::format("p != {}", sext(w, "uint32_t(p)"))
                                     : fmt::format("(p >> {}) != 0", w);
        // At 8 bits 0x40 * 2 = 128 sets both flags when signed, as the low byte 0x80 reads back as
        // -128, but neither when unsigned, as 128 >> 8 is 0.
        flag(live, FLAG_CF, "cf", cut);
        flag(live, FLAG_OF, "of", cut);
        return true;
    }
    if (m == ZYDIS_MNEMONIC_IMUL) {
        bind_address(insn);
        // With three operands the destination is only written and the other two are multiplied;
        // with two it is also the first factor.
        const int a = insn.operand_count() == 3 ? 1 : 0;
        const int b = insn.operand_count() == 3 ? 2 : 1;
        auto value = [&](int i) { return is_imm(insn, i) ? imm(insn, i, w) : read(insn, i); };
        line("const int64_t p = {} * {};", sext(w, value(a)), sext(w, value(b)));
        line("{}", write(insn, 0, "uint32_t(p)"));
        // The comparison uses the full product, not the stored part: at 16 bits 300 * 300 = 90000
        // keeps only 24464, so both flags are set.
        const std::string cut = fmt::format("p != {}", sext(w, "uint32_t(p)"));
        flag(live, FLAG_CF, "cf", cut);
        flag(live, FLAG_OF, "of", cut);
        return true;
    }
    return false;
}
