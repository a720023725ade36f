// The x87 instructions on the context's eight doubles: loads and stores,
// arithmetic, compares, the status and control words, and the operations
// that go through the x87 helpers or the host's math library.
#include "emit.h"

namespace {

unsigned st_index(ZydisRegister r) { return static_cast<unsigned>(r - ZYDIS_REGISTER_ST0); }

// The memory operand of an x87 instruction, if it has one.
const ZydisDecodedOperand* memory_operand(const Insn& insn) {
    for (int i = 0; i < insn.operand_count(); ++i)
        if (insn.op(i).type == ZYDIS_OPERAND_TYPE_MEMORY) return &insn.op(i);
    return nullptr;
}

// The source register of a one- or two-register form: the explicit operand
// that isn't the destination.
unsigned source_st(const Insn& insn) {
    const int n = insn.operand_count();
    if (n == 0) return 1;
    return st_index(insn.op(n == 1 ? 0 : 1).reg.value);
}

// Constants of the load-constant instructions: the doubles nearest to them.
const char* constant(ZydisMnemonic m) {
    switch (m) {
        case ZYDIS_MNEMONIC_FLDZ: return "0.0";
        case ZYDIS_MNEMONIC_FLD1: return "1.0";
        case ZYDIS_MNEMONIC_FLDL2E: return "0x1.71547652b82fep+0";
        case ZYDIS_MNEMONIC_FLDLN2: return "0x1.62e42fefa39efp-1";
        case ZYDIS_MNEMONIC_FLDLG2: return "0x1.34413509f79ffp-2";
        case ZYDIS_MNEMONIC_FLDPI: return "0x1.921fb54442d18p+1";
        case ZYDIS_MNEMONIC_FLDL2T: return "0x1.a934f0979a371p+1";
        default: return nullptr;
    }
}

}  // namespace

// With register locals the stack lives in locals, named in the emitted text
// c.fpu_x0 (ST(0)) to c.fpu_x7 by stack position, and pushes and pops are
// the markers FPUSH and FPOP n; the unit's writer turns them into one of two
// forms.  With x87 slots, one local per physical register: the top is kept
// at translation time, a push or pop only changes which local a name means,
// and only the registers written are stored.  Otherwise the eight locals in
// stack order, rotated towards ST(7) by a push, overwriting the oldest as
// the processor's physical register is, and back by a pop.  Without locals
// (or for an instruction rendered on the context) the text indexes the
// context's physical registers by the top.
std::string Emitter::st(unsigned i) const {
    if (x87_locals()) return fmt::format("c.fpu_x{}", i & 7);
    if (x87_on_context_) return fmt::format("(c).fpu_st[((c).fpu_top + {}u) & 7u]", i & 7);
    return i == 0 ? "c.fpu_st[c.fpu_top]" : fmt::format("c.fpu_st[(c.fpu_top + {}u) & 7u]", i);
}

void Emitter::fpu_push(const std::string& value) {
    line("const double pushed = {};", value);
    if (x87_locals()) {
        line("/*FPUSH*/");
        line("c.fpu_x0 = pushed;");
        return;
    }
    const char* top = x87_on_context_ ? "(c).fpu_top" : "c.fpu_top";
    line("{0} = ({0} - 1u) & 7u;", top);
    line("{}[{}] = pushed;", x87_on_context_ ? "(c).fpu_st" : "c.fpu_st", top);
}

void Emitter::fpu_pop(unsigned n) {
    if (!n) return;
    if (x87_locals()) {
        line("/*FPOP {}*/", n);
        return;
    }
    const char* top = x87_on_context_ ? "(c).fpu_top" : "c.fpu_top";
    line("{0} = ({0} + {1}u) & 7u;", top, n);
}

// A memory operand's value as a double: reals by their width, integers by
// theirs (the FI forms and FILD).
std::string Emitter::fpu_memory_value(const ZydisDecodedOperand& op) const {
    if (op.element_type == ZYDIS_ELEMENT_TYPE_INT) {
        switch (op.size) {
            case 16: return fmt::format("double(int16_t(load_u16({}, ea)))", mem());
            case 32: return fmt::format("double(int32_t(load_u32({}, ea)))", mem());
            default: return fmt::format("double(int64_t(load_u64({}, ea)))", mem());
        }
    }
    switch (op.size) {
        case 32: return fmt::format("double(load_f32({}, ea))", mem());
        case 64: return fmt::format("load_f64({}, ea)", mem());
        default: return "load_f80(c, ea)";
    }
}

// C0, C2 and C3 from an unordered compare of ST(0) with `b`; C1 cleared.
// The compares are the quiet ones of the host, which the compiler makes one
// compare instruction whose flags are these three.
void Emitter::fpu_compare(const std::string& b) {
    line("const double x = {};", st(0));
    line("const double y = {};", b);
    line("c.fpu_cc[0] = uint8_t(!__builtin_isgreaterequal(x, y));");
    line("c.fpu_cc[1] = 0;");
    line("c.fpu_cc[2] = uint8_t(__builtin_isunordered(x, y));");
    line("c.fpu_cc[3] = uint8_t(!__builtin_islessgreater(x, y));");
}

bool Emitter::emit_x87(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const ZydisDecodedOperand* memop = memory_operand(insn);
    if (memop) bind_address(insn);

    if (const char* k = constant(m)) {
        fpu_push(k);
        return true;
    }

    // Arithmetic: the source converted to double, one double operation.
    struct Arith {
        ZydisMnemonic plain, popping, integer;
        const char* op;
        bool reversed;
    };
    static const Arith ARITH[] = {
        {ZYDIS_MNEMONIC_FADD, ZYDIS_MNEMONIC_FADDP, ZYDIS_MNEMONIC_FIADD, "+", false},
        {ZYDIS_MNEMONIC_FSUB, ZYDIS_MNEMONIC_FSUBP, ZYDIS_MNEMONIC_FISUB, "-", false},
        {ZYDIS_MNEMONIC_FSUBR, ZYDIS_MNEMONIC_FSUBRP, ZYDIS_MNEMONIC_FISUBR, "-", true},
        {ZYDIS_MNEMONIC_FMUL, ZYDIS_MNEMONIC_FMULP, ZYDIS_MNEMONIC_FIMUL, "*", false},
        {ZYDIS_MNEMONIC_FDIV, ZYDIS_MNEMONIC_FDIVP, ZYDIS_MNEMONIC_FIDIV, "/", false},
        {ZYDIS_MNEMONIC_FDIVR, ZYDIS_MNEMONIC_FDIVRP, ZYDIS_MNEMONIC_FIDIVR, "/", true},
    };
    for (const Arith& a : ARITH) {
        if (m != a.plain && m != a.popping && m != a.integer) continue;
        std::string dest, source;
        if (memop) {
            dest = st(0);
            source = fpu_memory_value(*memop);
        } else if (insn.operand_count() == 2) {
            dest = st(st_index(insn.op(0).reg.value));
            source = st(st_index(insn.op(1).reg.value));
        } else {
            return false;
        }
        // The destination is named where it is assigned: the writer counts
        // a register as changed only there.
        line("const double s = {};", source);
        line("{} = {};", dest, a.reversed ? fmt::format("s {} {}", a.op, dest) : fmt::format("{} {} s", dest, a.op));
        fpu_pop(m == a.popping ? 1 : 0);
        return true;
    }

    switch (m) {
        case ZYDIS_MNEMONIC_FLD: case ZYDIS_MNEMONIC_FILD:
            fpu_push(memop ? fpu_memory_value(*memop) : st(st_index(insn.op(0).reg.value)));
            return true;
        case ZYDIS_MNEMONIC_FST: case ZYDIS_MNEMONIC_FSTP: {
            if (memop) {
                switch (memop->size) {
                    case 32: line("store_f32({}, ea, float({}));", mem(), st(0)); break;
                    case 64: line("store_f64({}, ea, {});", mem(), st(0)); break;
                    default: line("store_f80(c, ea, {});", st(0)); break;
                }
            } else {
                const unsigned i = st_index(insn.op(0).reg.value);
                if (i != 0) line("{} = {};", st(i), st(0));
            }
            fpu_pop(m == ZYDIS_MNEMONIC_FSTP ? 1 : 0);
            return true;
        }
        case ZYDIS_MNEMONIC_FIST: case ZYDIS_MNEMONIC_FISTP: {
            if (!memop) return false;
            switch (memop->size) {
                case 16: line("store_u16({}, ea, fist16(c, {}));", mem(), st(0)); break;
                case 32: line("store_u32({}, ea, fist32(c, {}));", mem(), st(0)); break;
                default: line("store_u64({}, ea, fist64(c, {}));", mem(), st(0)); break;
            }
            fpu_pop(m == ZYDIS_MNEMONIC_FISTP ? 1 : 0);
            return true;
        }
        case ZYDIS_MNEMONIC_FXCH: {
            const unsigned i = source_st(insn);
            line("const double t = {};", st(0));
            line("{} = {};", st(0), st(i));
            line("{} = t;", st(i));
            return true;
        }
        case ZYDIS_MNEMONIC_FCHS: line("{0} = -{0};", st(0)); return true;
        case ZYDIS_MNEMONIC_FABS: line("{0} = std::fabs({0});", st(0)); return true;
        case ZYDIS_MNEMONIC_FSQRT: line("{0} = std::sqrt({0});", st(0)); return true;
        case ZYDIS_MNEMONIC_FRNDINT: line("{0} = fpu_rndint(c, {0});", st(0)); return true;
        case ZYDIS_MNEMONIC_FSCALE: line("fscale(c);"); return true;
        case ZYDIS_MNEMONIC_FPREM: line("fprem(c);"); return true;
        case ZYDIS_MNEMONIC_FXAM: line("fxam(c);"); return true;
        // The transcendental instructions through the host's extended
        // functions, rounded once to double as the processor rounds its
        // result to the register: 2^x - 1 through expm1 keeps the digits
        // that 2^x followed by a subtraction would lose near zero.
        case ZYDIS_MNEMONIC_F2XM1:
            line("{0} = double(std::expm1(static_cast<long double>({0}) * 0x1.62e42fefa39ef358p-1L));", st(0));
            return true;
        case ZYDIS_MNEMONIC_FYL2X:
            line("{1} = double(static_cast<long double>({1}) * std::log2(static_cast<long double>({0})));", st(0),
                 st(1));
            fpu_pop(1);
            return true;
        case ZYDIS_MNEMONIC_FYL2XP1:
            line("{1} = double(static_cast<long double>({1}) * std::log1p(static_cast<long double>({0})) / "
                 "0x1.62e42fefa39ef358p-1L);",
                 st(0), st(1));
            fpu_pop(1);
            return true;
        case ZYDIS_MNEMONIC_FPATAN:
            line("{1} = double(std::atan2(static_cast<long double>({1}), static_cast<long double>({0})));", st(0),
                 st(1));
            fpu_pop(1);
            return true;
        // The processor leaves an operand of 2^63 or more alone and reports
        // it in C2; below that C2 is cleared.
        case ZYDIS_MNEMONIC_FCOS: case ZYDIS_MNEMONIC_FSIN: case ZYDIS_MNEMONIC_FPTAN:
        case ZYDIS_MNEMONIC_FSINCOS: {
            // FPTAN and FSINCOS push or not by the operand: with locals they
            // work on the context, the locals stored before and loaded after,
            // so that the stack's depth stays known where the text goes on.
            const bool pushes = m == ZYDIS_MNEMONIC_FPTAN || m == ZYDIS_MNEMONIC_FSINCOS;
            if (pushes && x87_locals()) {
                line("/*FLUSH*/");
                x87_on_context_ = true;
                open("{");
            }
            line("const double x = {};", st(0));
            open("if (!(std::fabs(x) < 0x1p63)) {");
            line("c.fpu_cc[2] = 1;");
            // A NaN stays itself, an infinity becomes the default NaN; C2 is
            // clear for both.
            open("if (x != x || std::isinf(x)) {");
            line("{} = x != x ? x : -std::numeric_limits<double>::quiet_NaN();", st(0));
            line("c.fpu_cc[2] = 0;");
            if (m == ZYDIS_MNEMONIC_FPTAN || m == ZYDIS_MNEMONIC_FSINCOS) fpu_push(st(0));
            close();
            close("} else {");
            indent_ += "    ";
            line("c.fpu_cc[2] = 0;");
            line("const long double e = static_cast<long double>(x);");
            if (m == ZYDIS_MNEMONIC_FCOS) line("{} = double(std::cos(e));", st(0));
            if (m == ZYDIS_MNEMONIC_FSIN) line("{} = double(std::sin(e));", st(0));
            if (m == ZYDIS_MNEMONIC_FPTAN) {
                line("{} = double(std::tan(e));", st(0));
                fpu_push("1.0");
            }
            if (m == ZYDIS_MNEMONIC_FSINCOS) {
                line("{} = double(std::sin(e));", st(0));
                fpu_push("double(std::cos(e))");
            }
            close();
            if (x87_on_context_) {
                close();
                x87_on_context_ = false;
                line("/*RELOAD*/");
            }
            return true;
        }

        case ZYDIS_MNEMONIC_FCOM: case ZYDIS_MNEMONIC_FCOMP: case ZYDIS_MNEMONIC_FUCOM: case ZYDIS_MNEMONIC_FUCOMP:
        case ZYDIS_MNEMONIC_FICOM: case ZYDIS_MNEMONIC_FICOMP:
            fpu_compare(memop ? fpu_memory_value(*memop) : st(source_st(insn)));
            fpu_pop(m == ZYDIS_MNEMONIC_FCOMP || m == ZYDIS_MNEMONIC_FUCOMP || m == ZYDIS_MNEMONIC_FICOMP ? 1 : 0);
            return true;
        case ZYDIS_MNEMONIC_FCOMPP: case ZYDIS_MNEMONIC_FUCOMPP:
            fpu_compare(st(1));
            fpu_pop(2);
            return true;
        case ZYDIS_MNEMONIC_FTST: fpu_compare("0.0"); return true;
        case ZYDIS_MNEMONIC_FCOMI: case ZYDIS_MNEMONIC_FCOMIP: case ZYDIS_MNEMONIC_FUCOMI: case ZYDIS_MNEMONIC_FUCOMIP: {
            // ZF, PF and CF as C3, C2 and C0 of the compare; OF and SF cleared.
            line("const double x = {};", st(0));
            line("const double y = {};", st(source_st(insn)));
            flag(live, FLAG_ZF, "zf", "!__builtin_islessgreater(x, y)");
            flag(live, FLAG_PF, "parity_byte", "__builtin_isunordered(x, y) ? 0u : 1u");
            flag(live, FLAG_CF, "cf", "!__builtin_isgreaterequal(x, y)");
            flag(live, FLAG_OF, "of", "0");
            flag(live, FLAG_SF, "sf", "0");
            fpu_pop(m == ZYDIS_MNEMONIC_FCOMIP || m == ZYDIS_MNEMONIC_FUCOMIP ? 1 : 0);
            return true;
        }
        case ZYDIS_MNEMONIC_FCMOVB: case ZYDIS_MNEMONIC_FCMOVNB: case ZYDIS_MNEMONIC_FCMOVE:
        case ZYDIS_MNEMONIC_FCMOVNE: case ZYDIS_MNEMONIC_FCMOVBE: case ZYDIS_MNEMONIC_FCMOVNBE:
        case ZYDIS_MNEMONIC_FCMOVU: case ZYDIS_MNEMONIC_FCMOVNU:
            line("if ({}) {} = {};", condition(m), st(0), st(source_st(insn)));
            return true;

        case ZYDIS_MNEMONIC_FNSTSW: {
            const std::string status =
                "(uint32_t(c.fpu_cc[0]) << 8) | (uint32_t(c.fpu_cc[1]) << 9) | (uint32_t(c.fpu_cc[2]) << 10) | "
                "(uint32_t(c.fpu_top) << 11) | (uint32_t(c.fpu_cc[3]) << 14)";
            if (memop)
                line("store_u16({}, ea, uint16_t({}));", mem(), status);
            else
                line("{}", reg_write(ZYDIS_REGISTER_AX, status));
            return true;
        }
        case ZYDIS_MNEMONIC_FNSTCW: line("store_u16({}, ea, c.fpu_control);", mem()); return true;
        case ZYDIS_MNEMONIC_FLDCW: line("c.fpu_control = load_u16({}, ea);", mem()); return true;
        // The processor clears the condition codes with the rest of the
        // status word.
        // The top becomes 0 while the registers stay: the stack as the locals
        // hold it is stored, the top changed in the context, and the stack
        // loaded again in its new order.
        case ZYDIS_MNEMONIC_FNINIT:
            line("/*FLUSH*/");
            line("(c).fpu_top = 0;");
            line("/*RELOAD*/");
            line("c.fpu_control = 0x037F;");
            line("std::memset(c.fpu_cc, 0, sizeof c.fpu_cc);");
            return true;
        // No tag word and no exception flags are kept: nothing to change.
        case ZYDIS_MNEMONIC_FWAIT: case ZYDIS_MNEMONIC_FNCLEX: case ZYDIS_MNEMONIC_FFREE: case ZYDIS_MNEMONIC_FNOP:
            return true;
        default: return false;
    }
}

bool Emitter::is_fcomi(ZydisMnemonic m) const {
    return options_.x87_fused_compares && (m == ZYDIS_MNEMONIC_FCOMI || m == ZYDIS_MNEMONIC_FCOMIP ||
                                           m == ZYDIS_MNEMONIC_FUCOMI || m == ZYDIS_MNEMONIC_FUCOMIP);
}

// ZF, PF and CF of FCOMI as the unordered compare of ST(0) with ST(i), named
// as the next instruction sees the stack: after the popping forms, the
// compared ST(0) is ST(7) (the register keeps its value) and ST(i) ST(i - 1).
// The conditions compiled code tests after it; the others stay on the flags.
std::string Emitter::fcomi_condition(const Insn& compare, ZydisMnemonic m) const {
    const bool pops = compare.z.mnemonic == ZYDIS_MNEMONIC_FCOMIP || compare.z.mnemonic == ZYDIS_MNEMONIC_FUCOMIP;
    const unsigned i = source_st(compare);
    const std::string x = st(pops ? 7 : 0), y = st(pops ? (i + 7) & 7u : i);
    auto test = [&](const char* predicate, bool negated) {
        return fmt::format("{}__builtin_{}({}, {})", negated ? "!" : "", predicate, x, y);
    };
    switch (m) {
        case ZYDIS_MNEMONIC_JB: case ZYDIS_MNEMONIC_SETB: case ZYDIS_MNEMONIC_CMOVB: return test("isgreaterequal", true);
        case ZYDIS_MNEMONIC_JNB: case ZYDIS_MNEMONIC_SETNB: case ZYDIS_MNEMONIC_CMOVNB: return test("isgreaterequal", false);
        case ZYDIS_MNEMONIC_JZ: case ZYDIS_MNEMONIC_SETZ: case ZYDIS_MNEMONIC_CMOVZ: return test("islessgreater", true);
        case ZYDIS_MNEMONIC_JNZ: case ZYDIS_MNEMONIC_SETNZ: case ZYDIS_MNEMONIC_CMOVNZ: return test("islessgreater", false);
        case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_SETBE: case ZYDIS_MNEMONIC_CMOVBE: return test("isgreater", true);
        case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_SETNBE: case ZYDIS_MNEMONIC_CMOVNBE: return test("isgreater", false);
        case ZYDIS_MNEMONIC_JP: case ZYDIS_MNEMONIC_SETP: case ZYDIS_MNEMONIC_CMOVP: return test("isunordered", false);
        case ZYDIS_MNEMONIC_JNP: case ZYDIS_MNEMONIC_SETNP: case ZYDIS_MNEMONIC_CMOVNP: return test("isunordered", true);
        default: return "";
    }
}
