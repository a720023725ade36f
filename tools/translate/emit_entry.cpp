// How control enters a unit's functions: a routine straight at its entry's
// block, a body and the parts of a split unit by the number of the label
// (one indexed jump), the parts run one after another by their unit's
// function, and the code after a call resumed there (a continuation: a
// longjmp back to the instruction after its setjmp's call).
#include <set>

#include "emit.h"

bool Emitter::continues_at(uint32_t address) const {
    return std::binary_search(continuations_.begin(), continuations_.end(), address);
}

// The addresses after the unit's calls whose code is the unit's own: where
// a block goes on after its call, unless another routine is entered there
// (that address has its own row).
void Emitter::find_continuations() {
    continuations_.clear();
    for (auto& [label, b] : blocks_)
        for (std::size_t i = 0; i < b.insns.size(); ++i) {
            const Insn& insn = *b.insns[i];
            const Flow flow = insn_traits(insn).flow;
            if (!is_rendered(insn) || (flow != Flow::call && flow != Flow::call_computed)) continue;
            const bool last = i + 1 == b.insns.size();
            if (last && b.end != Block::End::label) continue;
            const uint32_t after = insn.next();
            if (unit_.holds(after) && !d_.is_entry(after)) continuations_.push_back(after);
        }
    std::sort(continuations_.begin(), continuations_.end());
    continuations_.erase(std::unique(continuations_.begin(), continuations_.end()), continuations_.end());
}

// A continuation belongs to the part of its call, whose last byte is the
// one before it (the address after a call may begin a label of the next
// part).
bool Emitter::part_resumable() const {
    return std::any_of(continuations_.begin(), continuations_.end(),
                       [&](uint32_t a) { return part_of(a - 1) == part_; });
}

void Emitter::resume_point(uint32_t after) {
    if (continues_at(after)) line("/*RESUME {}*/", hex(after));
}

std::string Emitter::continuation_routine() const {
    return unit_.is_body() ? body_name(unit_.id()) + "_resume" : routine_name(unit_.id());
}

std::string Emitter::continuation_declaration() const {
    if (!resumable() || !unit_.is_body()) return "";
    return fmt::format("GuestReturn {}(GuestContext& c, uint64_t esp_in);\n", continuation_routine());
}

// The entry hooks a routine tests first: the trace, and for a routine that
// can be resumed, the resume too, both in one test.
std::string Emitter::hook_test() const { return resumable() ? "c.entry_hooks" : "c.trace_routines"; }

void Emitter::number_part_entries() {
    std::vector<std::set<uint32_t>> sets(parts_);
    for (uint32_t e : unit_.entries) sets[part_of(e)].insert(e);
    for (auto& [label, b] : blocks_)
        for (uint32_t s : successors(b))
            if (part_of(s) != part_of(label)) sets[part_of(s)].insert(s);
    part_entries_.assign(parts_, {});
    for (std::size_t k = 0; k < sets.size(); ++k) part_entries_[k].assign(sets[k].begin(), sets[k].end());
}

uint32_t Emitter::part_number(uint32_t label) const {
    const std::vector<uint32_t>& labels = part_entries_.at(part_of(label));
    auto at = std::lower_bound(labels.begin(), labels.end(), label);
    if (at == labels.end() || *at != label)
        throw std::logic_error(fmt::format("{:#010x} isn't a label its part is entered at", label));
    return PART_FIRST_LABEL + static_cast<uint32_t>(at - labels.begin());
}

std::string Emitter::part_state_text(uint32_t label) const {
    if (options_.direct_labels && options_.indexed_dispatch)
        return fmt::format("part_state({}, {})", part_of(label), part_number(label));
    return fmt::format("part_state({}, PART_BY_ADDRESS, {})", part_of(label), hex(label));
}

// Leaving the unit with its return in the context (every way out but a RET,
// which gives its own: emit_ret).
std::string Emitter::leave() const {
    return split() ? "return part_state(PARTS_OUT, PARTS_RETURN);" : "return context_return(c);";
}

// A call's failed test: the frame returns at once, unless a resume on its
// way is for this unit, whose code then resumes here (in a split unit, its
// function takes it up).
std::string Emitter::unwind() const {
    if (!resumable()) return leave();
    return split() ? "return part_state(PARTS_OUT, PARTS_UNWIND);" : "goto unwind;";
}

// A computed transfer that ends the routine, with the locals stored: to a
// recent target's routine by a tail call (call_computed's test, written out
// so that the call's result is the routine's), else through
// dispatch_returning, a tail call too.
std::string Emitter::computed_tail(const std::string& address) const {
    return fmt::format("if (const GuestInner routine = c.routines.recent({0})) [[likely]] return routine(c, c.esp); "
                       "return {1}(c, {0});",
                       address, pinned_ ? "dispatch_returning_pinned" : "dispatch_returning");
}

// In a split unit the parts leave the tail call to the unit's function,
// which makes it once its part has returned.
std::string Emitter::tail_return(const std::string& call) {
    if (!split()) return "return " + call + ";";
    auto at = std::find(tail_targets_.begin(), tail_targets_.end(), call);
    if (at == tail_targets_.end()) at = tail_targets_.insert(at, call);
    return fmt::format("return part_state(PARTS_OUT, PARTS_TAIL + {});", at - tail_targets_.begin());
}

// With indexed dispatch, after the locals are loaded: a routine's entry
// goes straight to its block, a body's and a part's through one switch on
// the entry's number, which the compiler makes one indexed jump.  Without,
// before the loop: the label to begin at, for the label switch.
void Emitter::entry_dispatch() {
    const bool direct = options_.direct_labels && options_.indexed_dispatch;
    auto arm = [&](uint32_t number, uint32_t label) {
        const unsigned depth = depth_in_.at(label);
        const std::string loads = entry_loads(label);
        if (slots_ && depth != 0 && !x87_stretches())
            line("case {}: {}{} goto L_{:08x};", number, loads, turn_slots(8u - depth), label);
        else
            line("case {}: {}goto L_{:08x};", number, loads, label);
    };
    if (split()) {
        if (!direct) {
            if (part_resumable()) line("if (state_number(state) == PART_RESUME) goto resume;");
            return;
        }
        open("switch (state_number(state)) {");
        // Into the label switch by address: any label, every local.
        line("case PART_BY_ADDRESS: {}goto dispatch;", all_loads());
        if (part_resumable()) line("case PART_RESUME: goto resume;");
        const std::vector<uint32_t>& labels = part_entries_.at(part_);
        for (std::size_t i = 0; i < labels.size(); ++i) arm(PART_FIRST_LABEL + uint32_t(i), labels[i]);
        line("default: __builtin_unreachable();");
        close();
    } else if (unit_.is_body()) {
        open("switch (entry) {");
        for (std::size_t i = 0; i < unit_.entries.size(); ++i) {
            if (direct)
                arm(uint32_t(i), unit_.entries[i]);
            else
                line("case {}: label = {}; break;", i, hex(unit_.entries[i]));
        }
        if (resumable()) line("default: goto resume;");
        else line("default: __builtin_unreachable();");
        close();
    } else if (direct) {
        const std::string loads = entry_loads(unit_.id());
        const unsigned depth = depth_in_.at(unit_.id());
        if (slots_ && depth != 0 && !x87_stretches())
            line("{}{} goto L_{:08x};", loads, turn_slots(8u - depth), unit_.id());
        else
            line("{}goto L_{:08x};", loads, unit_.id());
    }
}

// A routine's entry hooks: its trace, or a resume.
void Emitter::resume_hook(const char* resume_label) {
    open(fmt::format("if ({}) [[unlikely]] {{", hook_test()));
    // Both read the context's ESP (a resume is entered with it there); the
    // argument is read back after the trace, so that nothing holds it
    // across the call.
    if (esp_argument_) line("c.esp = uint32_t(esp_in);");
    line("if (c.resuming) goto {};", resume_label);
    line("count_and_trace(c, {});", hex(unit_.id()));
    // The base too: held across the call it would cost a spill, and a
    // frame, on every entry.
    out_ += reload_mem(indent_);
    if (esp_argument_) line("esp_in = c.esp;");
    close();
}

// After the loop: where a continuation of the part resumes, after the call
// that resume_index names.  After a call that is a host call, the code loads
// every local anyway; after one placed inline the locals are loaded first
// (by `reload`, at the x87 depth where the loop loads them).
void Emitter::resume_block(const std::string& reload) {
    if (resumes_.empty()) return;
    auto index = [&](uint32_t address) {
        return std::lower_bound(continuations_.begin(), continuations_.end(), address) - continuations_.begin();
    };
    const bool inline_calls = std::any_of(resumes_.begin(), resumes_.end(), [](const Resume& r) { return !r.loads; });
    if (!split()) {
        line("unwind:");
        line("if (!take_resume(c, &{})) return context_return(c);", held_name(continuation_routine()));
    }
    line("resume:");
    line("c.resuming = false;");
    // The base as the context holds it: a resume after a call comes back
    // with it as the call left it, like the call's return, so that nothing
    // keeps it across the call.
    out_ += reload_mem(indent_);
    // So does ESP, which the code after a call otherwise takes from the
    // callee's return (emit_call).
    if (options_.register_locals && (used_ & REGISTER_ESP)) line("esp_ = c.esp;");
    for (bool loaded : {true, false}) {
        if (!loaded && !inline_calls) break;
        if (!loaded) out_ += reload;
        open("switch (c.resume_index) {");
        for (const Resume& r : resumes_) {
            if (r.loads != loaded) continue;
            if (!r.loads && slots_ && r.depth != 0)
                line("case {}: {} goto K_{:08x};", index(r.address), turn_slots(8u - r.depth), r.address);
            else
                line("case {}: goto K_{:08x};", index(r.address), r.address);
        }
        line("default: {}", loaded && inline_calls ? "break;" : "__builtin_unreachable();");
        close();
    }
}

// A split unit's own function: it runs the part for the state, then the
// part the state it gives back names, until one leaves the unit.
std::string Emitter::parts_runner() {
    const std::string saved = std::move(out_);
    out_.clear();
    const uint32_t id = unit_.id();
    // The part of each continuation, that of its call.
    std::string resume_parts;
    for (uint32_t a : continuations_) resume_parts += fmt::format("{}{}", resume_parts.empty() ? "" : ", ", part_of(a - 1));
    const std::string resume_state = "part_state(resume_parts[c.resume_index], PART_RESUME)";
    auto resume_table = [&] {
        line("static const uint8_t resume_parts[{}] = {{{}}};", continuations_.size(), resume_parts);
    };
    if (unit_.is_body()) {
        open(fmt::format("GuestReturn {}(GuestContext& c, uint32_t entry) {{", body_name(id)));
        line("uint64_t state;");
        if (resumable()) resume_table();
        open("switch (entry) {");
        for (std::size_t i = 0; i < unit_.entries.size(); ++i)
            line("case {}: state = {}; break;", i, part_state_text(unit_.entries[i]));
        if (resumable()) line("default: state = {}; break;", resume_state);
        else line("default: __builtin_unreachable();");
        close();
    } else {
        open(fmt::format("GuestReturn {}(GuestContext& c, uint64_t esp_in) {{", routine_name(id)));
        line("c.esp = uint32_t(esp_in);");
        line("uint64_t state = {};", part_state_text(id));
        if (resumable()) resume_table();
        open(fmt::format("if ({}) [[unlikely]] {{", hook_test()));
        if (resumable()) {
            open("if (c.resuming) {");
            line("state = {};", resume_state);
            close("} else {");
            indent_ += "    ";
            line("count_and_trace(c, {});", hex(id));
            close();
        } else {
            line("count_and_trace(c, {});", hex(id));
        }
        close();
    }
    open("for (;;) {");
    open("switch (state_part(state)) {");
    for (std::size_t k = 0; k < parts_; ++k) line("case {}: state = {}(c, state); continue;", k, part_name(k));
    line("default: break;");
    close();
    open("switch (state_number(state)) {");
    open("case PARTS_DISPATCH: {");
    line("const uint32_t target = state_address(state);");
    line("{}", computed_tail("target"));
    close();
    for (std::size_t k = 0; k < tail_targets_.size(); ++k)
        line("case PARTS_TAIL + {}: return {};", k, tail_targets_[k]);
    if (resumable()) {
        open("case PARTS_UNWIND:");
        line("if (!take_resume(c, &{})) return context_return(c);", held_name(continuation_routine()));
        line("state = {};", resume_state);
        line("continue;");
        indent_.resize(indent_.size() - 4);
    }
    line("default: return context_return(c);");
    close();
    close();
    close();
    std::string out = std::move(out_);
    out_ = saved;
    return out;
}

// A jump through a table in guest memory at [table + index*4], as one
// indexed jump on the index: the index, taken as one past the table's end
// when it is larger, selects the target the table held when translated and
// the block that target begins, here or (a state for the unit's function,
// after the locals are stored) in another part; when the entry read is
// that target the jump goes there.  Anything else (a target outside the
// unit, an entry the program changed, an index past the end) takes the
// label switch with the target read.
bool Emitter::emit_indexed_table(const Insn& insn, const std::vector<uint32_t>& table) {
    const ZydisDecodedOperand& op = insn.op(0);
    if (op.type != ZYDIS_OPERAND_TYPE_MEMORY || op.mem.base != ZYDIS_REGISTER_NONE ||
        op.mem.index == ZYDIS_REGISTER_NONE || op.mem.scale != 4 || op.size != 32 || table.empty())
        return false;
    const std::string other = fmt::format("O_{:08x}", insn.address);
    std::string words, labels;
    std::vector<std::size_t> crossing;  // the entries whose targets lie in other parts
    for (std::size_t i = 0; i < table.size(); ++i) {
        const uint32_t t = table[i];
        words += fmt::format("{}, ", hex(t));
        std::string to = other;
        if (same_part(t)) {
            to = switch_label(t);
        } else if (internal(t)) {
            to = fmt::format("Y_{:08x}_{}", insn.address, i);
            crossing.push_back(i);
        }
        labels += fmt::format("&&{}, ", to);
    }
    const std::size_t n = table.size();
    line("const uint32_t index = {};", reg_read(op.mem.index));
    line("static const uint32_t targets[{}] = {{{}0u}};", n + 1, words);
    line("static void* const labels[{}] = {{{}&&{}}};", n + 1, labels, other);
    line("const uint32_t entry = index < {}u ? index : {}u;", n, n);
    line("if (target == targets[entry]) goto *labels[entry];");
    if (!crossing.empty()) {
        open("if (false) {");
        line("uint64_t next;");
        for (std::size_t i : crossing) line("Y_{:08x}_{}: next = {}; goto X_{:08x};", insn.address, i,
                                            part_state_text(table[i]), insn.address);
        line("X_{:08x}:", insn.address);
        line("/*FLUSH*/");
        line("return next;");
        close();
    }
    line("{}:", other);
    return true;
}
