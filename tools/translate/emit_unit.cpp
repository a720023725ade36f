// The unit's shape: trace hook, label loop, one arm per block, default arm;
// and the flag analysis that decides which flag results are stored.
#include <algorithm>

#include "emit.h"

std::string routine_name(uint32_t entry) { return fmt::format("r_{:08x}", entry); }
std::string body_name(uint32_t first_entry) { return fmt::format("b_{:08x}", first_entry); }

namespace {

std::string disassembly(const Insn& insn) {
    if (insn.status != DecodeStatus::ok) return instruction_name(insn);
    static ZydisFormatter formatter = [] {
        ZydisFormatter f;
        ZydisFormatterInit(&f, ZYDIS_FORMATTER_STYLE_INTEL);
        return f;
    }();
    char text[256];
    ZydisDecodedOperand all[ZYDIS_MAX_OPERAND_COUNT] = {};
    std::copy(std::begin(insn.ops), std::end(insn.ops), all);
    if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &insn.z, all, insn.z.operand_count_visible, text,
                                                      sizeof text, insn.address, nullptr)))
        return instruction_name(insn);
    return text;
}

}  // namespace

Emitter::Emitter(CodeReader& code, const Discovery& discovery, const Unit& unit)
    : code_(code), d_(discovery), unit_(unit) {}

bool Emitter::internal(uint32_t target) const { return unit_.labels.contains(target); }

void Emitter::build_blocks() {
    for (uint32_t label : unit_.labels) {
        Block b;
        b.label = label;
        uint32_t a = label;
        for (;;) {
            const Insn& insn = code_.at(a);
            b.insns.push_back(&insn);
            const Flow flow = insn_traits(insn).flow;
            if (flow != Flow::next && flow != Flow::call && flow != Flow::call_computed) break;
            const uint32_t n = insn.next();
            b.next = n;
            if (internal(n)) {
                b.end = Block::End::label;
                break;
            }
            if (d_.is_entry(n)) {
                b.end = Block::End::entry;
                break;
            }
            if (!code_.in_code(n)) {
                b.end = Block::End::outside;
                break;
            }
            a = n;
        }
        blocks_.emplace(label, std::move(b));
    }
}

std::vector<uint32_t> Emitter::successors(const Block& b) const {
    std::vector<uint32_t> out;
    const Insn& last = *b.insns.back();
    const InsnTraits t = insn_traits(last);
    if (b.end == Block::End::label) out.push_back(b.next);
    if (t.flow == Flow::branch) {
        if (internal(t.target)) out.push_back(t.target);
        if (internal(last.next())) out.push_back(last.next());
    } else if (t.flow == Flow::jump && internal(t.target)) {
        out.push_back(t.target);
    }
    return out;
}

// Flags observed where control may leave the unit: a routine leaves every
// flag as the processor would, for its caller or the routine it jumps to.
uint8_t Emitter::exit_reads(const Block& b) const {
    const Insn& last = *b.insns.back();
    const InsnTraits t = insn_traits(last);
    switch (t.flow) {
        case Flow::stop: return 0;
        case Flow::ret: case Flow::jump_computed: return FLAGS_ALL;
        case Flow::jump: return internal(t.target) ? 0 : FLAGS_ALL;
        case Flow::branch:
            return internal(t.target) && internal(last.next()) ? 0 : FLAGS_ALL;
        default: return b.end == Block::End::label ? 0 : FLAGS_ALL;
    }
}

void Emitter::analyse_flags() {
    auto live_in_of = [&](const Block& b, uint8_t live, bool record) {
        for (auto it = b.insns.rbegin(); it != b.insns.rend(); ++it) {
            const Insn& insn = **it;
            if (record) live_after_[insn.address] = live;
            const InsnTraits t = insn_traits(insn);
            // A callee may read any flag, so everything is stored before a call.
            if (t.flow == Flow::call || t.flow == Flow::call_computed)
                live = FLAGS_ALL;
            else
                live = static_cast<uint8_t>((live & ~t.writes) | t.reads);
        }
        return live;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            Block& b = it->second;
            uint8_t out = exit_reads(b);
            for (uint32_t s : successors(b)) out |= blocks_.at(s).live_in;
            uint8_t in = live_in_of(b, out, false);
            if (out != b.live_out || in != b.live_in) {
                b.live_out = out;
                b.live_in = in;
                changed = true;
            }
        }
    }
    for (auto& [label, b] : blocks_) live_in_of(b, b.live_out, true);
}

void Emitter::open(const std::string& head) {
    line("{}", head);
    indent_ += "    ";
}

void Emitter::close(const std::string& tail) {
    indent_.resize(indent_.size() - 4);
    line("{}", tail);
}

std::string Emitter::emit() {
    build_blocks();
    analyse_flags();
    const uint32_t id = unit_.id();
    if (unit_.is_body()) {
        open(fmt::format("void {}(GuestContext& c, uint32_t label) {{", body_name(id)));
    } else {
        open(fmt::format("void {}(GuestContext& c) {{", routine_name(id)));
        line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(id));
        line("uint32_t label = {};", hex(id));
    }
    open("for (;;) {");
    open("switch (label) {");
    for (auto& [label, b] : blocks_) emit_block(b);
    line("default:");
    line("    return dispatch_guest_call(c, label);");
    close();
    close();
    close();
    if (unit_.is_body()) {
        for (uint32_t e : unit_.entries) {
            open(fmt::format("void {}(GuestContext& c) {{", routine_name(e)));
            line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(e));
            line("return {}(c, {});", body_name(id), hex(e));
            close();
        }
    }
    return out_;
}

void Emitter::emit_block(const Block& b) {
    open(fmt::format("case {}: {{", hex(b.label)));
    for (const Insn* insn : b.insns) {
        line("// {:08x} {}", insn->address, disassembly(*insn));
        emit_insn(*insn, live_after_.at(insn->address));
    }
    emit_fallthrough(b);
    close();
}

void Emitter::emit_stop(const Insn& insn) {
    line("untranslated(c, {}, \"{}\");", hex(insn.address), instruction_name(insn));
}

void Emitter::emit_insn(const Insn& insn, uint8_t live) {
    if (!is_rendered(insn)) return emit_stop(insn);
    switch (insn_traits(insn).flow) {
        case Flow::jump: case Flow::jump_computed: return emit_jump(insn);
        case Flow::branch: return emit_branch(insn);
        case Flow::call: case Flow::call_computed: return emit_call(insn);
        case Flow::ret: return emit_ret(insn);
        default: break;
    }
    open("{");
    bool done = emit_integer(insn, live) || emit_multiply(insn, live) || emit_bits(insn, live) ||
                emit_stack(insn, live) || emit_string_io(insn, live);
    if (!done) emit_stop(insn);  // a form of a rendered mnemonic that isn't handled
    close();
}
