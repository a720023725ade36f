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
    return fmt::format("void {}(GuestContext& c);\n", continuation_routine());
}

// The entry hooks a routine tests first: the trace, and for a routine that
// can be resumed, the resume too, both in one test.
std::string Emitter::hook_test() const { return resumable() ? "c.entry_hooks" : "c.trace_routines"; }

void Emitter::number_part_entries() {
    std::vector<std::set<uint32_t>> sets(part_starts_.size());
    for (uint32_t e : unit_.entries) sets[part_of(e)].insert(e);
    for (auto& [label, b] : blocks_)
        for (uint32_t s : successors(b))
            if (part_of(s) != part_of(label)) sets[part_of(s)].insert(s);
    part_entries_.assign(part_starts_.size(), {});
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

std::string Emitter::part_of_text(const std::string& address) const {
    std::string out;
    for (std::size_t k = 1; k < part_starts_.size(); ++k)
        out += fmt::format("{} < {} ? {}u : ", address, hex(part_starts_[k]), k - 1);
    return "(" + out + fmt::format("{}u)", part_starts_.size() - 1);
}

std::string Emitter::leave() const { return split() ? "return part_state(PARTS_OUT, PARTS_RETURN);" : "return;"; }

// A call's failed test: the frame returns at once, unless a resume on its
// way is for this unit, whose code then resumes here (in a split unit, its
// function takes it up).
std::string Emitter::unwind() const {
    if (!resumable()) return leave();
    return split() ? "return part_state(PARTS_OUT, PARTS_UNWIND);" : "goto unwind;";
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
void Emitter::entry_dispatch(const std::string& reload) {
    const bool direct = options_.direct_labels && options_.indexed_dispatch;
    std::string loads = reload;
    if (!loads.empty() && loads.back() == '\n') loads.pop_back();
    if (!loads.empty()) loads += " ";
    auto arm = [&](uint32_t number, uint32_t label) {
        const unsigned depth = depth_in_.at(label);
        if (slots_ && depth != 0)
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
        line("case PART_BY_ADDRESS: {}goto dispatch;", loads);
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
        line("goto L_{:08x};", unit_.id());
    }
}

// A routine's entry hooks: its trace, or a resume.
void Emitter::resume_hook(const char* resume_label) {
    open(fmt::format("if ({}) [[unlikely]] {{", hook_test()));
    line("if (c.resuming) goto {};", resume_label);
    line("count_and_trace(c, {});", hex(unit_.id()));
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
        line("if (!take_resume(c, &{})) return;", continuation_routine());
    }
    line("resume:");
    line("c.resuming = false;");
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
    // The part of a continuation, that of its call: the continuations are
    // numbered in address order, as the parts are cut.
    std::string resume_part;
    for (std::size_t k = 1; k < part_starts_.size(); ++k) {
        const auto first = std::lower_bound(continuations_.begin(), continuations_.end(), part_starts_[k] + 1);
        resume_part += fmt::format("c.resume_index < {}u ? {}u : ", first - continuations_.begin(), k - 1);
    }
    const std::string resume_state =
        fmt::format("part_state(({}{}u), PART_RESUME)", resume_part, part_starts_.size() - 1);
    if (unit_.is_body()) {
        open(fmt::format("void {}(GuestContext& c, uint32_t entry) {{", body_name(id)));
        line("uint64_t state;");
        open("switch (entry) {");
        for (std::size_t i = 0; i < unit_.entries.size(); ++i)
            line("case {}: state = {}; break;", i, part_state_text(unit_.entries[i]));
        if (resumable()) line("default: state = {}; break;", resume_state);
        else line("default: __builtin_unreachable();");
        close();
    } else {
        open(fmt::format("void {}(GuestContext& c) {{", routine_name(id)));
        line("uint64_t state = {};", part_state_text(id));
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
    for (std::size_t k = 0; k < part_starts_.size(); ++k) line("case {}: state = {}(c, state); continue;", k, part_name(k));
    line("default: break;");
    close();
    open("switch (state_number(state)) {");
    line("case PARTS_DISPATCH: return dispatch_guest_call(c, state_address(state));");
    for (std::size_t k = 0; k < tail_targets_.size(); ++k)
        line("case PARTS_TAIL + {}: return {};", k, tail_targets_[k]);
    if (resumable()) {
        open("case PARTS_UNWIND:");
        line("if (!take_resume(c, &{})) return;", continuation_routine());
        line("state = {};", resume_state);
        line("continue;");
        indent_.resize(indent_.size() - 4);
    }
    line("default: return;");
    close();
    close();
    close();
    std::string out = std::move(out_);
    out_ = saved;
    return out;
}

// A jump through a table in guest memory at [table + index*4], as one
// indexed jump on the index: when the entry read is the target the table
// held when translated, the index selects its block, here or (a state for
// the unit's function, after the locals are stored) in another part.
// Anything else takes the label switch with the target read.
bool Emitter::emit_indexed_table(const Insn& insn, const std::vector<uint32_t>& table) {
    const ZydisDecodedOperand& op = insn.op(0);
    if (op.type != ZYDIS_OPERAND_TYPE_MEMORY || op.mem.base != ZYDIS_REGISTER_NONE ||
        op.mem.index == ZYDIS_REGISTER_NONE || op.mem.scale != 4 || op.size != 32 || table.empty())
        return false;
    std::string words;
    bool crosses = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        words += fmt::format("{}{}", i ? ", " : "", hex(table[i]));
        crosses = crosses || (internal(table[i]) && !same_part(table[i]));
    }
    line("const uint32_t index = {};", reg_read(op.mem.index));
    line("static const uint32_t targets[{}] = {{{}}};", table.size(), words);
    if (crosses) line("uint64_t next = 0;");
    open(fmt::format("if (index < {}u && target == targets[index]) {{", table.size()));
    open("switch (index) {");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const uint32_t t = table[i];
        if (same_part(t))
            line("case {}: goto L_{:08x};", i, t);
        else if (internal(t))
            line("case {}: next = {}; goto X_{:08x};", i, part_state_text(t), insn.address);
    }
    line("default: break;");
    close();
    close();
    if (crosses) {
        open("if (false) {");
        line("X_{:08x}:", insn.address);
        line("/*FLUSH*/");
        line("return next;");
        close();
    }
    return true;
}
