// Register liveness: which general registers the code after each
// instruction may read, from the module's register summaries.  Inside a
// routine the registers live in host locals, stored into the context where
// control leaves for code that may read them; with the summaries a call
// stores only what its callee may read and what it leaves as it was for
// the code after it, and a return only what its callers may read.  Only
// those stores use this: every other piece that reaches the context (a
// helper, a service) stores every register that is dirty.
#include "emit.h"

CalleeRegisters Emitter::callee_registers(uint32_t target) const {
    return registers_ ? registers_->of_call(d_, target) : CalleeRegisters{};
}

// The registers the unit's callers may read after it returns: what the
// code after its calls reads (every register for a routine that may be
// entered other than by a direct call), ESP always.
uint8_t Emitter::returned_registers() const {
    if (!registers_ || !options_.return_registers) return REGISTERS_ALL;
    uint8_t out = REGISTER_ESP;
    for (uint32_t e : unit_.entries) out |= callee_registers(e).returns;
    return out;
}

// The registers read where control leaves the unit at a block's end: as
// for the flags, but a computed jump through a table cut short may be read
// past its end, for a target that is any label or none.
uint8_t Emitter::register_exit_reads(const Block& b) const {
    const uint8_t returned = returned_registers();
    auto table = d_.jump_tables.find(b.insns.back()->address);
    const bool bounded = table != d_.jump_tables.end() && !d_.cut_tables.contains(table->first);
    return exit_reads(b, REGISTERS_ALL, returned, bounded ? &table->second : nullptr, [&](uint32_t target) {
        const CalleeRegisters c = callee_registers(target);
        return static_cast<uint8_t>(c.reads | (returned & ~c.kills));
    });
}

void Emitter::analyse_registers() {
    registers_after_.clear();
    registers_out_.clear();
    auto live_in_of = [&](const Block& b, uint8_t live, bool record) {
        for (auto it = b.insns.rbegin(); it != b.insns.rend(); ++it) {
            const Insn& insn = **it;
            if (record) registers_after_[insn.address] = live;
            const InsnTraits t = insn_traits(insn);
            // A call reads what its callee reads, and what is live after it
            // that the callee may leave as it was; a computed one may reach
            // host code, which may read any register.
            if (t.flow == Flow::call) {
                const CalleeRegisters c = callee_registers(t.target);
                live = static_cast<uint8_t>(c.reads | (live & ~c.kills));
            } else if (t.flow == Flow::call_computed) {
                live = REGISTERS_ALL;
            }
            live = static_cast<uint8_t>(insn.registers.reads | (live & ~insn.registers.kills));
        }
        return live;
    };
    std::map<uint32_t, uint8_t> live_in;
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            const Block& b = it->second;
            uint8_t out = register_exit_reads(b);
            for (uint32_t s : successors(b)) out |= live_in[s];
            const uint8_t in = live_in_of(b, out, false);
            if (out != registers_out_[b.label] || in != live_in[b.label]) {
                registers_out_[b.label] = out;
                live_in[b.label] = in;
                changed = true;
            }
        }
    }
    for (auto& [label, b] : blocks_) live_in_of(b, registers_out_[label], true);
    registers_in_ = std::move(live_in);
}

// ESP is always stored: every routine reads it, the runtime's handlers
// read their arguments at it and an interrupt pushes its frame there.
uint8_t Emitter::observed_registers(const Insn& insn, bool control) const {
    if (!registers_ || !is_rendered(insn)) return REGISTERS_ALL;
    const InsnTraits t = insn_traits(insn);
    const uint8_t after = registers_after_.at(insn.address);
    if (t.flow == Flow::ret) return after | REGISTER_ESP;
    if (!options_.call_registers) return REGISTERS_ALL;
    // A computed jump polls before it reads its target: what the poll
    // loads again must hold what it reads as well.
    if (control) return after | insn.registers.reads | REGISTER_ESP;
    if (t.flow == Flow::call) {
        const CalleeRegisters c = callee_registers(t.target);
        return static_cast<uint8_t>(c.reads | (after & ~c.kills) | REGISTER_ESP);
    }
    // A helper uses the registers its instruction names (an instruction
    // whose helper may look at any reads every one).
    if (options_.live_loads && t.flow == Flow::next)
        return static_cast<uint8_t>(insn.registers.reads | (after & ~insn.registers.kills) | REGISTER_ESP);
    return REGISTERS_ALL;
}

uint8_t Emitter::observed_registers_leaving(const Block& b) const {
    if (!registers_ || !options_.call_registers) return REGISTERS_ALL;
    return registers_out_.at(b.label) | REGISTER_ESP;
}
