#include "segments.h"

#include <deque>

#include "isa.h"

bool loads_ds(const Insn& insn) {
    if (insn.status != DecodeStatus::ok) return false;
    if (insn.z.mnemonic == ZYDIS_MNEMONIC_LDS) return true;
    if (insn.z.mnemonic != ZYDIS_MNEMONIC_MOV && insn.z.mnemonic != ZYDIS_MNEMONIC_POP) return false;
    const ZydisDecodedOperand& op = insn.op(0);
    return op.type == ZYDIS_OPERAND_TYPE_REGISTER && op.reg.value == ZYDIS_REGISTER_DS;
}

std::vector<bool> any_ds_units(CodeReader& code, const Discovery& d, bool flat_ds) {
    std::vector<bool> any(d.units.size(), !flat_ds);
    if (!flat_ds) return any;
    std::deque<std::size_t> work;
    auto mark = [&](std::size_t i) {
        if (!any[i]) {
            any[i] = true;
            work.push_back(i);
        }
    };
    auto mark_entry = [&](uint32_t address) {
        if (auto it = d.unit_of.find(address); it != d.unit_of.end()) mark(it->second);
    };
    mark_entry(code.image().entry);
    for (std::size_t i = 0; i < d.units.size(); ++i)
        for (uint32_t a : d.units[i].insns)
            if (loads_ds(code.decode(a))) {
                mark(i);
                break;
            }
    // Code that an any-DS unit runs into without a call may still see its DS.
    while (!work.empty()) {
        const Unit& u = d.units[work.front()];
        work.pop_front();
        for (uint32_t a : u.insns) {
            const InsnFacts& f = code.facts(a);
            const InsnTraits t = f.traits;
            const uint32_t next = a + f.length;
            if ((t.flow == Flow::jump || t.flow == Flow::branch) && !u.has_label(t.target))
                mark_entry(t.target);
            if ((t.flow == Flow::next || t.flow == Flow::branch || t.flow == Flow::call ||
                 t.flow == Flow::call_computed) &&
                !u.has_label(next) && !u.holds(next))
                mark_entry(next);
        }
    }
    return any;
}
