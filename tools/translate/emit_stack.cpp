// The stack, segment loads, string instructions through their helpers, port
// access and software interrupts.
#include "emit.h"

namespace {

int segment_of_load(ZydisMnemonic m) {
    switch (m) {
        case ZYDIS_MNEMONIC_LES: return 0;
        case ZYDIS_MNEMONIC_LSS: return 2;
        case ZYDIS_MNEMONIC_LDS: return 3;
        case ZYDIS_MNEMONIC_LFS: return 4;
        case ZYDIS_MNEMONIC_LGS: return 5;
        default: return -1;
    }
}

// The last repeat prefix: 0 none, 0xF3 REP/REPE, 0xF2 REPNE.
unsigned repeat_prefix(const Insn& insn) {
    unsigned last = 0;
    for (int i = 0; i < insn.z.raw.prefix_count; ++i) {
        const uint8_t v = insn.z.raw.prefixes[i].value;
        if (v == 0xF2 || v == 0xF3) last = v;
    }
    return last;
}

}  // namespace

bool Emitter::emit_stack(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned w = insn.z.operand_width;
    const unsigned bytes = w / 8;
    switch (m) {
        case ZYDIS_MNEMONIC_PUSH:
            bind_address(insn);
            line("const uint32_t v = {};",
                 insn.op(0).type == ZYDIS_OPERAND_TYPE_IMMEDIATE ? imm(insn, 0, w) : read(insn, 0));
            line("c.esp -= {}u;", bytes);
            line("{}", store(w, "c.esp", "v"));
            return true;
        case ZYDIS_MNEMONIC_POP:
            line("const uint32_t v = {};", load(w, "c.esp"));
            line("c.esp += {}u;", insn.op(0).type == ZYDIS_OPERAND_TYPE_REGISTER &&
                                          insn.op(0).reg.value >= ZYDIS_REGISTER_ES &&
                                          insn.op(0).reg.value <= ZYDIS_REGISTER_GS
                                      ? 4u
                                      : bytes);
            // A memory destination is addressed with the incremented ESP.
            bind_address(insn);
            line("{}", write(insn, 0, "v"));
            return true;
        case ZYDIS_MNEMONIC_PUSHFD: case ZYDIS_MNEMONIC_PUSHF:
            line("c.esp -= {}u;", bytes);
            line("{}", store(w, "c.esp", "pack_eflags(c)"));
            return true;
        case ZYDIS_MNEMONIC_POPFD: case ZYDIS_MNEMONIC_POPF:
            line("const uint32_t v = {};", load(w, "c.esp"));
            line("c.esp += {}u;", bytes);
            line("unpack_eflags(c, v);");
            return true;
        case ZYDIS_MNEMONIC_PUSHAD: line("pushad(c);"); return true;
        case ZYDIS_MNEMONIC_POPAD: line("popad(c);"); return true;
        case ZYDIS_MNEMONIC_LEAVE:
            line("c.esp = c.ebp;");
            line("c.ebp = {};", load(32, "c.esp"));
            line("c.esp += 4u;");
            return true;
        default: break;
    }
    const int segment = segment_of_load(m);
    if (segment >= 0) {
        bind_address(insn);
        line("const uint32_t off = {};", load(w, "ea"));
        line("const uint32_t sel = {};", load(16, fmt::format("ea + {}u", bytes)));
        line("{}", write(insn, 0, "off"));
        line("load_segment(c, {}, uint16_t(sel));", segment);
        return true;
    }
    return false;
}

bool Emitter::emit_string_io(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned size = insn.z.operand_width / 8;
    const unsigned rep = repeat_prefix(insn);
    switch (m) {
        case ZYDIS_MNEMONIC_MOVSB: case ZYDIS_MNEMONIC_MOVSW: case ZYDIS_MNEMONIC_MOVSD:
            line("string_movs(c, {}, {});", size, rep ? "true" : "false");
            return true;
        case ZYDIS_MNEMONIC_STOSB: case ZYDIS_MNEMONIC_STOSW: case ZYDIS_MNEMONIC_STOSD:
            line("string_stos(c, {}, {});", size, rep ? "true" : "false");
            return true;
        case ZYDIS_MNEMONIC_LODSB: case ZYDIS_MNEMONIC_LODSW: case ZYDIS_MNEMONIC_LODSD:
            line("string_lods(c, {}, {});", size, rep ? "true" : "false");
            return true;
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD:
            line("string_scas(c, {}, {});", size, rep == 0xF3 ? 1 : rep == 0xF2 ? 2 : 0);
            return true;
        case ZYDIS_MNEMONIC_CMPSB: case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD:
            line("string_cmps(c, {}, {});", size, rep == 0xF3 ? 1 : rep == 0xF2 ? 2 : 0);
            return true;
        case ZYDIS_MNEMONIC_IN: {
            const unsigned bits = width(insn, 0);
            const std::string port = insn.op(1).type == ZYDIS_OPERAND_TYPE_IMMEDIATE ? imm(insn, 1, 8) : "c.edx";
            line("{}", write(insn, 0, fmt::format("io_in(c, uint16_t({}), {})", port, bits / 8)));
            return true;
        }
        case ZYDIS_MNEMONIC_OUT: {
            const unsigned bits = width(insn, 1);
            const std::string port = insn.op(0).type == ZYDIS_OPERAND_TYPE_IMMEDIATE ? imm(insn, 0, 8) : "c.edx";
            line("io_out(c, uint16_t({}), {}, {});", port, bits / 8, read(insn, 1));
            return true;
        }
        case ZYDIS_MNEMONIC_INT:
            line("soft_interrupt(c, {});", insn.op(0).imm.value.u & 0xFF);
            return true;
        default: return false;
    }
}
