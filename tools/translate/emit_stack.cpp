// The stack, segment loads, string instructions (on the locals without a
// repeat, through their helpers with one), port access and software
// interrupts.
#include <optional>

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

// The segment a string instruction reads its source through (0 ES ... 5 GS):
// DS unless a segment prefix says otherwise, the last one counting.  (The
// decoder's hidden operands, which would say it, aren't kept.)
int source_segment(const Insn& insn) {
    int segment = 3;
    for (int i = 0; i < insn.z.raw.prefix_count; ++i) {
        switch (insn.z.raw.prefixes[i].value) {
            case 0x26: segment = 0; break;
            case 0x2E: segment = 1; break;
            case 0x36: segment = 2; break;
            case 0x3E: segment = 3; break;
            case 0x64: segment = 4; break;
            case 0x65: segment = 5; break;
            default: break;
        }
    }
    return segment;
}

bool is_register32(ZydisRegister r) { return r >= ZYDIS_REGISTER_EAX && r <= ZYDIS_REGISTER_EDI; }

bool is_string(ZydisMnemonic m) {
    switch (m) {
        case ZYDIS_MNEMONIC_MOVSB: case ZYDIS_MNEMONIC_MOVSW: case ZYDIS_MNEMONIC_MOVSD:
        case ZYDIS_MNEMONIC_STOSB: case ZYDIS_MNEMONIC_STOSW: case ZYDIS_MNEMONIC_STOSD:
        case ZYDIS_MNEMONIC_LODSB: case ZYDIS_MNEMONIC_LODSW: case ZYDIS_MNEMONIC_LODSD:
        case ZYDIS_MNEMONIC_CMPSB: case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD:
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD:
            return true;
        default: return false;
    }
}

}  // namespace

bool stack_run_member(const Insn& insn) {
    if (!is_rendered(insn) || insn.z.operand_width != 32 || insn.z.stack_width != 32) return false;
    const ZydisDecodedOperand& op = insn.op(0);
    const bool general =
        op.type == ZYDIS_OPERAND_TYPE_REGISTER && is_register32(op.reg.value) && op.reg.value != ZYDIS_REGISTER_ESP;
    switch (insn.z.mnemonic) {
        case ZYDIS_MNEMONIC_PUSH: return general || op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE;
        case ZYDIS_MNEMONIC_POP: return general;
        default: return false;
    }
}

bool stack_run_end(const Insn& insn) {
    if (!is_rendered(insn) || insn.z.stack_width != 32 || insn.z.operand_width != 32) return false;
    if (insn.z.mnemonic == ZYDIS_MNEMONIC_RET) return insn.z.opcode == 0xC3 || insn.z.opcode == 0xC2;
    if (insn.z.mnemonic != ZYDIS_MNEMONIC_CALL || insn.z.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR) return false;
    const ZydisDecodedOperand& op = insn.op(0);
    switch (op.type) {
        case ZYDIS_OPERAND_TYPE_IMMEDIATE: return true;
        case ZYDIS_OPERAND_TYPE_REGISTER: return op.reg.value != ZYDIS_REGISTER_ESP;
        case ZYDIS_OPERAND_TYPE_MEMORY:
            return op.mem.base != ZYDIS_REGISTER_ESP && op.mem.index != ZYDIS_REGISTER_ESP;
        default: return false;
    }
}

// ADD or SUB of ESP and an immediate whose flags nothing reads (`live`: the
// flags read after it): a step of a stack run, ESP's change; none for any
// other instruction.
std::optional<int32_t> Emitter::stack_step(const Insn& insn, uint8_t live) const {
    const ZydisMnemonic m = insn.z.mnemonic;
    if (!options_.stack_runs || !is_rendered(insn) || (m != ZYDIS_MNEMONIC_ADD && m != ZYDIS_MNEMONIC_SUB) ||
        insn.z.operand_width != 32 || insn.operand_count() < 2)
        return std::nullopt;
    const ZydisDecodedOperand &a = insn.op(0), &b = insn.op(1);
    if (a.type != ZYDIS_OPERAND_TYPE_REGISTER || a.reg.value != ZYDIS_REGISTER_ESP ||
        b.type != ZYDIS_OPERAND_TYPE_IMMEDIATE || (insn_traits(insn).writes & live) != 0)
        return std::nullopt;
    const int64_t v = b.imm.is_signed ? b.imm.value.s : int64_t(int32_t(uint32_t(b.imm.value.u)));
    if (v < -0x10000 || v > 0x10000) return std::nullopt;
    return static_cast<int32_t>(m == ZYDIS_MNEMONIC_ADD ? v : -v);
}

// The stack `offset` bytes from ESP as it was before the run began (the
// window's mirrors give the wrap at 0 and 4 GiB).
std::string Emitter::stack_at(int32_t offset) const {
    if (offset == 0) return STACK_TOP;
    const uint32_t magnitude = offset < 0 ? 0u - uint32_t(offset) : uint32_t(offset);
    return fmt::format("FlatAddress{{wide(c.esp) {} 0x{:x}}}", offset < 0 ? '-' : '+', magnitude);
}

// After a run's instruction, which leaves ESP `offset` bytes from where the
// run began: the last one steps it there, the others leave it to the next.
void Emitter::step_stack(int32_t offset) {
    if (defer_stack_) {
        stack_offset_ = offset;
        return;
    }
    stack_offset_ = 0;
    if (offset < 0) line("c.esp -= {}u;", 0u - uint32_t(offset));
    else if (offset > 0) line("c.esp += {}u;", uint32_t(offset));
}

bool Emitter::emit_stack(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned w = insn.z.operand_width;
    const unsigned bytes = w / 8;
    switch (m) {
        case ZYDIS_MNEMONIC_PUSH:
            bind_address(insn);
            line("const uint32_t v = {};",
                 insn.op(0).type == ZYDIS_OPERAND_TYPE_IMMEDIATE ? imm(insn, 0, w) : read(insn, 0));
            if (options_.stack_runs && stack_run_member(insn)) {
                const int32_t at = stack_offset_ - 4;
                line("{}", store(32, stack_at(at), "v"));
                step_stack(at);
                return true;
            }
            line("c.esp -= {}u;", bytes);
            line("{}", store(w, STACK_TOP, "v"));
            return true;
        case ZYDIS_MNEMONIC_POP:
            if (options_.stack_runs && stack_run_member(insn)) {
                line("const uint32_t v = {};", load(32, stack_at(stack_offset_)));
                step_stack(stack_offset_ + 4);
                line("{}", write(insn, 0, "v"));
                return true;
            }
            line("const uint32_t v = {};", load(w, STACK_TOP));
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
            line("{}", store(w, STACK_TOP, "pack_eflags(c)"));
            return true;
        case ZYDIS_MNEMONIC_POPFD: case ZYDIS_MNEMONIC_POPF:
            line("const uint32_t v = {};", load(w, STACK_TOP));
            line("c.esp += {}u;", bytes);
            line("unpack_eflags(c, v);");
            return true;
        case ZYDIS_MNEMONIC_PUSHAD: line("pushad(c);"); return true;
        case ZYDIS_MNEMONIC_POPAD: line("popad(c);"); return true;
        case ZYDIS_MNEMONIC_LEAVE:
            line("c.esp = c.ebp;");
            line("c.ebp = {};", load(32, STACK_TOP));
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
        line("{}", segment_load(segment, "sel"));
        return true;
    }
    return false;
}

namespace {

// A byte at [index + other + displacement] (either register may be the
// base, the scale is 1, the other register may be absent), 32-bit
// addressing, with `value` taking no part in the address.
bool indexed_byte(const Insn& insn, const ZydisDecodedOperand& op, ZydisRegister index, ZydisRegister value) {
    return op.type == ZYDIS_OPERAND_TYPE_MEMORY && op.size == 8 && insn.z.address_width == 32 && op.mem.scale <= 1 &&
           (op.mem.base == index) != (op.mem.index == index) && op.mem.base != value && op.mem.index != value;
}

}  // namespace

// How far a string instruction steps ESI and EDI: its element size, down
// when DF is set.
std::string Emitter::string_step(const Insn& insn) const {
    const unsigned w = insn.z.operand_width;
    return fmt::format("{}u - {}u * {}", w / 8, w / 4, options_.df());
}

// A copy loop is a block of one of two shapes, which runs element by
// element until a register reaches its bound:
// - MOVS without prefixes but a source segment; CMP of EDI with a 32-bit
//   register other than ESI and EDI (the bound, which the MOVS leaves
//   alone); JNZ back to the MOVS.  It ends where EDI reaches the bound.
// - MOVZX of a byte at [base + index + d] into a 32-bit register; MOV of its
//   low byte to [base' + index + d']; SUB index, 1; JAE back.  It runs for
//   index, index - 1, ... 0, moving down.
// When the loop is to run more than one element (within 2^32 of them), all
// but the last are moved at once, by the processor's element by element
// rule (move_elements), and the registers step past them; the block's
// instructions then run for the last, so that the registers and flags they
// leave are the loop's.  The back-edge poll is kept once for the elements
// moved at once.  Any other start runs the loop as it is.
bool Emitter::emit_copy_loop(const Block& b) {
    if (!options_.copy_loops || b.insns.empty() || b.insns[0]->address != b.label) return false;
    for (const Insn* insn : b.insns)
        if (!is_rendered(*insn)) return false;
    const Insn& last = *b.insns.back();
    if (insn_traits(last).target != b.label) return false;
    const char* const memory = options_.memory_base ? "mem" : "c.mem";
    const char* const df = options_.df();
    std::string source, destination, count;
    std::vector<std::string> advance;
    unsigned bytes = 1;
    std::string down = df;
    const Insn& first = *b.insns[0];
    const ZydisMnemonic m = first.z.mnemonic;
    if (b.insns.size() == 3 && (m == ZYDIS_MNEMONIC_MOVSB || m == ZYDIS_MNEMONIC_MOVSW || m == ZYDIS_MNEMONIC_MOVSD)) {
        const Insn& compare = *b.insns[1];
        if (!options_.inline_strings || repeat_prefix(first) != 0 || first.z.address_width != 32 ||
            last.z.mnemonic != ZYDIS_MNEMONIC_JNZ || compare.z.mnemonic != ZYDIS_MNEMONIC_CMP ||
            compare.operand_count() < 2 || compare.op(0).type != ZYDIS_OPERAND_TYPE_REGISTER ||
            compare.op(1).type != ZYDIS_OPERAND_TYPE_REGISTER)
            return false;
        const ZydisRegister x = compare.op(0).reg.value, y = compare.op(1).reg.value;
        const ZydisRegister bound = x == ZYDIS_REGISTER_EDI ? y : y == ZYDIS_REGISTER_EDI ? x : ZYDIS_REGISTER_NONE;
        if (!is_register32(bound) || bound == ZYDIS_REGISTER_ESI || bound == ZYDIS_REGISTER_EDI) return false;
        bytes = first.z.operand_width / 8;
        const std::string end = reg_read(bound);
        source = segment_address(source_segment(first), "c.esi");
        destination = segment_address(0, "c.edi");
        open("{");
        line("const uint32_t left = {} ? c.edi - {} : {} - c.edi;", df, end, end);
        line("const bool at_once = left % {}u == 0 && left / {}u > 1u;", bytes, bytes);
        count = fmt::format("left / {}u - 1u", bytes);
        for (const char* r : {"c.esi", "c.edi"})
            advance.push_back(fmt::format("{} += ({}) * n;", r, string_step(first)));
    } else if (b.insns.size() == 4 && m == ZYDIS_MNEMONIC_MOVZX) {
        const Insn& store = *b.insns[1];
        const Insn& step = *b.insns[2];
        if (last.z.mnemonic != ZYDIS_MNEMONIC_JNB || step.z.mnemonic != ZYDIS_MNEMONIC_SUB ||
            step.operand_count() < 2 || step.op(0).type != ZYDIS_OPERAND_TYPE_REGISTER ||
            step.op(1).type != ZYDIS_OPERAND_TYPE_IMMEDIATE || step.op(1).imm.value.u != 1)
            return false;
        const ZydisRegister index = step.op(0).reg.value;
        const ZydisRegister value = first.op(0).reg.value;
        if (!is_register32(index) || first.op(0).type != ZYDIS_OPERAND_TYPE_REGISTER || !is_register32(value) ||
            value == index || !indexed_byte(first, first.op(1), index, value) ||
            store.z.mnemonic != ZYDIS_MNEMONIC_MOV || store.operand_count() < 2 ||
            !indexed_byte(store, store.op(0), index, value) ||
            store.op(1).type != ZYDIS_OPERAND_TYPE_REGISTER ||
            ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LEGACY_32, store.op(1).reg.value) != value ||
            store.op(1).reg.value > ZYDIS_REGISTER_BL)
            return false;
        const std::string i = reg_read(index);
        source = address(first.op(1));
        destination = address(store.op(0));
        down = "true";
        open("{");
        line("const bool at_once = {} != 0u;", i);
        count = i;
        advance.push_back(fmt::format("{} = 0u;", i));
    } else {
        return false;
    }
    open("if (at_once) [[likely]] {");
    line("const uint32_t n = {};", count);
    line("move_elements({}, {}, {}, n, {}, {});", memory, source, destination, bytes, down);
    for (const std::string& a : advance) line("{}", a);
    close();
    line("/*PIECE*/");
    open("if (at_once) {");
    poll_point();
    close();
    close();
    line("/*PIECE*/");
    return true;
}

// A string instruction without a repeat prefix, on the locals: the element
// at DS:ESI (or the source's segment) and ES:EDI, ESI and EDI stepping by its
// size, down when DF is set.  An element is read whole before it is
// written, so an overlapping pair moves as the processor moves it.
bool Emitter::emit_string_inline(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    if (!is_string(m)) return false;
    const unsigned w = insn.z.operand_width;
    const std::string source = segment_address(source_segment(insn), "c.esi");
    const std::string destination = segment_address(0, "c.edi");
    const ZydisRegister acc = w == 8 ? ZYDIS_REGISTER_AL : w == 16 ? ZYDIS_REGISTER_AX : ZYDIS_REGISTER_EAX;
    line("const uint32_t step = {};", string_step(insn));
    auto compare = [&] {
        line("const uint32_t r = (a - b) & {};", mask(w));
        flag(live, FLAG_CF, "cf", "a < b");
        flag(live, FLAG_OF, "of", fmt::format("(((a ^ b) & (a ^ r)) >> {}) & 1u", w - 1));
        result_flags(w, live);
    };
    switch (m) {
        case ZYDIS_MNEMONIC_MOVSB: case ZYDIS_MNEMONIC_MOVSW: case ZYDIS_MNEMONIC_MOVSD:
            line("const uint32_t v = {};", load(w, source));
            line("{}", store(w, destination, "v"));
            line("c.esi += step;");
            line("c.edi += step;");
            return true;
        case ZYDIS_MNEMONIC_STOSB: case ZYDIS_MNEMONIC_STOSW: case ZYDIS_MNEMONIC_STOSD:
            line("{}", store(w, destination, "c.eax"));
            line("c.edi += step;");
            return true;
        case ZYDIS_MNEMONIC_LODSB: case ZYDIS_MNEMONIC_LODSW: case ZYDIS_MNEMONIC_LODSD:
            line("{}", reg_write(acc, load(w, source)));
            line("c.esi += step;");
            return true;
        case ZYDIS_MNEMONIC_CMPSB: case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD:
            line("const uint32_t a = {};", load(w, source));
            line("const uint32_t b = {};", load(w, destination));
            compare();
            line("c.esi += step;");
            line("c.edi += step;");
            return true;
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD:
            line("const uint32_t a = {};", reg_read(acc));
            line("const uint32_t b = {};", load(w, destination));
            compare();
            line("c.edi += step;");
            return true;
        default: return false;  // not reached: is_string
    }
}

bool Emitter::emit_string_io(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned size = insn.z.operand_width / 8;
    const unsigned rep = repeat_prefix(insn);
    const char* const source = SEGMENT_NAMES[source_segment(insn)];
    if (rep == 0 && options_.inline_strings && emit_string_inline(insn, live)) return true;
    switch (m) {
        case ZYDIS_MNEMONIC_MOVSB: case ZYDIS_MNEMONIC_MOVSW: case ZYDIS_MNEMONIC_MOVSD:
            line("string_movs(c, {}, {}, {});", size, rep ? "true" : "false", source);
            return true;
        case ZYDIS_MNEMONIC_STOSB: case ZYDIS_MNEMONIC_STOSW: case ZYDIS_MNEMONIC_STOSD:
            line("string_stos(c, {}, {});", size, rep ? "true" : "false");
            return true;
        case ZYDIS_MNEMONIC_LODSB: case ZYDIS_MNEMONIC_LODSW: case ZYDIS_MNEMONIC_LODSD:
            line("string_lods(c, {}, {}, {});", size, rep ? "true" : "false", source);
            return true;
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD:
            line("string_scas(c, {}, {});", size, rep == 0xF3 ? 1 : rep == 0xF2 ? 2 : 0);
            return true;
        case ZYDIS_MNEMONIC_CMPSB: case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD:
            line("string_cmps(c, {}, {}, {});", size, rep == 0xF3 ? 1 : rep == 0xF2 ? 2 : 0, source);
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
