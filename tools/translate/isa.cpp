#include "isa.h"

namespace {

bool is_string_form(const Insn& insn) {
    // MOVSD and CMPSD are also SSE2 names; the string forms are one-byte opcodes.
    return insn.z.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT;
}

bool far_branch(const Insn& insn) { return insn.z.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR; }

bool relative_target(const Insn& insn, uint32_t& target) {
    if (insn.operand_count() < 1 || insn.op(0).type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !insn.op(0).imm.is_relative)
        return false;
    target = static_cast<uint32_t>(insn.next() + static_cast<uint32_t>(insn.op(0).imm.value.s));
    return true;
}

// The effective count of a shift or rotate by an immediate, or -1 for CL.
int shift_count(const Insn& insn, int operand) {
    const ZydisDecodedOperand& count = insn.op(operand);
    if (count.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) return static_cast<int>(count.imm.value.u & 31);
    return -1;
}

}  // namespace

uint8_t condition_reads(ZydisMnemonic m) {
    switch (m) {
        case ZYDIS_MNEMONIC_JO: case ZYDIS_MNEMONIC_JNO: case ZYDIS_MNEMONIC_SETO: case ZYDIS_MNEMONIC_SETNO:
        case ZYDIS_MNEMONIC_CMOVO: case ZYDIS_MNEMONIC_CMOVNO:
            return FLAG_OF;
        case ZYDIS_MNEMONIC_JB: case ZYDIS_MNEMONIC_JNB: case ZYDIS_MNEMONIC_SETB: case ZYDIS_MNEMONIC_SETNB:
        case ZYDIS_MNEMONIC_CMOVB: case ZYDIS_MNEMONIC_CMOVNB:
            return FLAG_CF;
        case ZYDIS_MNEMONIC_JZ: case ZYDIS_MNEMONIC_JNZ: case ZYDIS_MNEMONIC_SETZ: case ZYDIS_MNEMONIC_SETNZ:
        case ZYDIS_MNEMONIC_CMOVZ: case ZYDIS_MNEMONIC_CMOVNZ: case ZYDIS_MNEMONIC_LOOPE:
        case ZYDIS_MNEMONIC_LOOPNE:
            return FLAG_ZF;
        case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_SETBE: case ZYDIS_MNEMONIC_SETNBE:
        case ZYDIS_MNEMONIC_CMOVBE: case ZYDIS_MNEMONIC_CMOVNBE:
            return FLAG_CF | FLAG_ZF;
        case ZYDIS_MNEMONIC_JS: case ZYDIS_MNEMONIC_JNS: case ZYDIS_MNEMONIC_SETS: case ZYDIS_MNEMONIC_SETNS:
        case ZYDIS_MNEMONIC_CMOVS: case ZYDIS_MNEMONIC_CMOVNS:
            return FLAG_SF;
        case ZYDIS_MNEMONIC_JP: case ZYDIS_MNEMONIC_JNP: case ZYDIS_MNEMONIC_SETP: case ZYDIS_MNEMONIC_SETNP:
        case ZYDIS_MNEMONIC_CMOVP: case ZYDIS_MNEMONIC_CMOVNP: case ZYDIS_MNEMONIC_FCMOVU:
        case ZYDIS_MNEMONIC_FCMOVNU:
            return FLAG_PF;
        case ZYDIS_MNEMONIC_FCMOVB: case ZYDIS_MNEMONIC_FCMOVNB: return FLAG_CF;
        case ZYDIS_MNEMONIC_FCMOVE: case ZYDIS_MNEMONIC_FCMOVNE: return FLAG_ZF;
        case ZYDIS_MNEMONIC_FCMOVBE: case ZYDIS_MNEMONIC_FCMOVNBE: return FLAG_CF | FLAG_ZF;
        case ZYDIS_MNEMONIC_JL: case ZYDIS_MNEMONIC_JNL: case ZYDIS_MNEMONIC_SETL: case ZYDIS_MNEMONIC_SETNL:
        case ZYDIS_MNEMONIC_CMOVL: case ZYDIS_MNEMONIC_CMOVNL:
            return FLAG_SF | FLAG_OF;
        case ZYDIS_MNEMONIC_JLE: case ZYDIS_MNEMONIC_JNLE: case ZYDIS_MNEMONIC_SETLE: case ZYDIS_MNEMONIC_SETNLE:
        case ZYDIS_MNEMONIC_CMOVLE: case ZYDIS_MNEMONIC_CMOVNLE:
            return FLAG_ZF | FLAG_SF | FLAG_OF;
        default: return 0;
    }
}

// Register operands the emitter renders: the general registers and the
// segment registers; addresses formed from 32-bit registers only.
bool operands_supported(const Insn& insn) {
    auto general = [](ZydisRegister r) {
        return (r >= ZYDIS_REGISTER_AL && r <= ZYDIS_REGISTER_BH) || (r >= ZYDIS_REGISTER_AX && r <= ZYDIS_REGISTER_DI) ||
               (r >= ZYDIS_REGISTER_EAX && r <= ZYDIS_REGISTER_EDI);
    };
    auto address = [](ZydisRegister r) {
        return r == ZYDIS_REGISTER_NONE || (r >= ZYDIS_REGISTER_EAX && r <= ZYDIS_REGISTER_EDI);
    };
    for (int i = 0; i < insn.operand_count(); ++i) {
        const ZydisDecodedOperand& op = insn.op(i);
        if (op.type == ZYDIS_OPERAND_TYPE_REGISTER && !general(op.reg.value) &&
            !(op.reg.value >= ZYDIS_REGISTER_ES && op.reg.value <= ZYDIS_REGISTER_GS) &&
            !(op.reg.value >= ZYDIS_REGISTER_ST0 && op.reg.value <= ZYDIS_REGISTER_ST7))
            return false;
        if (op.type == ZYDIS_OPERAND_TYPE_MEMORY && (!address(op.mem.base) || !address(op.mem.index)))
            return false;
    }
    return true;
}

bool is_rendered(const Insn& insn) {
    if (insn.status != DecodeStatus::ok || !operands_supported(insn)) return false;
    switch (insn.z.mnemonic) {
        case ZYDIS_MNEMONIC_MOV: case ZYDIS_MNEMONIC_MOVZX: case ZYDIS_MNEMONIC_MOVSX: case ZYDIS_MNEMONIC_LEA:
        case ZYDIS_MNEMONIC_XCHG: case ZYDIS_MNEMONIC_CWDE: case ZYDIS_MNEMONIC_CDQ: case ZYDIS_MNEMONIC_CBW:
        case ZYDIS_MNEMONIC_CWD: case ZYDIS_MNEMONIC_XLAT: case ZYDIS_MNEMONIC_BSWAP:
        case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_ADC: case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_SBB:
        case ZYDIS_MNEMONIC_CMP: case ZYDIS_MNEMONIC_INC: case ZYDIS_MNEMONIC_DEC: case ZYDIS_MNEMONIC_NEG:
        case ZYDIS_MNEMONIC_NOT: case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR: case ZYDIS_MNEMONIC_XOR:
        case ZYDIS_MNEMONIC_TEST: case ZYDIS_MNEMONIC_XADD: case ZYDIS_MNEMONIC_CMPXCHG:
        case ZYDIS_MNEMONIC_SHL: case ZYDIS_MNEMONIC_SHR: case ZYDIS_MNEMONIC_SAR: case ZYDIS_MNEMONIC_ROL:
        case ZYDIS_MNEMONIC_ROR: case ZYDIS_MNEMONIC_RCL: case ZYDIS_MNEMONIC_RCR: case ZYDIS_MNEMONIC_SHLD:
        case ZYDIS_MNEMONIC_SHRD: case ZYDIS_MNEMONIC_BT: case ZYDIS_MNEMONIC_BTS: case ZYDIS_MNEMONIC_BTR:
        case ZYDIS_MNEMONIC_BTC: case ZYDIS_MNEMONIC_BSF: case ZYDIS_MNEMONIC_BSR:
        case ZYDIS_MNEMONIC_MUL: case ZYDIS_MNEMONIC_IMUL: case ZYDIS_MNEMONIC_DIV: case ZYDIS_MNEMONIC_IDIV:
        case ZYDIS_MNEMONIC_JECXZ: case ZYDIS_MNEMONIC_JCXZ: case ZYDIS_MNEMONIC_LOOP: case ZYDIS_MNEMONIC_LOOPE:
        case ZYDIS_MNEMONIC_LOOPNE: case ZYDIS_MNEMONIC_IRETD:
        case ZYDIS_MNEMONIC_CLC: case ZYDIS_MNEMONIC_STC: case ZYDIS_MNEMONIC_CMC: case ZYDIS_MNEMONIC_SAHF:
        case ZYDIS_MNEMONIC_LAHF: case ZYDIS_MNEMONIC_CLI: case ZYDIS_MNEMONIC_STI: case ZYDIS_MNEMONIC_CLD:
        case ZYDIS_MNEMONIC_STD: case ZYDIS_MNEMONIC_PUSHF: case ZYDIS_MNEMONIC_PUSHFD: case ZYDIS_MNEMONIC_POPF:
        case ZYDIS_MNEMONIC_POPFD: case ZYDIS_MNEMONIC_PUSH: case ZYDIS_MNEMONIC_POP: case ZYDIS_MNEMONIC_PUSHAD:
        case ZYDIS_MNEMONIC_POPAD: case ZYDIS_MNEMONIC_LEAVE: case ZYDIS_MNEMONIC_LDS: case ZYDIS_MNEMONIC_LES:
        case ZYDIS_MNEMONIC_LFS: case ZYDIS_MNEMONIC_LGS: case ZYDIS_MNEMONIC_LSS:
        case ZYDIS_MNEMONIC_IN: case ZYDIS_MNEMONIC_OUT: case ZYDIS_MNEMONIC_INT:
            return true;
        // String instructions address through ESI and EDI; with an address
        // size prefix (SI and DI) they stay stops.
        case ZYDIS_MNEMONIC_MOVSB: case ZYDIS_MNEMONIC_MOVSW: case ZYDIS_MNEMONIC_STOSB: case ZYDIS_MNEMONIC_STOSW:
        case ZYDIS_MNEMONIC_STOSD: case ZYDIS_MNEMONIC_LODSB: case ZYDIS_MNEMONIC_LODSW: case ZYDIS_MNEMONIC_LODSD:
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD: case ZYDIS_MNEMONIC_CMPSB:
        case ZYDIS_MNEMONIC_CMPSW:
            return insn.z.address_width == 32;
        case ZYDIS_MNEMONIC_MOVSD: case ZYDIS_MNEMONIC_CMPSD: return is_string_form(insn) && insn.z.address_width == 32;
        // The x87 set; FNSAVE, FRSTOR, FNSTENV, FLDENV, FINCSTP, FDECSTP,
        // FISTTP, FPREM1, FXTRACT, FBLD, FBSTP and the rest stay stops.
        case ZYDIS_MNEMONIC_FLD: case ZYDIS_MNEMONIC_FILD: case ZYDIS_MNEMONIC_FST: case ZYDIS_MNEMONIC_FSTP:
        case ZYDIS_MNEMONIC_FIST: case ZYDIS_MNEMONIC_FISTP: case ZYDIS_MNEMONIC_FLDZ: case ZYDIS_MNEMONIC_FLD1:
        case ZYDIS_MNEMONIC_FLDL2E: case ZYDIS_MNEMONIC_FLDLN2: case ZYDIS_MNEMONIC_FLDLG2: case ZYDIS_MNEMONIC_FLDPI:
        case ZYDIS_MNEMONIC_FLDL2T: case ZYDIS_MNEMONIC_FADD: case ZYDIS_MNEMONIC_FADDP: case ZYDIS_MNEMONIC_FIADD:
        case ZYDIS_MNEMONIC_FSUB: case ZYDIS_MNEMONIC_FSUBP: case ZYDIS_MNEMONIC_FISUB: case ZYDIS_MNEMONIC_FSUBR:
        case ZYDIS_MNEMONIC_FSUBRP: case ZYDIS_MNEMONIC_FISUBR: case ZYDIS_MNEMONIC_FMUL: case ZYDIS_MNEMONIC_FMULP:
        case ZYDIS_MNEMONIC_FIMUL: case ZYDIS_MNEMONIC_FDIV: case ZYDIS_MNEMONIC_FDIVP: case ZYDIS_MNEMONIC_FIDIV:
        case ZYDIS_MNEMONIC_FDIVR: case ZYDIS_MNEMONIC_FDIVRP: case ZYDIS_MNEMONIC_FIDIVR: case ZYDIS_MNEMONIC_FXCH:
        case ZYDIS_MNEMONIC_FCHS: case ZYDIS_MNEMONIC_FABS: case ZYDIS_MNEMONIC_FSQRT: case ZYDIS_MNEMONIC_FRNDINT:
        case ZYDIS_MNEMONIC_FSCALE: case ZYDIS_MNEMONIC_FPREM: case ZYDIS_MNEMONIC_FXAM: case ZYDIS_MNEMONIC_F2XM1:
        case ZYDIS_MNEMONIC_FYL2X: case ZYDIS_MNEMONIC_FYL2XP1: case ZYDIS_MNEMONIC_FPATAN: case ZYDIS_MNEMONIC_FCOS:
        case ZYDIS_MNEMONIC_FSIN: case ZYDIS_MNEMONIC_FPTAN: case ZYDIS_MNEMONIC_FSINCOS: case ZYDIS_MNEMONIC_FCOM:
        case ZYDIS_MNEMONIC_FCOMP: case ZYDIS_MNEMONIC_FCOMPP: case ZYDIS_MNEMONIC_FUCOM: case ZYDIS_MNEMONIC_FUCOMP:
        case ZYDIS_MNEMONIC_FUCOMPP: case ZYDIS_MNEMONIC_FICOM: case ZYDIS_MNEMONIC_FICOMP: case ZYDIS_MNEMONIC_FTST:
        case ZYDIS_MNEMONIC_FCOMI: case ZYDIS_MNEMONIC_FCOMIP: case ZYDIS_MNEMONIC_FUCOMI: case ZYDIS_MNEMONIC_FUCOMIP:
        case ZYDIS_MNEMONIC_FCMOVB: case ZYDIS_MNEMONIC_FCMOVNB: case ZYDIS_MNEMONIC_FCMOVE: case ZYDIS_MNEMONIC_FCMOVNE:
        case ZYDIS_MNEMONIC_FCMOVBE: case ZYDIS_MNEMONIC_FCMOVNBE: case ZYDIS_MNEMONIC_FCMOVU:
        case ZYDIS_MNEMONIC_FCMOVNU: case ZYDIS_MNEMONIC_FNSTSW: case ZYDIS_MNEMONIC_FNSTCW: case ZYDIS_MNEMONIC_FLDCW:
        case ZYDIS_MNEMONIC_FNINIT: case ZYDIS_MNEMONIC_FWAIT: case ZYDIS_MNEMONIC_FNCLEX: case ZYDIS_MNEMONIC_FFREE:
        case ZYDIS_MNEMONIC_FNOP:
            return true;
        // The official multi-byte NOP (0F 1F) is compiled code's padding; the
        // other reserved no-operation opcodes stay stops.
        case ZYDIS_MNEMONIC_NOP:
            return insn.z.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT || insn.z.opcode == 0x1F;
        case ZYDIS_MNEMONIC_JMP: return !far_branch(insn);
        case ZYDIS_MNEMONIC_CALL: return !far_branch(insn) || insn.op(0).type == ZYDIS_OPERAND_TYPE_MEMORY;
        case ZYDIS_MNEMONIC_RET: return true;
        default: return condition_reads(insn.z.mnemonic) != 0;
    }
}

bool is_self_lea(const Insn& insn) {
    if (insn.z.mnemonic != ZYDIS_MNEMONIC_LEA || insn.z.address_width != 32 || insn.operand_count() != 2) return false;
    const ZydisDecodedOperand &to = insn.op(0), &from = insn.op(1);
    return to.type == ZYDIS_OPERAND_TYPE_REGISTER && to.size == 32 && from.type == ZYDIS_OPERAND_TYPE_MEMORY &&
           from.mem.base == to.reg.value && from.mem.index == ZYDIS_REGISTER_NONE && from.mem.disp.value == 0;
}

InsnTraits insn_traits(const Insn& insn) {
    InsnTraits t;
    if (!is_rendered(insn)) {
        t.flow = Flow::stop;
        return t;
    }
    const ZydisMnemonic m = insn.z.mnemonic;
    t.reads = condition_reads(m);
    uint32_t target = 0;
    switch (m) {
        case ZYDIS_MNEMONIC_JMP:
            if (relative_target(insn, target)) {
                t.flow = Flow::jump;
                t.target = target;
            } else {
                t.flow = Flow::jump_computed;
            }
            return t;
        case ZYDIS_MNEMONIC_CALL:
            if (relative_target(insn, target)) {
                t.flow = Flow::call;
                t.target = target;
            } else {
                t.flow = Flow::call_computed;
            }
            return t;
        case ZYDIS_MNEMONIC_RET: case ZYDIS_MNEMONIC_IRETD:
            t.flow = Flow::ret;
            return t;
        case ZYDIS_MNEMONIC_JECXZ: case ZYDIS_MNEMONIC_JCXZ: case ZYDIS_MNEMONIC_LOOP: case ZYDIS_MNEMONIC_LOOPE:
        case ZYDIS_MNEMONIC_LOOPNE:
            relative_target(insn, t.target);
            t.flow = Flow::branch;
            return t;
        default: break;
    }
    if (insn.z.meta.category == ZYDIS_CATEGORY_COND_BR) {
        relative_target(insn, t.target);
        t.flow = Flow::branch;
        return t;
    }
    switch (m) {
        case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_CMP: case ZYDIS_MNEMONIC_NEG:
        case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR: case ZYDIS_MNEMONIC_XOR: case ZYDIS_MNEMONIC_TEST:
        case ZYDIS_MNEMONIC_XADD: case ZYDIS_MNEMONIC_CMPXCHG: case ZYDIS_MNEMONIC_POPF: case ZYDIS_MNEMONIC_POPFD:
            t.writes = FLAGS_ALL;
            break;
        case ZYDIS_MNEMONIC_ADC: case ZYDIS_MNEMONIC_SBB:
            t.reads = FLAG_CF;
            t.writes = FLAGS_ALL;
            break;
        case ZYDIS_MNEMONIC_INC: case ZYDIS_MNEMONIC_DEC:
            t.writes = FLAG_PF | FLAG_ZF | FLAG_SF | FLAG_OF;
            break;
        case ZYDIS_MNEMONIC_SHL: case ZYDIS_MNEMONIC_SHR: case ZYDIS_MNEMONIC_SAR:
            if (shift_count(insn, 1) > 0) t.writes = FLAGS_ALL;
            break;
        case ZYDIS_MNEMONIC_SHLD: case ZYDIS_MNEMONIC_SHRD:
            if (shift_count(insn, 2) > 0) t.writes = FLAGS_ALL;
            break;
        case ZYDIS_MNEMONIC_ROL: case ZYDIS_MNEMONIC_ROR:
            if (shift_count(insn, 1) > 0) t.writes = FLAG_CF | FLAG_OF;
            break;
        case ZYDIS_MNEMONIC_RCL: case ZYDIS_MNEMONIC_RCR:
            t.reads = FLAG_CF;
            if (shift_count(insn, 1) > 0) t.writes = FLAG_CF | FLAG_OF;
            break;
        case ZYDIS_MNEMONIC_BT: case ZYDIS_MNEMONIC_BTS: case ZYDIS_MNEMONIC_BTR: case ZYDIS_MNEMONIC_BTC:
            t.writes = FLAG_CF;
            break;
        case ZYDIS_MNEMONIC_FCOMI: case ZYDIS_MNEMONIC_FCOMIP: case ZYDIS_MNEMONIC_FUCOMI: case ZYDIS_MNEMONIC_FUCOMIP:
            t.writes = FLAGS_ALL;
            break;
        case ZYDIS_MNEMONIC_BSF: case ZYDIS_MNEMONIC_BSR:
            t.writes = FLAG_ZF;
            break;
        case ZYDIS_MNEMONIC_MUL: case ZYDIS_MNEMONIC_IMUL:
            t.writes = FLAG_CF | FLAG_OF;
            break;
        case ZYDIS_MNEMONIC_CLC: case ZYDIS_MNEMONIC_STC:
            t.writes = FLAG_CF;
            break;
        case ZYDIS_MNEMONIC_CMC:
            t.reads = FLAG_CF;
            t.writes = FLAG_CF;
            break;
        case ZYDIS_MNEMONIC_SAHF:
            t.writes = FLAG_CF | FLAG_PF | FLAG_ZF | FLAG_SF;
            break;
        case ZYDIS_MNEMONIC_LAHF:
            t.reads = FLAG_CF | FLAG_PF | FLAG_ZF | FLAG_SF;
            break;
        case ZYDIS_MNEMONIC_PUSHF: case ZYDIS_MNEMONIC_PUSHFD:
            t.reads = FLAGS_ALL;
            break;
        // Services may hand control to guest handlers, which can read the flags.
        case ZYDIS_MNEMONIC_INT:
            t.reads = FLAGS_ALL;
            break;
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD: case ZYDIS_MNEMONIC_CMPSB:
        case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD:
            // A repeat with ECX 0 leaves the flags as they were.
            if (!insn.has(ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE))
                t.writes = FLAGS_ALL;
            break;
        default: break;
    }
    return t;
}
