#include "callee_flags.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// A computed jump (at the unit's k-th instruction) that leaves for host
// code: the instruction before it, which no other path skips (the jump
// starts no block), loads its register with an address outside the
// module's code, such as a service gate at IMPORT_SLOT_BASE.  Such a jump
// enters no routine of the module.
bool jumps_to_host(CodeReader& code, const Unit& u, std::size_t k) {
    const uint32_t a = u.insns[k];
    if (k == 0 || u.has_label(a)) return false;
    const Insn& jump = code.at(a);
    const Insn& load = code.at(u.insns[k - 1]);
    if (load.next() != a || jump.operand_count() != 1 || load.operand_count() != 2) return false;
    const ZydisDecodedOperand &to = jump.op(0), &dst = load.op(0), &src = load.op(1);
    return load.z.mnemonic == ZYDIS_MNEMONIC_MOV && to.type == ZYDIS_OPERAND_TYPE_REGISTER &&
           dst.type == ZYDIS_OPERAND_TYPE_REGISTER && dst.reg.value == to.reg.value && dst.size == 32 &&
           src.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
           !code.in_code(static_cast<uint32_t>(src.imm.value.u));
}

// What is summarised: the flags or the general registers, and what an
// instruction does to them.
struct Domain {
    // Read by every routine, returned by every one, overwritten for
    // certain by none (ESP).
    uint8_t always;
    // What the runtime reads after a routine of OpenEntries::reached
    // returns to it (EAX, a callback's result).
    uint8_t runtime_returns;
    // Host code a computed call or jump reaches may read everything.
    bool host_reads_all;
    // A jump through a table cut short may go anywhere (Discovery::cut_tables).
    bool past_cut_tables;
    uint8_t (*reads)(const InsnFacts&);
    uint8_t (*kills)(const InsnFacts&);  // overwritten on every execution
};

constexpr Domain FLAGS = {0, 0, false, false, [](const InsnFacts& f) { return f.traits.reads; },
                          [](const InsnFacts& f) { return f.traits.writes; }};
constexpr Domain REGISTERS = {REGISTER_ESP, REGISTER_EAX, true, true,
                              [](const InsnFacts& f) { return f.registers.reads; },
                              [](const InsnFacts& f) { return f.registers.kills; }};

// One unit's analysis with the summaries known so far: for each
// instruction what may be read before written from it on (a return reads
// nothing: its caller's needs are the caller's), and what may still be
// unwritten when a return is reached.  Both are unions over the paths and
// grow to their fixed point.
struct UnitFlags {
    std::vector<uint8_t> reads, unwritten;  // for each instruction of the unit
};

template <uint8_t ALL>
void summarise_unit(CodeReader& code, const Discovery& d, const Unit& u, const Domain& domain,
                    CalleeSummaryMap<ALL>& m, UnitFlags& flags) {
    const std::size_t n = u.insns.size();
    std::vector<uint8_t>& reads = flags.reads;
    std::vector<uint8_t>& unwritten = flags.unwritten;
    // What an earlier round found is below what this one will: it goes on
    // from there.
    if (reads.size() != n) {
        reads.assign(n, 0);
        unwritten.assign(n, 0);
    }
    auto index_of = [&](uint32_t a) -> std::ptrdiff_t {
        auto it = std::lower_bound(u.insns.begin(), u.insns.end(), a);
        return it != u.insns.end() && *it == a ? it - u.insns.begin() : -1;
    };
    std::vector<std::size_t> label_index;
    for (uint32_t label : u.labels) label_index.push_back(static_cast<std::size_t>(index_of(label)));
    std::vector<InsnFacts> facts(n);
    for (std::size_t k = 0; k < n; ++k) facts[k] = code.facts(u.insns[k]);
    // The state at a successor address: inside the unit, or a transfer out.
    // `k` is the instruction it follows, whose next one it most often is.
    auto at = [&](uint32_t target, bool label, std::size_t k, uint8_t& r, uint8_t& w) {
        const std::ptrdiff_t i = k + 1 < n && u.insns[k + 1] == target && !label ? std::ptrdiff_t(k + 1)
                                 : (label ? u.has_label(target) : u.holds(target)) ? index_of(target)
                                                                                  : -1;
        if (i >= 0) {
            r |= reads[static_cast<std::size_t>(i)];
            w |= unwritten[static_cast<std::size_t>(i)];
            return;
        }
        const CalleeSummary<ALL> c = m.of_call(d, target);
        r |= c.reads;
        w |= static_cast<uint8_t>(ALL & ~c.kills);
    };
    for (bool changed = true; changed;) {
        changed = false;
        // What the labels read, for a computed jump that may reach any.
        uint8_t labels_read = 0;
        for (std::size_t i : label_index) labels_read |= reads[i];
        for (std::size_t k = n; k-- > 0;) {
            const uint32_t a = u.insns[k];
            const InsnFacts& f = facts[k];
            const InsnTraits t = f.traits;
            const uint32_t next = a + f.length;
            uint8_t r = 0, w = 0;
            switch (t.flow) {
                case Flow::next: at(next, false, k, r, w); break;
                case Flow::jump: at(t.target, true, k, r, w); break;
                case Flow::branch:
                    at(t.target, true, k, r, w);
                    at(next, true, k, r, w);
                    break;
                case Flow::call: case Flow::call_computed: {
                    at(next, false, k, r, w);
                    const CalleeSummary<ALL> c = t.flow == Flow::call ? m.of_call(d, t.target) : m.computed_call;
                    r = static_cast<uint8_t>(c.reads | (r & ~c.kills));
                    w = static_cast<uint8_t>(w & ~c.kills);
                    break;
                }
                case Flow::jump_computed: {
                    auto table = d.jump_tables.find(a);
                    if (table == d.jump_tables.end() || (domain.past_cut_tables && d.cut_tables.contains(a))) {
                        // Through the unit's label switch to any of its
                        // labels (not for a jump to host code), else to an
                        // entry a computed call may reach, or host code; none
                        // of those is known to write anything.
                        r = m.computed_call.reads;
                        if (!jumps_to_host(code, u, k)) r |= labels_read;
                        w = ALL;
                    } else {
                        for (uint32_t target : table->second) at(target, true, k, r, w);
                    }
                    break;
                }
                case Flow::ret: w = ALL; break;
                case Flow::stop: break;  // the run ends there
            }
            const uint8_t kills = domain.kills(f);
            r = static_cast<uint8_t>(domain.reads(f) | (r & ~kills));
            w = static_cast<uint8_t>(w & ~kills);
            if (r != reads[k] || w != unwritten[k]) {
                reads[k] = r;
                unwritten[k] = w;
                changed = true;
            }
        }
    }
    for (uint32_t e : u.entries) {
        const std::size_t i = static_cast<std::size_t>(index_of(e));
        CalleeSummary<ALL>& c = m.entries[e];
        c.reads = reads[i] | domain.always;
        c.kills = static_cast<uint8_t>(ALL & ~unwritten[i] & ~domain.always);
    }
}

// What a return from the unit may be read for: what any of its entries'
// may (a body doesn't know which one it was entered through).
template <uint8_t ALL>
uint8_t unit_returns(const CalleeSummaryMap<ALL>& m, const Unit& u) {
    uint8_t out = 0;
    for (uint32_t e : u.entries) out |= m.entries.at(e).returns;
    return out;
}

// What the code after each call reads of the flags its callee returns
// with, and what a unit that leaves for another entry passes on of its own
// callers' needs: the flags each entry's return may be read for.  An entry
// a computed call may reach returns what the code after any computed call
// reads, and what the callers of a unit that leaves by a computed jump
// without a known table read (the jump may reach it as a tail call; not
// one that jumps_to_host); one whose return code outside the module may
// read returns every flag.  From no flag read the sets grow to their fixed
// point.
template <uint8_t ALL>
void summarise_returns(CodeReader& code, const Discovery& d, const std::vector<UnitFlags>& flags,
                       const OpenEntries& open, const Domain& domain, CalleeSummaryMap<ALL>& m) {
    for (auto& [entry, c] : m.entries) c.returns = open.returns_all.contains(entry) ? ALL : domain.always;
    auto need = [&](uint32_t target, uint8_t flags_read) {
        auto it = m.entries.find(target);
        if (it == m.entries.end() || d.is_replaced(target) || (it->second.returns | flags_read) == it->second.returns)
            return false;
        it->second.returns |= flags_read;
        return true;
    };
    // What the returns of the entries computed calls and jumps reach may
    // be read for, gathered in each round and passed on at its end; the
    // runtime, which calls such entries too, reads its part.
    uint8_t computed = domain.runtime_returns;
    // The instructions of each unit that call, or may leave it: the only
    // ones the rounds below look at.
    std::vector<std::vector<std::size_t>> sites(d.units.size());
    for (std::size_t k = 0; k < d.units.size(); ++k) {
        const Unit& u = d.units[k];
        for (std::size_t i = 0; i < u.insns.size(); ++i) {
            const InsnFacts& f = code.facts(u.insns[i]);
            const uint32_t next = u.insns[i] + f.length;
            const bool falls_out = !(i + 1 < u.insns.size() && u.insns[i + 1] == next) && !u.holds(next);
            bool site = false;
            switch (f.traits.flow) {
                case Flow::next: site = falls_out; break;
                case Flow::jump: site = !u.has_label(f.traits.target); break;
                case Flow::branch: site = !u.has_label(f.traits.target) || !u.has_label(next); break;
                case Flow::call: case Flow::call_computed: case Flow::jump_computed: site = true; break;
                case Flow::ret: case Flow::stop: break;
            }
            if (site) sites[k].push_back(i);
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < d.units.size(); ++k) {
            const Unit& u = d.units[k];
            const uint8_t returns = unit_returns(m, u);
            // The flags seen from an address: inside the unit, what its
            // instruction may read (before writing, or after its return);
            // outside, what the code there reads and passes on.
            auto seen = [&](uint32_t a, bool label) -> uint8_t {
                if (label ? u.has_label(a) : u.holds(a)) {
                    const std::size_t i = static_cast<std::size_t>(
                        std::lower_bound(u.insns.begin(), u.insns.end(), a) - u.insns.begin());
                    return static_cast<uint8_t>(flags[k].reads[i] | (flags[k].unwritten[i] & returns));
                }
                const CalleeSummary<ALL> c = m.of_call(d, a);
                return static_cast<uint8_t>(c.reads | (returns & ~c.kills));
            };
            auto leave = [&](uint32_t target, bool label) {
                if (!(label ? u.has_label(target) : u.holds(target))) changed = need(target, returns) || changed;
            };
            for (std::size_t i : sites[k]) {
                const uint32_t a = u.insns[i];
                const InsnFacts& f = code.facts(a);
                const InsnTraits t = f.traits;
                const uint32_t next = a + f.length;
                switch (t.flow) {
                    case Flow::next: leave(next, false); break;
                    case Flow::jump: leave(t.target, true); break;
                    case Flow::branch:
                        leave(t.target, true);
                        leave(next, true);
                        break;
                    case Flow::call:
                        changed = need(t.target, seen(next, false)) || changed;
                        leave(next, false);
                        break;
                    case Flow::call_computed:
                        computed |= seen(next, false);
                        leave(next, false);
                        break;
                    case Flow::jump_computed: {
                        auto table = d.jump_tables.find(a);
                        if (table != d.jump_tables.end())
                            for (uint32_t target : table->second) leave(target, true);
                        const bool anywhere =
                            table == d.jump_tables.end() || (domain.past_cut_tables && d.cut_tables.contains(a));
                        if (anywhere && !jumps_to_host(code, u, i)) computed |= returns;
                        break;
                    }
                    case Flow::ret: case Flow::stop: break;
                }
            }
        }
        for (uint32_t e : open.reached) changed = need(e, computed) || changed;
    }
}

}  // namespace

OpenEntries open_entries(const Discovery& d, const DiscoveryInput& input, bool computed_calls) {
    OpenEntries open;
    std::set<uint32_t>& reached = open.reached;
    // An image without relocations doesn't tell which addresses its code
    // takes: any routine may be called through a pointer.
    for (auto& [entry, origin] : d.entries)
        if (origin != EntryOrigin::call || input.relocations.empty()) reached.insert(entry);
    for (auto& [site, target] : input.relocations) reached.insert(target);
    for (auto& [address, replacement] : d.replacements) reached.insert(address);
    open.closed = computed_calls && !input.linked;
    if (!open.closed) {
        open.returns_all = reached;
        return open;
    }
    for (auto& [entry, origin] : d.entries)
        if (origin != EntryOrigin::call && origin != EntryOrigin::relocation && origin != EntryOrigin::immediate)
            open.returns_all.insert(entry);
    return open;
}

namespace {

template <uint8_t ALL>
CalleeSummaryMap<ALL> summarise(CodeReader& code, const Discovery& d, const OpenEntries& open, const Domain& domain) {
    // From the summary that assumes least (reads nothing, writes all) the
    // analysis grows to what every path allows; recursion is met the same
    // way as loops are.  So does what a computed call reads: from nothing
    // to what any entry it may reach reads (a replaced routine or other
    // host code reads none of its own), unless host code may read anything.
    CalleeSummaryMap<ALL> m;
    for (const Unit& u : d.units)
        for (uint32_t e : u.entries) m.entries[e] = CalleeSummary<ALL>{0, ALL};
    const bool known = open.closed && !domain.host_reads_all;
    m.computed_call = known ? CalleeSummary<ALL>{0, 0} : CalleeSummary<ALL>{};
    std::vector<UnitFlags> flags(d.units.size());
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < d.units.size(); ++k) {
            const Unit& u = d.units[k];
            std::vector<CalleeSummary<ALL>> before;
            for (uint32_t e : u.entries) before.push_back(m.entries[e]);
            summarise_unit(code, d, u, domain, m, flags[k]);
            for (std::size_t i = 0; i < u.entries.size(); ++i) {
                const CalleeSummary<ALL>& now = m.entries[u.entries[i]];
                if (now.reads != before[i].reads || now.kills != before[i].kills) changed = true;
            }
        }
        if (known) {
            uint8_t reads = 0;
            for (uint32_t e : open.reached)
                if (const CalleeSummary<ALL>* c = m.find(e); c && !d.is_replaced(e)) reads |= c->reads;
            if (reads != m.computed_call.reads) {
                m.computed_call.reads = reads;
                changed = true;
            }
        }
    }
    summarise_returns(code, d, flags, open, domain, m);
    return m;
}

}  // namespace

CalleeFlagsMap summarise_callee_flags(CodeReader& code, const Discovery& d, const OpenEntries& open) {
    return summarise<FLAGS_ALL>(code, d, open, FLAGS);
}

CalleeRegistersMap summarise_callee_registers(CodeReader& code, const Discovery& d, const OpenEntries& open) {
    return summarise<REGISTERS_ALL>(code, d, open, REGISTERS);
}
