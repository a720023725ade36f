#include "isa.h"

namespace {

// Instructions whose rendering reaches runtime code that may look at any
// register (a service, a port's device, the registers as a block), or
// hands control to guest handlers.
bool reaches_every_register(ZydisMnemonic m) {
    switch (m) {
        case ZYDIS_MNEMONIC_INT: case ZYDIS_MNEMONIC_IN: case ZYDIS_MNEMONIC_OUT: case ZYDIS_MNEMONIC_PUSHAD:
        case ZYDIS_MNEMONIC_POPAD:
            return true;
        default: return false;
    }
}

// XOR, SUB or SBB of a 32-bit register with itself: the result doesn't
// depend on the register's value (SBB's only on the carry).
bool clears_register(const Insn& insn) {
    const ZydisMnemonic m = insn.z.mnemonic;
    if (m != ZYDIS_MNEMONIC_XOR && m != ZYDIS_MNEMONIC_SUB && m != ZYDIS_MNEMONIC_SBB) return false;
    if (insn.operand_count() != 2) return false;
    const ZydisDecodedOperand &a = insn.op(0), &b = insn.op(1);
    return a.type == ZYDIS_OPERAND_TYPE_REGISTER && b.type == ZYDIS_OPERAND_TYPE_REGISTER &&
           a.reg.value == b.reg.value && a.size == 32;
}

}  // namespace

uint8_t general_register_bit(ZydisRegister r) {
    const ZydisRegister whole = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LEGACY_32, r);
    if (whole < ZYDIS_REGISTER_EAX || whole > ZYDIS_REGISTER_EDI) return 0;
    return static_cast<uint8_t>(1u << (whole - ZYDIS_REGISTER_EAX));
}

RegisterEffects register_effects(const Insn& insn, const ZydisDecodedOperand* operands, int count) {
    RegisterEffects e;
    if (!is_rendered(insn)) return e;  // a stop: nothing runs after it
    if (is_self_lea(insn)) return e;
    if (reaches_every_register(insn.z.mnemonic)) {
        e.reads = REGISTERS_ALL;
        return e;
    }
    const bool cleared = clears_register(insn);
    for (int i = 0; i < count; ++i) {
        const ZydisDecodedOperand& op = operands[i];
        if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            e.reads |= general_register_bit(op.mem.base) | general_register_bit(op.mem.index);
            continue;
        }
        if (op.type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
        const uint8_t bit = general_register_bit(op.reg.value);
        if (!bit) continue;
        if ((op.actions & ZYDIS_OPERAND_ACTION_MASK_READ) && !cleared) e.reads |= bit;
        if (!(op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) continue;
        // A write of part of the register, or one that may not happen,
        // keeps (so reads) the rest; so does BSF's and BSR's, which leaves
        // the register as it was for a zero source.  ESP is never taken
        // for written whole: every routine reads it.
        const bool whole = op.size == 32 && (op.actions & ZYDIS_OPERAND_ACTION_WRITE) &&
                           insn.z.mnemonic != ZYDIS_MNEMONIC_BSF && insn.z.mnemonic != ZYDIS_MNEMONIC_BSR;
        if (whole && bit != REGISTER_ESP)
            e.kills |= bit;
        else if (!cleared)
            e.reads |= bit;
    }
    return e;
}
