// Calls, returns and jumps: label changes inside the unit, host calls with
// the next_eip test, tail calls out of it, and poll points on back-edges and
// before computed jumps.
#include <optional>
#include <set>
#include <utility>

#include "emit.h"

namespace {

// The widest span of addresses a jump table's targets may cover and still
// be reached through a dense table of label addresses.
constexpr uint32_t MAX_DENSE_TABLE = 2048;
// The most instructions, its RET included, of a callee placed inline.
constexpr std::size_t MAX_INLINED_INSTRUCTIONS = 12;

}  // namespace

std::string Emitter::operand_value(const Insn& insn, int i, unsigned bits) const {
    const ZydisDecodedOperand& op = insn.op(i);
    switch (op.type) {
        case ZYDIS_OPERAND_TYPE_REGISTER: return reg_read(op.reg.value);
        case ZYDIS_OPERAND_TYPE_MEMORY: return load(op.size, access_address(insn, op));
        default: return imm(insn, i, bits);
    }
}

bool Emitter::fuses(const Insn& compare, const Insn& next) const {
    if (!options_.fused_compares || !is_rendered(compare) || !is_rendered(next)) return false;
    if (compare.z.mnemonic != ZYDIS_MNEMONIC_CMP && compare.z.mnemonic != ZYDIS_MNEMONIC_TEST &&
        !is_fcomi(compare.z.mnemonic))
        return false;
    const ZydisMnemonic m = next.z.mnemonic;
    const bool tests = insn_traits(next).flow == Flow::branch || next.z.meta.category == ZYDIS_CATEGORY_SETCC ||
                       (next.z.meta.category == ZYDIS_CATEGORY_CMOV && ZydisMnemonicGetString(m)[0] != 'f');
    return tests && !fused_condition(compare, m).empty();
}

namespace {

// A MOV, MOVZX, MOVSX or LEA of general registers, memory and immediates
// that writes none of the registers in `reads`, nor memory where `memory`:
// a compare's operands are as they were after it.
bool keeps_operands(const Insn& x, uint8_t reads, bool memory) {
    const ZydisMnemonic m = x.z.mnemonic;
    if (!is_rendered(x) || (m != ZYDIS_MNEMONIC_MOV && m != ZYDIS_MNEMONIC_MOVZX && m != ZYDIS_MNEMONIC_MOVSX &&
                            m != ZYDIS_MNEMONIC_LEA))
        return false;
    for (int k = 0; k < x.operand_count(); ++k) {
        const ZydisDecodedOperand& op = x.op(k);
        const bool written = (op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) != 0;
        if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            const uint8_t bit = general_register_bit(op.reg.value);
            if (bit == 0 || (written && (bit & reads))) return false;
        } else if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            if (written && memory) return false;
        } else if (op.type != ZYDIS_OPERAND_TYPE_IMMEDIATE) {
            return false;
        }
    }
    return true;
}

// The most moves between a compare and the instruction that tests it.
constexpr std::size_t MAX_FUSED_GAP = 4;

}  // namespace

// Where a compare's condition is tested on its operands: at the next
// instruction, or at a later one of the block when the instructions between
// are moves that keep the compare's operands (compilers put a MOV between a
// CMP and its CMOVcc); 0 for none.
std::size_t Emitter::fused_reader(const Block& b, std::size_t at) const {
    if (at + 1 >= b.insns.size()) return 0;
    const Insn& compare = *b.insns[at];
    if (fuses(compare, *b.insns[at + 1])) return at + 1;
    if (compare.z.mnemonic != ZYDIS_MNEMONIC_CMP && compare.z.mnemonic != ZYDIS_MNEMONIC_TEST) return 0;
    uint8_t reads = 0;
    bool memory = false;
    for (int k = 0; k < compare.operand_count(); ++k) {
        const ZydisDecodedOperand& op = compare.op(k);
        if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            memory = true;
            reads |= general_register_bit(op.mem.base) | general_register_bit(op.mem.index);
        } else if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            reads |= general_register_bit(op.reg.value);
        }
    }
    for (std::size_t j = at + 1; j < b.insns.size() && j <= at + 1 + MAX_FUSED_GAP; ++j) {
        if (!keeps_operands(*b.insns[j], reads, memory)) return fuses(compare, *b.insns[j]) ? j : 0;
    }
    return 0;
}

// The condition of a CMP's or TEST's flags as a comparison of its operands
// (their values at the width of the compare, as the flags see them).
std::string Emitter::fused_condition(const Insn& compare, ZydisMnemonic m) const {
    if (is_fcomi(compare.z.mnemonic)) return fcomi_condition(compare, m);
    const unsigned w = compare.z.operand_width;
    const std::string a = operand_value(compare, 0, w), b = operand_value(compare, 1, w);
    const char* s = w == 8 ? "int8_t" : w == 16 ? "int16_t" : "int32_t";
    auto sa = fmt::format("{}({})", s, a), sb = fmt::format("{}({})", s, b);
    if (compare.z.mnemonic == ZYDIS_MNEMONIC_TEST) {
        // r = a & b; CF and OF are 0.
        const std::string r = fmt::format("({} & {})", a, b);
        const std::string sr = fmt::format("{}({})", s, r);
        switch (m) {
            case ZYDIS_MNEMONIC_JZ: case ZYDIS_MNEMONIC_SETZ: case ZYDIS_MNEMONIC_CMOVZ:
            case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_SETBE: case ZYDIS_MNEMONIC_CMOVBE:
                return r + " == 0";
            case ZYDIS_MNEMONIC_JNZ: case ZYDIS_MNEMONIC_SETNZ: case ZYDIS_MNEMONIC_CMOVNZ:
            case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_SETNBE: case ZYDIS_MNEMONIC_CMOVNBE:
                return r + " != 0";
            case ZYDIS_MNEMONIC_JS: case ZYDIS_MNEMONIC_SETS: case ZYDIS_MNEMONIC_CMOVS:
            case ZYDIS_MNEMONIC_JL: case ZYDIS_MNEMONIC_SETL: case ZYDIS_MNEMONIC_CMOVL:
                return sr + " < 0";
            case ZYDIS_MNEMONIC_JNS: case ZYDIS_MNEMONIC_SETNS: case ZYDIS_MNEMONIC_CMOVNS:
            case ZYDIS_MNEMONIC_JNL: case ZYDIS_MNEMONIC_SETNL: case ZYDIS_MNEMONIC_CMOVNL:
                return sr + " >= 0";
            case ZYDIS_MNEMONIC_JLE: case ZYDIS_MNEMONIC_SETLE: case ZYDIS_MNEMONIC_CMOVLE: return sr + " <= 0";
            case ZYDIS_MNEMONIC_JNLE: case ZYDIS_MNEMONIC_SETNLE: case ZYDIS_MNEMONIC_CMOVNLE: return sr + " > 0";
            default: return "";
        }
    }
    switch (m) {
        case ZYDIS_MNEMONIC_JZ: case ZYDIS_MNEMONIC_SETZ: case ZYDIS_MNEMONIC_CMOVZ:
            return fmt::format("{} == {}", a, b);
        case ZYDIS_MNEMONIC_JNZ: case ZYDIS_MNEMONIC_SETNZ: case ZYDIS_MNEMONIC_CMOVNZ:
            return fmt::format("{} != {}", a, b);
        case ZYDIS_MNEMONIC_JB: case ZYDIS_MNEMONIC_SETB: case ZYDIS_MNEMONIC_CMOVB: return fmt::format("{} < {}", a, b);
        case ZYDIS_MNEMONIC_JNB: case ZYDIS_MNEMONIC_SETNB: case ZYDIS_MNEMONIC_CMOVNB:
            return fmt::format("{} >= {}", a, b);
        case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_SETBE: case ZYDIS_MNEMONIC_CMOVBE:
            return fmt::format("{} <= {}", a, b);
        case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_SETNBE: case ZYDIS_MNEMONIC_CMOVNBE:
            return fmt::format("{} > {}", a, b);
        case ZYDIS_MNEMONIC_JL: case ZYDIS_MNEMONIC_SETL: case ZYDIS_MNEMONIC_CMOVL: return sa + " < " + sb;
        case ZYDIS_MNEMONIC_JNL: case ZYDIS_MNEMONIC_SETNL: case ZYDIS_MNEMONIC_CMOVNL: return sa + " >= " + sb;
        case ZYDIS_MNEMONIC_JLE: case ZYDIS_MNEMONIC_SETLE: case ZYDIS_MNEMONIC_CMOVLE: return sa + " <= " + sb;
        case ZYDIS_MNEMONIC_JNLE: case ZYDIS_MNEMONIC_SETNLE: case ZYDIS_MNEMONIC_CMOVNLE: return sa + " > " + sb;
        case ZYDIS_MNEMONIC_JS: case ZYDIS_MNEMONIC_SETS: case ZYDIS_MNEMONIC_CMOVS:
            return fmt::format("{}(uint32_t({} - {})) < 0", s, a, b);
        case ZYDIS_MNEMONIC_JNS: case ZYDIS_MNEMONIC_SETNS: case ZYDIS_MNEMONIC_CMOVNS:
            return fmt::format("{}(uint32_t({} - {})) >= 0", s, a, b);
        default: return "";
    }
}

std::string Emitter::condition(ZydisMnemonic m) const {
    if (fused_) {
        const std::string fused = fused_condition(*fused_, m);
        if (!fused.empty()) return fused;
    }
    switch (m) {
        case ZYDIS_MNEMONIC_JO: case ZYDIS_MNEMONIC_SETO: case ZYDIS_MNEMONIC_CMOVO: return "c.of != 0";
        case ZYDIS_MNEMONIC_JNO: case ZYDIS_MNEMONIC_SETNO: case ZYDIS_MNEMONIC_CMOVNO: return "c.of == 0";
        case ZYDIS_MNEMONIC_JB: case ZYDIS_MNEMONIC_SETB: case ZYDIS_MNEMONIC_CMOVB: case ZYDIS_MNEMONIC_FCMOVB: return "c.cf != 0";
        case ZYDIS_MNEMONIC_JNB: case ZYDIS_MNEMONIC_SETNB: case ZYDIS_MNEMONIC_CMOVNB: case ZYDIS_MNEMONIC_FCMOVNB: return "c.cf == 0";
        case ZYDIS_MNEMONIC_JZ: case ZYDIS_MNEMONIC_SETZ: case ZYDIS_MNEMONIC_CMOVZ: case ZYDIS_MNEMONIC_FCMOVE: return "c.zf != 0";
        case ZYDIS_MNEMONIC_JNZ: case ZYDIS_MNEMONIC_SETNZ: case ZYDIS_MNEMONIC_CMOVNZ: case ZYDIS_MNEMONIC_FCMOVNE: return "c.zf == 0";
        case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_SETBE: case ZYDIS_MNEMONIC_CMOVBE: case ZYDIS_MNEMONIC_FCMOVBE: return "(c.cf | c.zf) != 0";
        case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_SETNBE: case ZYDIS_MNEMONIC_CMOVNBE: case ZYDIS_MNEMONIC_FCMOVNBE:
            return "(c.cf | c.zf) == 0";
        case ZYDIS_MNEMONIC_JS: case ZYDIS_MNEMONIC_SETS: case ZYDIS_MNEMONIC_CMOVS: return "c.sf != 0";
        case ZYDIS_MNEMONIC_JNS: case ZYDIS_MNEMONIC_SETNS: case ZYDIS_MNEMONIC_CMOVNS: return "c.sf == 0";
        case ZYDIS_MNEMONIC_JP: case ZYDIS_MNEMONIC_SETP: case ZYDIS_MNEMONIC_CMOVP: case ZYDIS_MNEMONIC_FCMOVU:
            return "__builtin_parity(c.parity_byte) == 0";
        case ZYDIS_MNEMONIC_JNP: case ZYDIS_MNEMONIC_SETNP: case ZYDIS_MNEMONIC_CMOVNP: case ZYDIS_MNEMONIC_FCMOVNU:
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

// A routine's own function: the callee is given ESP (a body's entries and
// host code read it from the context).
bool Emitter::takes_esp(uint32_t target) const {
    return !d_.is_replaced(target) && d_.is_entry(target) && !d_.unit_for(target).is_body();
}

std::string Emitter::callee(uint32_t target, const std::string& esp) const {
    // Host code (a replacement, the dispatch) leaves the return in the
    // context.
    if (auto r = d_.replacements.find(target); r != d_.replacements.end())
        return fmt::format("({}(c), context_return(c))", r->second);
    if (!d_.is_entry(target)) return fmt::format("(dispatch_guest_call(c, {}), context_return(c))", hex(target));
    const Unit& u = d_.unit_for(target);
    if (u.is_body()) {
        // A body is entered by its entry's number.
        const auto at = std::lower_bound(u.entries.begin(), u.entries.end(), target);
        return fmt::format("{}(c, {}u)", body_name(u.id()), at - u.entries.begin());
    }
    return fmt::format("{}(c, {})", routine_name(target), esp);
}

// A poll point: when TIMER_DUE is set (tested by timer_due, one compare and
// branch on x86, or by the atomic load), the timers run on the context.
void Emitter::poll_point() {
    open(fmt::format("if ({}) [[unlikely]] {{",
                     options_.poll_compare ? "timer_due()" : "TIMER_DUE.load(std::memory_order_relaxed)"));
    line("/*FLUSH*/");
    line("service_timers(c);");
    line("/*RELOAD*/");
    close();
}

void Emitter::goto_label(uint32_t target, bool poll) {
    if (poll) poll_point();
    if (!same_part(target)) {
        // A label of another part of a split unit: its function, entered
        // with the locals stored.
        line("/*FLUSH*/");
        line("return {};", part_state_text(target));
        return;
    }
    if (options_.direct_labels) {
        line("goto L_{:08x};", target);
        return;
    }
    line("label = {};", hex(target));
    line("/*FLUSH*/");
    line("continue;");
}

void Emitter::ds_check(uint32_t target, uint32_t at) {
    if (!any_ds()) return;
    if (target != 0 && !d_.is_replaced(target) && d_.is_entry(target) && any_ds_[d_.unit_of.at(target)]) return;
    line("check_flat_ds(c, {});", hex(at));
}

// A body entered from outside counts the entry as its stub would.  A
// routine's own function is given ESP rather than finding it stored (in a
// split unit the unit's function makes the call, from the context).
void Emitter::tail_call(uint32_t target, uint32_t at) {
    line("{}", !split() && !any_ds() && takes_esp(target) ? "/*FLUSH_BUT_ESP*/" : "/*FLUSH*/");
    ds_check(target, at);
    if (!d_.is_replaced(target) && d_.is_entry(target) && d_.unit_for(target).is_body())
        line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(target));
    line("{}", tail_return(callee(target, "c.esp")));
}

void Emitter::transfer(uint32_t from, uint32_t target) {
    if (internal(target))
        goto_label(target, target <= from);
    else
        tail_call(target, from);
}

void Emitter::emit_fallthrough(const Block& b) {
    switch (b.end) {
        case Block::End::label: goto_label(b.next, false); break;
        case Block::End::entry: case Block::End::outside: tail_call(b.next, b.next); break;
        case Block::End::none: break;
    }
}

void Emitter::emit_jump(const Insn& insn) {
    const InsnTraits t = insn_traits(insn);
    if (t.flow == Flow::jump) {
        if (!internal(t.target) && emit_inlined_tail(t.target)) return;
        return transfer(insn.address, t.target);
    }
    // The label switch takes the x87 stack from the context.
    line("/*X87OUT*/");
    // The target is read after the poll: a timer callback may rewrite it.
    poll_point();
    open("{");
    bind_address(insn);
    line("const uint32_t target = {};", read(insn, 0));
    // The targets of its jump table that are labels of this routine (of
    // this part of it) go straight to their blocks; any other value through
    // the label loop.
    auto table = d_.jump_tables.find(insn.address);
    if (options_.direct_labels && table != d_.jump_tables.end()) {
        std::set<uint32_t> targets;
        bool crosses = false;  // to labels of other parts
        for (uint32_t t : table->second) {
            if (same_part(t)) targets.insert(t);
            else crosses = crosses || internal(t);
        }
        const bool dense = !targets.empty() && *targets.rbegin() - *targets.begin() < MAX_DENSE_TABLE;
        if ((crosses || (!targets.empty() && !dense)) && options_.indexed_dispatch &&
            emit_indexed_table(insn, table->second)) {
            // One indexed jump on the table's index.
        } else if (dense) {
            // One indexed jump: a table over every address from the first
            // target to the last; addresses that aren't targets take the
            // label loop.
            const uint32_t first = *targets.begin(), span = *targets.rbegin() - first + 1;
            const std::string other = fmt::format("O_{:08x}", insn.address);
            std::string entries;
            for (uint32_t a = first; a < first + span; ++a)
                entries += fmt::format("{}&&{}", a == first ? "" : ", ",
                                       targets.contains(a) ? switch_label(a) : other);
            line("static void* const table[{}] = {{{}}};", span, entries);
            line("if (target - {} < {}u) goto *table[target - {}];", hex(first), span, hex(first));
            line("{}:", other);
        } else if (!targets.empty()) {
            open("switch (target) {");
            for (uint32_t t : targets) line("case {}: goto {};", hex(t), switch_label(t));
            line("default: break;");
            close();
        }
    }
    line("label = target;");
    close();
    if (options_.direct_labels) {
        // Into the label switch with the locals as they are: a target of
        // this part needs nothing stored, and the default arm stores what
        // is dirty before control leaves the part.
        line("goto dispatch;");
        return;
    }
    line("/*FLUSH*/");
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
        tail_call(insn.next(), insn.next());
}

// A short routine of straight-line code ending in a near RET, translated
// for the same DS as the caller: its instructions, the RET last (empty when
// the routine at `target` isn't one).
std::vector<const Insn*> Emitter::short_callee(uint32_t target) const {
    if (!options_.inline_callees || d_.is_replaced(target) || !d_.is_entry(target)) return {};
    const Unit& u = d_.unit_for(target);
    if (u.is_body() || u.labels.size() != 1 || any_ds_[d_.unit_of.at(target)] != any_ds()) return {};
    std::vector<const Insn*> body;
    for (uint32_t a = target; body.size() < MAX_INLINED_INSTRUCTIONS && u.holds(a);) {
        const Insn& x = code_.at(a);
        if (!is_rendered(x)) return {};
        const Flow f = insn_traits(x).flow;
        body.push_back(&x);
        if (f == Flow::ret) break;
        if (f != Flow::next) return {};
        a = x.next();
    }
    if (body.empty() || insn_traits(*body.back()).flow != Flow::ret) return {};
    const Insn& ret_insn = *body.back();
    if (ret_insn.z.mnemonic != ZYDIS_MNEMONIC_RET || ret_insn.z.opcode == 0xCA || ret_insn.z.opcode == 0xCB)
        return {};
    return body;
}

// The text of a short callee's instructions before its RET, each storing
// the flags that are read after it when `live_out` is what is read after
// the RET; none when some instruction doesn't keep to the locals.
std::optional<std::string> Emitter::short_callee_text(const std::vector<const Insn*>& body, uint8_t live_out) {
    std::vector<uint8_t> live(body.size(), FLAGS_ALL);
    if (options_.return_flags) {
        uint8_t l = live_out;
        for (std::size_t i = body.size() - 1; i-- > 0;) {
            live[i] = l;
            const InsnTraits t = insn_traits(*body[i]);
            l = static_cast<uint8_t>(t.reads | (l & ~t.writes));
        }
    }
    std::string saved = std::move(out_);
    out_.clear();
    // The callee's own stack runs begin from ESP as its call leaves it.
    const int32_t stack_offset = std::exchange(stack_offset_, 0);
    const auto done = [&] { stack_offset_ = stack_offset; };
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        const std::size_t mark = out_.size();
        line("// {:08x} (inlined)", body[i]->address);
        emit_insn(*body[i], live[i]);
        if (!text_keeps_to_locals(out_.substr(mark))) {
            out_ = std::move(saved);
            done();
            return std::nullopt;
        }
    }
    std::string text = std::move(out_);
    out_ = std::move(saved);
    done();
    return text;
}

// True when no instruction of a short callee before its RET writes guest
// memory or ESP: the RET then pops the return address its call just
// stored, and the caller needn't load it back to test it.  Instructions
// whose operands are all visible ones, each checked.
static bool returns_to_its_caller(const std::vector<const Insn*>& body) {
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        const Insn& x = *body[i];
        const ZydisMnemonic m = x.z.mnemonic;
        const ZydisInstructionCategory k = x.z.meta.category;
        switch (m) {
            case ZYDIS_MNEMONIC_MOV: case ZYDIS_MNEMONIC_MOVZX: case ZYDIS_MNEMONIC_MOVSX: case ZYDIS_MNEMONIC_LEA:
            case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_ADC: case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_SBB:
            case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR: case ZYDIS_MNEMONIC_XOR: case ZYDIS_MNEMONIC_NEG:
            case ZYDIS_MNEMONIC_NOT: case ZYDIS_MNEMONIC_CMP: case ZYDIS_MNEMONIC_TEST: case ZYDIS_MNEMONIC_INC:
            case ZYDIS_MNEMONIC_DEC: case ZYDIS_MNEMONIC_SHL: case ZYDIS_MNEMONIC_SHR: case ZYDIS_MNEMONIC_SAR:
            case ZYDIS_MNEMONIC_NOP:
                break;
            default:
                if (k != ZYDIS_CATEGORY_CMOV && k != ZYDIS_CATEGORY_SETCC) return false;
        }
        for (int j = 0; j < x.operand_count(); ++j) {
            const ZydisDecodedOperand& op = x.op(j);
            if (!(op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) continue;
            if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) return false;
            if (op.type == ZYDIS_OPERAND_TYPE_REGISTER && general_register_bit(op.reg.value) == REGISTER_ESP)
                return false;
        }
    }
    return true;
}

// What a short callee's RET pops.
static uint32_t ret_pop(const Insn& ret_insn) {
    uint32_t pop = 4;
    if (ret_insn.operand_count() > 0 && ret_insn.op(0).type == ZYDIS_OPERAND_TYPE_IMMEDIATE)
        pop += static_cast<uint32_t>(ret_insn.op(0).imm.value.u & 0xFFFF);
    return pop;
}

// A short callee's instructions in place: its entry counted, its text, and
// its RET, which pops the return address into the local `returned_to`
// (next_eip is written only on the way out, where it is read): the address
// `known` when the callee can't have changed it.
void Emitter::place_short_callee(uint32_t target, const std::string& text, const Insn& ret_insn,
                                 std::optional<uint32_t> known) {
    open("if (c.trace_routines) [[unlikely]] {");
    line("/*FLUSH*/");
    line("count_and_trace(c, {});", hex(target));
    line("/*RELOAD*/");
    close();
    out_ += text;
    if (known) line("const uint32_t returned_to = {};", hex(*known));
    else line("const uint32_t returned_to = load_u32({}, {});", mem(), STACK_TOP);
    line("c.esp += {}u;", ret_pop(ret_insn));
}

// A short callee is placed at the call site: the return address is pushed,
// the callee's entry counted, its instructions run, and its RET pops the
// address and decides, like the call's test, whether the caller goes on.
bool Emitter::emit_inlined_call(const Insn& insn, uint32_t target) {
    const std::vector<const Insn*> body = short_callee(target);
    if (body.empty()) return false;
    // The callee's flags as the caller's code after the call reads them
    // (every flag without return-flags), back through the callee.
    const std::optional<std::string> callee_text = short_callee_text(body, live_after_.at(insn.address));
    if (!callee_text) return false;

    const uint32_t ret = insn.next();
    open("{");
    push_return(hex(ret));
    place_short_callee(target, *callee_text, *body.back(),
                       returns_to_its_caller(body) ? std::optional<uint32_t>(ret) : std::nullopt);
    open(fmt::format("if (returned_to != {}) {{", hex(ret)));
    line("c.next_eip = returned_to;");
    line("/*FLUSH*/");
    line("{}", leave());
    close();
    close();
    resume_point(ret);
    inlined_call_ = true;
    return true;
}

// A jump to a short routine, the tail of a routine of flat-DS code that
// ends by jumping to another: the target's instructions run here, as its
// own activation would run them (its entry counted first), and its RET
// returns from this unit, storing what this unit's callers may read.
bool Emitter::emit_inlined_tail(uint32_t target) {
    if (any_ds()) return false;
    const std::vector<const Insn*> body = short_callee(target);
    if (body.empty()) return false;
    for (const Insn* x : body)
        if (ZydisMnemonicGetString(x->z.mnemonic)[0] == 'f') return false;  // the x87 stack stays out
    const std::optional<std::string> callee_text =
        short_callee_text(body, options_.return_flags ? returned_flags() : uint8_t{FLAGS_ALL});
    if (!callee_text) return false;
    open("{");
    place_short_callee(target, *callee_text, *body.back(), std::nullopt);
    line("c.next_eip = returned_to;");
    line("/*FLUSH*/");
    line("{}", leave());
    close();
    inlined_tail_ = true;
    return true;
}

// A call's push (of the return address, or a far call's CS), after a stack
// run from ESP as the run left it.
void Emitter::push_return(const std::string& value) {
    const int32_t at = stack_offset_ - 4;
    line("{}", store(32, stack_at(at), value));
    step_stack(at);
}

// The target and the pushes keep to the locals; then, as a piece of its
// own, the call, before which the locals are stored and after which they
// are loaded again.  A DS check that may stop comes first and sees the
// registers in the context, so with one the call stays one piece.
void Emitter::emit_call(const Insn& insn) {
    const InsnTraits t = insn_traits(insn);
    const uint32_t ret = insn.next();
    if (t.flow == Flow::call && emit_inlined_call(insn, t.target)) return;
    auto push = [&](const std::string& value) { push_return(value); };
    open("{");
    const std::size_t mark = out_.size();
    ds_check(t.flow == Flow::call ? t.target : 0, insn.address);
    const bool split = out_.size() == mark;
    // ESP goes to the callee from its local (write_piece), unless the piece
    // holds a DS check, which may stop and so needs it stored.
    const std::string esp = split && options_.register_locals ? ESP_ARGUMENT : "c.esp";
    if (t.flow == Flow::call) {
        push(hex(ret));
        if (split) line("/*PIECE*/");
        if (!d_.is_replaced(t.target) && d_.is_entry(t.target) && d_.unit_for(t.target).is_body())
            line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(t.target));
        line("const GuestReturn back = {};", callee(t.target, esp));
    } else {
        // The target is read with ESP as it was before the push.
        bind_address(insn);
        const bool far = insn.z.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR;
        line("const uint32_t target = {};", far ? load(32, "ea") : read(insn, 0));
        if (far) push("uint32_t(c.selectors[SEG_CS])");
        push(hex(ret));
        if (split) line("/*PIECE*/");
        line("const GuestReturn back = {}(c, target, {});", pinned_ ? "call_computed_pinned" : "call_computed", esp);
    }
    // ESP comes back in the callee's return (the context's is stale), and
    // goes to the context with the return address where the frame unwinds.
    line("/*ESP_BACK*/");
    line("if (return_eip(back) != {}) {{ take_return(c, back); {} }}", hex(ret), unwind());
    close();
    resume_point(ret);
}

void Emitter::emit_ret(const Insn& insn) {
    if (any_ds()) line("/*FLUSH*/");
    ds_check(0, insn.address);
    if (insn.z.mnemonic == ZYDIS_MNEMONIC_IRETD) {
        // unpack_eflags writes the flags into the context itself, so the
        // locals are stored first and the rest works on the context, spelt
        // (c) so that it stays there.
        line("/*FLUSH*/");
        line("(c).next_eip = load_u32({}, (c).esp);", mem());
        line("unpack_eflags(c, load_u32({}, (c).esp + 8u));", mem());
        line("(c).esp += 12u;");
        line("{}", leave());
        return;
    }
    const bool far = insn.z.opcode == 0xCA || insn.z.opcode == 0xCB;
    uint32_t pop = far ? 8 : 4;
    if (insn.operand_count() > 0 && insn.op(0).type == ZYDIS_OPERAND_TYPE_IMMEDIATE)
        pop += static_cast<uint32_t>(insn.op(0).imm.value.u & 0xFFFF);
    if (split()) {
        // A part leaves the return in the context for the unit's function.
        line("c.next_eip = load_u32({}, {});", mem(), stack_at(stack_offset_));
        step_stack(stack_offset_ + int32_t(pop));
        line("/*FLUSH*/");
        line("{}", leave());
        return;
    }
    // The return address and ESP go back to the caller as the routine's
    // return, not through the context (after a stack run, from ESP as the
    // run left it).
    open("{");
    line("const uint32_t returned_to = load_u32({}, {});", mem(), stack_at(stack_offset_));
    step_stack(stack_offset_ + int32_t(pop));
    line("/*FLUSH_BUT_ESP*/");
    line("return guest_return(returned_to, c.esp);");
    close();
}
