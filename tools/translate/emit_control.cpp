// Calls, returns and jumps: label changes inside the unit, host calls with
// the next_eip test, tail calls out of it, and poll points on back-edges and
// before computed jumps.
#include "emit.h"

std::string Emitter::condition(ZydisMnemonic m) const {
    switch (m) {
        case ZYDIS_MNEMONIC_JO: case ZYDIS_MNEMONIC_SETO: case ZYDIS_MNEMONIC_CMOVO: return "c.of != 0";
        case ZYDIS_MNEMONIC_JNO: case ZYDIS_MNEMONIC_SETNO: case ZYDIS_MNEMONIC_CMOVNO: return "c.of == 0";
        case ZYDIS_MNEMONIC_JB: case ZYDIS_MNEMONIC_SETB: case ZYDIS_MNEMONIC_CMOVB: return "c.cf != 0";
        case ZYDIS_MNEMONIC_JNB: case ZYDIS_MNEMONIC_SETNB: case ZYDIS_MNEMONIC_CMOVNB: return "c.cf == 0";
        case ZYDIS_MNEMONIC_JZ: case ZYDIS_MNEMONIC_SETZ: case ZYDIS_MNEMONIC_CMOVZ: return "c.zf != 0";
        case ZYDIS_MNEMONIC_JNZ: case ZYDIS_MNEMONIC_SETNZ: case ZYDIS_MNEMONIC_CMOVNZ: return "c.zf == 0";
        case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_SETBE: case ZYDIS_MNEMONIC_CMOVBE: return "(c.cf | c.zf) != 0";
        case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_SETNBE: case ZYDIS_MNEMONIC_CMOVNBE:
            return "(c.cf | c.zf) == 0";
        case ZYDIS_MNEMONIC_JS: case ZYDIS_MNEMONIC_SETS: case ZYDIS_MNEMONIC_CMOVS: return "c.sf != 0";
        case ZYDIS_MNEMONIC_JNS: case ZYDIS_MNEMONIC_SETNS: case ZYDIS_MNEMONIC_CMOVNS: return "c.sf == 0";
        case ZYDIS_MNEMONIC_JP: case ZYDIS_MNEMONIC_SETP: case ZYDIS_MNEMONIC_CMOVP:
            return "__builtin_parity(c.parity_byte) == 0";
        case ZYDIS_MNEMONIC_JNP: case ZYDIS_MNEMONIC_SETNP: case ZYDIS_MNEMONIC_CMOVNP:
            return "__builtin_parity(c.parity_byte) != 0";
        case ZYDIS_MNEMONIC_JL: case ZYDIS_MNEMONIC_SETL: case ZYDIS_MNEMONIC_CMOVL: return "c.sf != c.of";
        case ZYDIS_MNEMONIC_JNL: case ZYDIS_MNEMONIC_SETNL: case ZYDIS_MNEMONIC_CMOVNL: return "c.sf == c.of";
        case ZYDIS_MNEMONIC_JLE: case ZYDIS_MNEMONIC_SETLE: case ZYDIS_MNEMONIC_CMOVLE:
            return "c.zf != 0 || c.sf != c.of";
        case ZYDIS_MNEMONIC_JNLE: case ZYDIS_MNEMONIC_SETNLE: case ZYDIS_MNEMONIC_CMOVNLE:
            return "c.zf == 0 && c.sf == c.of";
        case ZYDIS_MNEMONIC_JECXZ: return "c.ecx == 0";
        case ZYDIS_MNEMONIC_JCXZ: return "(c.ecx & 0xFFFFu) == 0";
        case ZYDIS_MNEMONIC_LOOP: return "c.ecx != 0";
        case ZYDIS_MNEMONIC_LOOPE: return "c.ecx != 0 && c.zf != 0";
        case ZYDIS_MNEMONIC_LOOPNE: return "c.ecx != 0 && c.zf == 0";
        default: return "false";
    }
}

std::string Emitter::callee(uint32_t target) const {
    if (!d_.is_entry(target)) return fmt::format("dispatch_guest_call(c, {})", hex(target));
    const Unit& u = d_.unit_for(target);
    if (u.is_body()) return fmt::format("{}(c, {})", body_name(u.id()), hex(target));
    return fmt::format("{}(c)", routine_name(target));
}

void Emitter::goto_label(uint32_t target, bool poll) {
    if (poll) line("poll_timers(c);");
    line("label = {};", hex(target));
    line("continue;");
}

// A body entered from outside counts the entry as its stub would.
void Emitter::tail_call(uint32_t target) {
    if (d_.is_entry(target) && d_.unit_for(target).is_body())
        line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(target));
    line("return {};", callee(target));
}

void Emitter::transfer(uint32_t from, uint32_t target) {
    if (internal(target))
        goto_label(target, target <= from);
    else
        tail_call(target);
}

void Emitter::emit_fallthrough(const Block& b) {
    switch (b.end) {
        case Block::End::label: goto_label(b.next, false); break;
        case Block::End::entry: case Block::End::outside: tail_call(b.next); break;
        case Block::End::none: break;
    }
}

void Emitter::emit_jump(const Insn& insn) {
    const InsnTraits t = insn_traits(insn);
    if (t.flow == Flow::jump) return transfer(insn.address, t.target);
    // The target is read after the poll: a timer callback may rewrite it.
    line("poll_timers(c);");
    open("{");
    bind_address(insn);
    line("label = {};", read(insn, 0));
    close();
    line("continue;");
}

void Emitter::emit_branch(const Insn& insn) {
    const InsnTraits t = insn_traits(insn);
    const ZydisMnemonic m = insn.z.mnemonic;
    if (m == ZYDIS_MNEMONIC_LOOP || m == ZYDIS_MNEMONIC_LOOPE || m == ZYDIS_MNEMONIC_LOOPNE) line("c.ecx -= 1;");
    open(fmt::format("if ({}) {{", condition(m)));
    transfer(insn.address, t.target);
    close();
    if (internal(insn.next()))
        goto_label(insn.next(), false);
    else
        tail_call(insn.next());
}

void Emitter::emit_call(const Insn& insn) {
    const InsnTraits t = insn_traits(insn);
    const uint32_t ret = insn.next();
    open("{");
    if (t.flow == Flow::call) {
        line("guest_push(c, {});", hex(ret));
        if (d_.is_entry(t.target) && d_.unit_for(t.target).is_body())
            line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(t.target));
        line("{};", callee(t.target));
    } else {
        // The target is read with ESP as it was before the push.
        bind_address(insn);
        const bool far = insn.z.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR;
        line("const uint32_t target = {};", far ? load(32, "ea") : read(insn, 0));
        if (far) line("guest_push(c, c.selectors[SEG_CS]);");
        line("guest_push(c, {});", hex(ret));
        line("dispatch_guest_call(c, target);");
    }
    line("if (c.next_eip != {}) return;", hex(ret));
    close();
}

void Emitter::emit_ret(const Insn& insn) {
    line("c.next_eip = load_u32(c, c.esp);");
    if (insn.z.mnemonic == ZYDIS_MNEMONIC_IRETD) {
        line("unpack_eflags(c, load_u32(c, c.esp + 8u));");
        line("c.esp += 12u;");
    } else {
        const bool far = insn.z.opcode == 0xCA || insn.z.opcode == 0xCB;
        uint32_t pop = far ? 8 : 4;
        if (insn.operand_count() > 0 && insn.op(0).type == ZYDIS_OPERAND_TYPE_IMMEDIATE)
            pop += static_cast<uint32_t>(insn.op(0).imm.value.u & 0xFFFF);
        line("c.esp += {}u;", pop);
    }
    line("return;");
}
