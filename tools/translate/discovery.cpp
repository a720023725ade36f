#include "discovery.h"

#include <algorithm>
#include <numeric>

#include "text_file.h"

namespace {

constexpr uint32_t MAX_TABLE_ENTRIES = 4096;
// Instructions looked at before a computed jump for the compare that bounds
// its table.
constexpr int BOUND_SEARCH_DEPTH = 12;

ZydisRegister whole(ZydisRegister r) { return ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LEGACY_32, r); }

class Explorer {
public:
    Explorer(CodeReader& code, Discovery& out, bool immediates)
        : code_(code), out_(out), immediates_(immediates) {}

    void add_entry(uint32_t address, EntryOrigin origin) {
        if (!code_.in_code(address)) return note_zero_fill(address);
        entered_.emplace(address);
        if (out_.entries.emplace(address, origin).second) work_.push_back(address);
    }

    // Follows every instruction reachable from the entries, adding call
    // targets as entries, until jump tables add nothing new.  A relocation
    // target becomes an entry only when its site lies in no jump table (a
    // table's labels are reached through its jump alone) and when it can be
    // code: a relocated displacement of a memory operand names data that
    // the instruction reads or writes, never a value a program could jump
    // to, and a target whose bytes don't decode as a routine is data (text,
    // constants, tables in the code object).  Relocations whose sites lie
    // in code already followed are decided first, so that as much code as
    // possible is known before a site in data is taken as a pointer.
    // The sites in `deferred` are decided last, once nothing else adds
    // code.  Gives the sites whose relocation made an entry but that
    // turned out, once all code was followed, to be memory operands or
    // slots of a jump table: they lay in code found only later, and were
    // judged too early.  With immediates on, the immediates of followed
    // code that name code join the relocations as they are met, decided
    // the same way (an immediate is never a displacement).
    std::set<uint32_t> explore(std::vector<std::pair<uint32_t, uint32_t>> relocations,
                               const std::set<uint32_t>& deferred) {
        enum class State : uint8_t { pending, taken, operand, data };
        const std::size_t relocated = relocations.size();
        std::vector<State> state(relocations.size(), State::pending);
        std::vector<bool> made_entry(relocations.size(), false);
        for (const auto& [site, target] : relocations) named_.insert(target);
        AddressMap<bool> in_tables;
        for (;;) {
            resolve_tables();
            relocations.insert(relocations.end(), immediates_found_.begin(), immediates_found_.end());
            immediates_found_.clear();
            state.resize(relocations.size(), State::pending);
            made_entry.resize(relocations.size(), false);
            in_tables.clear();
            for (auto& [jump, targets] : out_.jump_tables)
                for (std::size_t i = 0; i < targets.size(); ++i) in_tables.emplace(table_of_.at(jump) + 4 * uint32_t(i));
            bool more = false;
            // 0: sites in code followed so far; 1: the other sites; 2: the
            // deferred ones.
            for (int pass = 0; pass < 3 && !more; ++pass) {
                for (std::size_t i = 0; i < relocations.size(); ++i) {
                    const auto [site, target] = relocations[i];
                    if (state[i] == State::taken || state[i] == State::operand || in_tables.contains(site)) continue;
                    if ((pass == 2) != deferred.contains(site)) continue;
                    if (out_.entries.contains(target)) {
                        state[i] = State::taken;
                        continue;
                    }
                    // A target found to be data stays data unless code
                    // followed from elsewhere reaches it.
                    if (state[i] == State::data) {
                        if (!explored_.contains(target)) continue;
                    } else {
                        const std::optional<bool> operand = memory_operand_site(site);
                        if (pass == 0 && !operand) continue;  // the site isn't in code followed so far
                        if (operand == true) {
                            state[i] = State::operand;
                            continue;
                        }
                        if (!explored_.contains(target) && !plausible_routine(target)) {
                            state[i] = State::data;
                            continue;
                        }
                    }
                    state[i] = State::taken;
                    made_entry[i] = true;
                    more = true;
                    add_entry(target, i < relocated ? EntryOrigin::relocation : EntryOrigin::immediate);
                }
            }
            if (!more) break;
        }
        for (std::size_t i = 0; i < relocated; ++i) {
            if (state[i] == State::operand) ++out_.relocations_to_operands;
            if (state[i] == State::data) ++out_.relocations_to_data;
        }
        for (uint32_t j : computed_jumps_)
            if (!out_.jump_tables.contains(j)) out_.unresolved.push_back(j);

        std::set<uint32_t> early;
        for (std::size_t i = 0; i < relocations.size(); ++i) {
            const uint32_t site = relocations[i].first;
            if (made_entry[i] && !deferred.contains(site) &&
                (in_tables.contains(site) || memory_operand_site(site) == true))
                early.insert(site);
        }
        return early;
    }

private:
    void resolve_tables() {
        for (;;) {
            drain();
            bool grew = false;
            for (uint32_t j : computed_jumps_) {
                const TableJump form = table_jump(j);
                if (form.insn) named_.insert(form.table);
            }
            for (uint32_t j : computed_jumps_) {
                if (out_.jump_tables.contains(j) || unresolvable_.contains(j)) continue;
                std::vector<uint32_t> targets;
                uint32_t table = 0;
                if (!resolve_table(j, targets, table)) {
                    unresolvable_.insert(j);
                    continue;
                }
                table_of_[j] = table;
                for (uint32_t t : targets) {
                    entered_.emplace(t);
                    work_.push_back(t);
                }
                out_.jump_tables[j] = std::move(targets);
                grew = true;
            }
            if (!grew) break;
        }
        // A bound proven before all code was found may have a path into it
        // found later: such a table is given up (its jump goes through the
        // routine map).  A table bounded only by its index's width may end
        // sooner once another table found later begins inside it: it keeps
        // the entries before that one.
        for (auto it = out_.jump_tables.begin(); it != out_.jump_tables.end();) {
            std::vector<uint32_t> again;
            uint32_t table = 0;
            if (resolve_table(it->first, again, table) && again.size() <= it->second.size() &&
                std::equal(again.begin(), again.end(), it->second.begin())) {
                it->second = std::move(again);
                ++it;
            } else {
                unresolvable_.insert(it->first);
                it = out_.jump_tables.erase(it);
            }
        }
        std::erase_if(out_.cut_tables, [&](uint32_t jump) { return !out_.jump_tables.contains(jump); });
    }

    void drain() {
        while (!work_.empty()) {
            uint32_t a = work_.back();
            work_.pop_back();
            if (!code_.in_code(a)) {
                note_zero_fill(a);
                continue;
            }
            if (!explored_.emplace(a).second) continue;
            const InsnFacts& f = code_.facts(a);
            const InsnTraits t = f.traits;
            const uint32_t next = a + f.length;
            switch (t.flow) {
                case Flow::next:
                    if (immediates_) note_immediate(a);
                    work_.push_back(next);
                    break;
                case Flow::jump:
                    entered_.emplace(t.target);
                    work_.push_back(t.target);
                    break;
                case Flow::branch:
                    entered_.emplace(t.target);
                    work_.push_back(t.target);
                    work_.push_back(next);
                    break;
                case Flow::call:
                    add_entry(t.target, EntryOrigin::call);
                    work_.push_back(next);
                    break;
                case Flow::call_computed:
                    out_.computed_calls.push_back(a);
                    work_.push_back(next);
                    break;
                case Flow::jump_computed: computed_jumps_.insert(a); break;
                case Flow::ret: break;
                case Flow::stop:
                    if (f.status == DecodeStatus::cut)
                        if (const ImageSection* s = code_.cut_by_zero_fill(a)) note_zero_fill(*s, a);
                    break;
            }
        }
    }

    // Code that reaches the zero fill after a section's bytes from the file:
    // none of it is code, so the work stays within what the file holds, and
    // the report names the section.
    void note_zero_fill(uint32_t address) {
        if (const ImageSection* s = code_.zero_fill_at(address)) note_zero_fill(*s, address);
    }
    void note_zero_fill(const ImageSection& s, uint32_t address) {
        auto [at, fresh] = out_.zero_fill_reached.emplace(s.name, address);
        if (!fresh) at->second = std::min(at->second, address);
    }

    // A MOV or PUSH of a 32-bit immediate that names code: its site and
    // value, for explore() to decide as a relocation.
    void note_immediate(uint32_t a) {
        const Insn& x = code_.decode(a);
        if (x.status != DecodeStatus::ok || (x.z.mnemonic != ZYDIS_MNEMONIC_MOV && x.z.mnemonic != ZYDIS_MNEMONIC_PUSH))
            return;
        const auto& imm = x.z.raw.imm[0];
        if (imm.size != 32 || x.z.operand_width != 32) return;
        const uint32_t value = static_cast<uint32_t>(imm.value.u);
        if (code_.in_code(value)) immediates_found_.emplace_back(a + imm.offset, value);
    }

    // The explored instructions that fall through into a: those that end
    // at a and go on with their next instruction.
    std::vector<uint32_t> fall_preds(uint32_t a) {
        std::vector<uint32_t> out;
        for (uint32_t k = 1; k <= 15 && k <= a; ++k) {
            const uint32_t p = a - k;
            if (!explored_.contains(p)) continue;
            const InsnFacts& f = code_.facts(p);
            const Flow flow = f.traits.flow;
            if (f.length == k && (flow == Flow::next || flow == Flow::branch || flow == Flow::call ||
                                  flow == Flow::call_computed))
                out.push_back(p);
        }
        return out;
    }

    // The one instruction that falls through into a, if only one does.
    const Insn* before(uint32_t a) {
        const std::vector<uint32_t> p = fall_preds(a);
        return p.size() != 1 ? nullptr : &code_.at(p.front());
    }

    // What the index of a table jump holds, followed backwards from the jump
    // to the compare that bounds it: the low `width` bits of a register or
    // of a memory operand; and the registers whose bits from a width up
    // must be shown zero further back (a compare or a copy that set only
    // their low part).
    struct Tracked {
        bool memory = false;
        ZydisRegister reg = ZYDIS_REGISTER_NONE;  // whole register
        ZydisDecodedOperand mem{};
        unsigned width = 32;
        std::vector<std::pair<ZydisRegister, unsigned>> zero_above;
        // A compare found on a copy of the index: that register and the
        // width compared, until the copy is met.
        ZydisRegister compared_copy = ZYDIS_REGISTER_NONE;
        unsigned compared_bits = 0;
        // What the index's own width proves without a compare (a byte
        // zero-extended into it has 256 values), 0 for nothing.
        uint32_t values = 0;
    };

    static bool low_part(ZydisRegister r) {
        return !(r >= ZYDIS_REGISTER_AH && r <= ZYDIS_REGISTER_BH);
    }
    static unsigned bits_of(ZydisRegister r) { return ZydisRegisterGetWidth(ZYDIS_MACHINE_MODE_LEGACY_32, r); }
    static bool same_address(const ZydisDecodedOperand& a, const ZydisDecodedOperand& b) {
        return a.mem.base == b.mem.base && a.mem.index == b.mem.index && a.mem.scale == b.mem.scale &&
               a.mem.disp.value == b.mem.disp.value && a.mem.segment == b.mem.segment;
    }
    static bool uses(const ZydisDecodedOperand& mem, ZydisRegister r) {
        return (mem.mem.base != ZYDIS_REGISTER_NONE && whole(mem.mem.base) == r) ||
               (mem.mem.index != ZYDIS_REGISTER_NONE && whole(mem.mem.index) == r);
    }

    // Whether an instruction, met walking back, sets a register's bits from
    // `width` up to zero: XOR or SUB of itself, MOV of 0, MOVZX from no
    // more bits, AND with a mask below 2^width.
    static bool zeroes_above(const Insn& x, ZydisRegister r, unsigned width) {
        const ZydisMnemonic m = x.z.mnemonic;
        const ZydisDecodedOperand &a = x.op(0), &b = x.op(1);
        if (a.type != ZYDIS_OPERAND_TYPE_REGISTER || a.reg.value != r) return false;
        if ((m == ZYDIS_MNEMONIC_XOR || m == ZYDIS_MNEMONIC_SUB) && b.type == ZYDIS_OPERAND_TYPE_REGISTER &&
            b.reg.value == r)
            return true;
        if (m == ZYDIS_MNEMONIC_MOV && b.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) return (b.imm.value.u >> width) == 0;
        if (m == ZYDIS_MNEMONIC_AND && b.type == ZYDIS_OPERAND_TYPE_IMMEDIATE)
            return ((b.imm.value.u & 0xFFFFFFFFu) >> width) == 0;
        if (m == ZYDIS_MNEMONIC_MOVZX) return b.size <= width;
        return false;
    }

    // Instructions the walk may pass: their only effects are their visible
    // operands and the flags.
    static bool plain(ZydisMnemonic m) {
        switch (m) {
            case ZYDIS_MNEMONIC_MOV: case ZYDIS_MNEMONIC_MOVZX: case ZYDIS_MNEMONIC_MOVSX: case ZYDIS_MNEMONIC_LEA:
            case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR:
            case ZYDIS_MNEMONIC_XOR: case ZYDIS_MNEMONIC_SHL: case ZYDIS_MNEMONIC_SHR: case ZYDIS_MNEMONIC_SAR:
            case ZYDIS_MNEMONIC_INC: case ZYDIS_MNEMONIC_DEC: case ZYDIS_MNEMONIC_NEG: case ZYDIS_MNEMONIC_NOT:
            case ZYDIS_MNEMONIC_TEST: case ZYDIS_MNEMONIC_CMP: case ZYDIS_MNEMONIC_NOP:
                return true;
            default: return false;
        }
    }

    // Takes the index back through one instruction that lies between the
    // compare and the jump; false when the instruction may change it in a
    // way the walk doesn't follow.
    static bool pass(const Insn& x, Tracked& t) {
        const ZydisMnemonic m = x.z.mnemonic;
        if (x.z.meta.category == ZYDIS_CATEGORY_COND_BR) return true;
        if (!plain(m)) return false;
        for (int i = 0; i < x.operand_count(); ++i) {
            const ZydisDecodedOperand& op = x.op(i);
            if (!(op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) continue;
            if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
                if (t.memory) return false;  // it may be the index's own memory
                continue;
            }
            if (op.type != ZYDIS_OPERAND_TYPE_REGISTER) return false;
            const ZydisRegister r = whole(op.reg.value);
            if (t.memory && uses(t.mem, r)) return false;
            // A register whose upper bits must be zero: this write decides.
            for (auto it = t.zero_above.begin(); it != t.zero_above.end(); ++it)
                if (it->first == r && !(!t.memory && t.reg == r)) {
                    if (!zeroes_above(x, op.reg.value, it->second)) return false;
                    t.zero_above.erase(it);
                    break;
                }
            if (!t.memory && t.compared_copy == r) {
                // The copy the compare was made on: it must be the index.
                if (m != ZYDIS_MNEMONIC_MOV || i != 0 || op.size != 32 || x.op(1).type != ZYDIS_OPERAND_TYPE_REGISTER ||
                    whole(x.op(1).reg.value) != t.reg)
                    return false;
                if (t.compared_bits < t.width) t.zero_above.emplace_back(t.reg, t.compared_bits);
                t.compared_copy = ZYDIS_REGISTER_NONE;
                continue;
            }
            if (t.memory || t.reg != r) continue;
            if (t.compared_copy != ZYDIS_REGISTER_NONE) return false;
            // A write to the index: a copy into it is followed to its source.
            const ZydisDecodedOperand& src = x.op(1);
            const unsigned written = bits_of(op.reg.value);
            if (i != 0 || !low_part(op.reg.value) || (m != ZYDIS_MNEMONIC_MOV && m != ZYDIS_MNEMONIC_MOVZX))
                return false;
            // Upper bits of the index still to be shown zero: a zero-
            // extension of no more bits shows it, a whole copy hands the
            // question on to its source register.
            for (auto it = t.zero_above.begin(); it != t.zero_above.end();) {
                if (it->first != r) {
                    ++it;
                } else if (m == ZYDIS_MNEMONIC_MOVZX && src.size <= it->second) {
                    it = t.zero_above.erase(it);
                } else if (m == ZYDIS_MNEMONIC_MOV && written == 32 && src.type == ZYDIS_OPERAND_TYPE_REGISTER) {
                    it->first = whole(src.reg.value);
                    ++it;
                } else {
                    return false;
                }
            }
            if (written < t.width) {
                // Only the low part is set: the rest must have been zero.
                if (m != ZYDIS_MNEMONIC_MOV) return false;
                t.zero_above.emplace_back(r, written);
                t.width = written;
            }
            const unsigned source_bits = src.size;
            if (src.type == ZYDIS_OPERAND_TYPE_REGISTER) {
                if (!low_part(src.reg.value)) return false;
                t.reg = whole(src.reg.value);
            } else if (src.type == ZYDIS_OPERAND_TYPE_MEMORY) {
                t.memory = true;
                t.mem = src;
                t.reg = ZYDIS_REGISTER_NONE;
            } else {
                return false;
            }
            if (m == ZYDIS_MNEMONIC_MOVZX) t.width = std::min(t.width, source_bits);
            if (t.width <= 8 && t.zero_above.empty() && t.values == 0) t.values = 1u << t.width;
        }
        return true;
    }

    // The number of values an instruction that computes the index leaves
    // it, 0 when it isn't one of these: AND with a mask, SHR of its whole
    // width.
    static uint32_t value_range(const Insn& x, const Tracked& t) {
        const ZydisDecodedOperand &a = x.op(0), &b = x.op(1);
        if (t.memory || !t.zero_above.empty() || t.compared_copy != ZYDIS_REGISTER_NONE ||
            a.type != ZYDIS_OPERAND_TYPE_REGISTER || whole(a.reg.value) != t.reg || !low_part(a.reg.value) ||
            b.type != ZYDIS_OPERAND_TYPE_IMMEDIATE || a.size < t.width)
            return 0;
        const uint64_t mask = t.width >= 32 ? 0xFFFFFFFFull : (1ull << t.width) - 1;
        uint64_t n = 0;
        if (x.z.mnemonic == ZYDIS_MNEMONIC_AND) n = (b.imm.value.u & mask) + 1;
        if (x.z.mnemonic == ZYDIS_MNEMONIC_SHR && (b.imm.value.u & 31) != 0)
            n = 1ull << (a.size - std::min<unsigned>(a.size, static_cast<unsigned>(b.imm.value.u & 31)));
        n = std::min<uint64_t>(n, mask + 1);
        return n == 0 || n > MAX_TABLE_ENTRIES ? 0 : static_cast<uint32_t>(n);
    }

    // The number of entries that a compare proves for the index, or 0: CMP
    // of the index (or a wider part of its register or memory) with n,
    // then JA (n + 1 entries) or JAE (n).
    static uint32_t compared(const Insn& x, Tracked& t, bool above_or_equal) {
        if (x.z.mnemonic != ZYDIS_MNEMONIC_CMP || x.op(1).type != ZYDIS_OPERAND_TYPE_IMMEDIATE) return 0;
        const ZydisDecodedOperand& a = x.op(0);
        if (a.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            if (t.memory || !low_part(a.reg.value)) return 0;
            if (whole(a.reg.value) != t.reg) {
                // A compare on another register, which must turn out a copy
                // of the index further back.
                t.compared_copy = whole(a.reg.value);
                t.compared_bits = a.size;
            }
        } else if (a.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            if (!t.memory || !same_address(a, t.mem)) return 0;
        } else {
            return 0;
        }
        const unsigned bits = a.size;
        if (bits < t.width && t.compared_copy == ZYDIS_REGISTER_NONE) {
            // A narrower compare bounds the low bits only.
            if (t.memory) return 0;
            t.zero_above.emplace_back(t.reg, bits);
        }
        // The immediate is sign-extended by the decoder; the compare sees
        // it at its operand's width.
        const uint64_t limit = x.op(1).imm.value.u & (bits >= 64 ? ~0ull : (1ull << bits) - 1);
        uint64_t n = above_or_equal ? limit : limit + 1;
        if (t.width < 32) n = std::min<uint64_t>(n, 1ull << t.width);
        return n == 0 || n > MAX_TABLE_ENTRIES ? 0 : static_cast<uint32_t>(n);
    }

    // The table's length, proven on the one path into `from`: walking back
    // over instructions that only fall into each other (none of them
    // entered from anywhere else), the index is followed through copies
    // to a JA or JAE and the CMP before it, between which no flag that the
    // branch reads changes.
    // A table's index may also be bounded without a compare, by what
    // computed it last: a byte zero-extended into it (256 values), an AND
    // with a mask, a SHR.
    // `from_compare` tells whether the count came from a compare (the
    // program's own range check) or only from what computed the index.
    std::optional<uint32_t> bound(uint32_t from, ZydisRegister index, bool& from_compare) {
        from_compare = false;
        Tracked t;
        t.reg = index;
        int branch = 0;  // 1: JA, 2: JAE found
        uint32_t count = 0;
        uint32_t at = from;
        auto without_compare = [&]() -> std::optional<uint32_t> {
            from_compare = false;
            if (t.values) return t.values;
            return std::nullopt;
        };
        for (int depth = 0; depth < BOUND_SEARCH_DEPTH; ++depth) {
            if (entered_.contains(at)) return without_compare();
            const std::vector<uint32_t> preds = fall_preds(at);
            if (preds.size() != 1) return without_compare();
            at = preds.front();
            const Insn& x = code_.at(at);
            if (count == 0) {
                if (branch == 0 && (x.z.mnemonic == ZYDIS_MNEMONIC_JNBE || x.z.mnemonic == ZYDIS_MNEMONIC_JNB)) {
                    branch = x.z.mnemonic == ZYDIS_MNEMONIC_JNBE ? 1 : 2;
                    continue;
                }
                if (branch != 0) {
                    if ((count = compared(x, t, branch == 2)) != 0) {
                        from_compare = true;
                        if (t.zero_above.empty() && t.compared_copy == ZYDIS_REGISTER_NONE) return count;
                        continue;
                    }
                    // The flags the branch reads must be the compare's.
                    if (insn_traits(x).writes & (FLAG_CF | FLAG_ZF)) return without_compare();
                }
                if (const uint32_t n = value_range(x, t)) return n;
                if (!pass(x, t)) return without_compare();
                continue;
            }
            // Past the compare: the copy it was made on and the upper bits
            // still to be shown zero.
            if (!pass(x, t)) return std::nullopt;
            if (t.zero_above.empty() && t.compared_copy == ZYDIS_REGISTER_NONE) return count;
        }
        if (count != 0) return std::nullopt;
        return without_compare();
    }

    // The form of a table jump: through [table + index*4], or through a
    // register just loaded from there; `insn` is the instruction that reads
    // the table, null when the jump has neither form.
    struct TableJump {
        const Insn* insn = nullptr;
        ZydisRegister index = ZYDIS_REGISTER_NONE;
        uint32_t table = 0;
    };
    TableJump table_jump(uint32_t jump) {
        const Insn* insn = &code_.at(jump);
        const ZydisDecodedOperand* mem = nullptr;
        const ZydisDecodedOperand& target = insn->op(0);
        if (target.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            mem = &target;
        } else if (target.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            if (entered_.contains(jump)) return {};
            const Insn* load = before(jump);
            if (!load || load->z.mnemonic != ZYDIS_MNEMONIC_MOV || load->op(0).type != ZYDIS_OPERAND_TYPE_REGISTER ||
                load->op(0).reg.value != target.reg.value || load->op(1).type != ZYDIS_OPERAND_TYPE_MEMORY)
                return {};
            mem = &load->op(1);
            insn = load;
        }
        if (!mem || mem->mem.base != ZYDIS_REGISTER_NONE || mem->mem.index == ZYDIS_REGISTER_NONE ||
            mem->mem.scale != 4 || mem->size != 32)
            return {};
        return {insn, whole(mem->mem.index), static_cast<uint32_t>(mem->mem.disp.value)};
    }

    // A table jump whose index is bounded by a compare and JA/JAE, or by
    // what computed it (a zero-extended byte, an AND, a SHR).  A compare is
    // the program's own range check: its table holds an entry for every
    // value that passes it.  A bound without a compare only says that the
    // index takes no larger value; the program's table may be shorter, with
    // other data after it (a switch whose value its compiler knew to be in
    // range needs no check).  Such a table ends before the next address
    // that a relocation or another table jump names; a value past it is
    // still read from the table at run time and goes through the label
    // loop like any computed target.
    bool resolve_table(uint32_t jump, std::vector<uint32_t>& targets, uint32_t& table_address) {
        const TableJump form = table_jump(jump);
        if (!form.insn) return false;
        const Insn* insn = form.insn;
        const ZydisRegister index = form.index;
        const uint32_t table = form.table;

        bool from_compare = false;
        std::optional<uint32_t> count = bound(insn->address, index, from_compare);
        if (!count) return false;
        if (!from_compare) {
            auto next = named_.upper_bound(table);
            if (next != named_.end() && uint64_t(*next) < uint64_t(table) + 4ull * *count) {
                *count = static_cast<uint32_t>((uint64_t(*next) - table) / 4);
                out_.cut_tables.insert(jump);
            }
            if (*count == 0) return false;
        }
        table_address = table;
        for (uint32_t i = 0; i < *count; ++i) {
            std::optional<uint32_t> entry = code_.u32(table + 4 * i);
            if (!entry || !code_.in_code(*entry)) return false;
            targets.push_back(*entry);
        }
        return true;
    }

    // The explored instruction whose bytes hold an address strictly after
    // its first byte, if there is one.
    std::optional<uint32_t> explored_around(uint32_t a) {
        for (uint32_t k = 1; k < 15 && k <= a; ++k)
            if (explored_.contains(a - k) && code_.facts(a - k).length > k) return a - k;
        return std::nullopt;
    }

    // For a relocation site inside an instruction already followed: true
    // when the site is the 32-bit displacement of an operand that the
    // instruction reads or writes as memory (LEA only computes the address,
    // which is a value like an immediate); false for any other place.
    // Nothing when the site lies in no instruction followed so far.
    std::optional<bool> memory_operand_site(uint32_t site) {
        std::optional<uint32_t> start = explored_.contains(site) ? std::optional<uint32_t>(site) : explored_around(site);
        if (!start || code_.facts(*start).length < site - *start + 4) return std::nullopt;
        const Insn insn = code_.decode(*start);
        if (insn.z.raw.disp.size != 32 || insn.z.raw.disp.offset != site - *start) return false;
        for (int i = 0; i < insn.operand_count(); ++i) {
            const ZydisDecodedOperand& op = insn.op(i);
            if (op.type == ZYDIS_OPERAND_TYPE_MEMORY && op.mem.type == ZYDIS_MEMOP_TYPE_MEM) return true;
        }
        return false;
    }

    // Instructions that a flat 32-bit program's code never holds, so that
    // bytes decoding to them are data: ARPL, BOUND, the decimal-arithmetic
    // adjustments, INTO, SALC, string input and output, direct far jumps and
    // calls, and the system instructions of the operating system's own
    // code.  (Instructions merely left untranslated, UD2 or HLT, may stand
    // on a path of a real routine and say nothing.)
    static bool never_in_flat_code(const Insn& x) {
        switch (x.z.mnemonic) {
            case ZYDIS_MNEMONIC_ARPL: case ZYDIS_MNEMONIC_BOUND: case ZYDIS_MNEMONIC_AAA: case ZYDIS_MNEMONIC_AAS:
            case ZYDIS_MNEMONIC_AAM: case ZYDIS_MNEMONIC_AAD: case ZYDIS_MNEMONIC_DAA: case ZYDIS_MNEMONIC_DAS:
            case ZYDIS_MNEMONIC_INTO: case ZYDIS_MNEMONIC_SALC: case ZYDIS_MNEMONIC_INSB: case ZYDIS_MNEMONIC_INSW:
            case ZYDIS_MNEMONIC_INSD: case ZYDIS_MNEMONIC_OUTSB: case ZYDIS_MNEMONIC_OUTSW: case ZYDIS_MNEMONIC_OUTSD:
            case ZYDIS_MNEMONIC_LGDT: case ZYDIS_MNEMONIC_LIDT: case ZYDIS_MNEMONIC_LLDT: case ZYDIS_MNEMONIC_LTR:
            case ZYDIS_MNEMONIC_LMSW: case ZYDIS_MNEMONIC_CLTS: case ZYDIS_MNEMONIC_INVD: case ZYDIS_MNEMONIC_WBINVD:
            case ZYDIS_MNEMONIC_RDMSR: case ZYDIS_MNEMONIC_WRMSR: case ZYDIS_MNEMONIC_RSM: case ZYDIS_MNEMONIC_INT1:
                return true;
            case ZYDIS_MNEMONIC_JMP: case ZYDIS_MNEMONIC_CALL:
                return x.operand_count() > 0 && x.op(0).type == ZYDIS_OPERAND_TYPE_POINTER;
            default: break;
        }
        for (int i = 0; i < x.operand_count(); ++i) {
            const ZydisDecodedOperand& op = x.op(i);
            if (op.type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
            const ZydisRegisterClass c = ZydisRegisterGetClass(op.reg.value);
            if (c == ZYDIS_REGCLASS_CONTROL || c == ZYDIS_REGCLASS_DEBUG) return true;
        }
        return false;
    }

    // Whether the bytes at an address that only a relocation names can be
    // a routine: every path from it, followed until it meets code already
    // known, a return, a computed jump or a call (a callee may not return,
    // and what follows the call may be data), decodes without an
    // instruction that real code never holds, stays in the code, and meets
    // known code only where one of its instructions begins.  Past a budget
    // of instructions it is taken as code: a wrong "code" translates bytes
    // nobody runs, a wrong "data" would leave a routine untranslated.
    bool plausible_routine(uint32_t start) {
        constexpr std::size_t BUDGET = 4096;
        std::vector<uint32_t> work{start};
        AddressMap<bool> seen;
        const LoadedImage& image = code_.image();
        while (!work.empty()) {
            const uint32_t a = work.back();
            work.pop_back();
            if (!code_.in_code(a) || explored_around(a)) return false;
            if (explored_.contains(a) || !seen.emplace(a).second) continue;
            if (seen.size() > BUDGET) return true;
            const InsnFacts& f = code_.facts(a);
            if (f.status != DecodeStatus::ok) return false;
            // Two zero bytes, ADD [EAX], AL: it adds the low byte of an
            // address to the byte there, which no program does; they are
            // the zeros of padding, of text's ends and of small constants.
            const uint64_t offset = uint64_t(a) - image.base;
            if (f.length == 2 && offset + 1 < image.image.size() && image.image[offset] == 0 &&
                image.image[offset + 1] == 0)
                return false;
            switch (f.traits.flow) {
                case Flow::next: {
                    // A software interrupt may end the program (INT 21h
                    // with AH 4Ch): data may follow it.
                    if (f.length == 2 && offset < image.image.size() && image.image[offset] == 0xCD) break;
                    work.push_back(a + f.length);
                    break;
                }
                case Flow::jump: work.push_back(f.traits.target); break;
                case Flow::branch:
                    work.push_back(f.traits.target);
                    work.push_back(a + f.length);
                    break;
                case Flow::call:
                    if (!code_.in_code(f.traits.target) || explored_around(f.traits.target)) return false;
                    break;
                case Flow::stop:
                    if (never_in_flat_code(code_.decode(a))) return false;
                    break;
                case Flow::call_computed: case Flow::jump_computed: case Flow::ret: break;
            }
        }
        return true;
    }

    CodeReader& code_;
    Discovery& out_;
    std::vector<uint32_t> work_;
    AddressMap<bool> explored_;
    // Addresses control reaches other than by falling into them: jump,
    // branch and table targets, entries.
    AddressMap<bool> entered_;
    std::set<uint32_t> computed_jumps_, unresolvable_;
    std::map<uint32_t, uint32_t> table_of_;  // computed jump -> its table's address
    // Addresses that relocations and table jumps name: where a table bounded
    // only by its index's width ends at the latest.
    std::set<uint32_t> named_;
    bool immediates_;
    std::vector<std::pair<uint32_t, uint32_t>> immediates_found_;  // site, value; not yet handed to explore()
};

struct Region {
    std::vector<uint32_t> insns;   // ascending
    std::vector<uint32_t> labels;  // ascending
};

void sort_unique(std::vector<uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// The instructions entry E reaches without passing into another entry (which
// would be a tail call); a jump table's targets always belong to the jump.
// `visitor` holds, for every instruction met so far, the region that took
// it in; a region that meets another's instruction is joined with it.
Region region_of(CodeReader& code, const Discovery& d, uint32_t entry, uint32_t index,
                 AddressMap<uint32_t>& visitor, std::vector<std::size_t>& parent) {
    Region r;
    r.labels.push_back(entry);
    std::vector<uint32_t> work{entry};
    auto internal = [&](uint32_t target) { return target == entry || !d.is_entry(target); };
    while (!work.empty()) {
        uint32_t a = work.back();
        work.pop_back();
        if (!code.in_code(a)) continue;
        // An instruction another region took in joins the two; what it
        // reaches is that region's already, so each instruction is
        // followed once in all.
        auto [owner, fresh] = visitor.emplace(a, index);
        if (!fresh) {
            if (*owner != index) parent[find_root(parent, index)] = find_root(parent, *owner);
            continue;
        }
        r.insns.push_back(a);
        const InsnFacts& f = code.facts(a);
        const InsnTraits t = f.traits;
        const uint32_t next = a + f.length;
        auto go = [&](uint32_t target, bool label) {
            if (!internal(target) || !code.in_code(target)) return;
            if (label) r.labels.push_back(target);
            work.push_back(target);
        };
        switch (t.flow) {
            case Flow::next: case Flow::call_computed: go(next, false); break;
            case Flow::call:
                if (d.call_returns(t.target)) go(next, false);
                break;
            case Flow::jump: go(t.target, true); break;
            case Flow::branch:
                go(t.target, true);
                go(next, true);
                break;
            case Flow::jump_computed: {
                auto table = d.jump_tables.find(a);
                if (table == d.jump_tables.end()) break;
                for (uint32_t target : table->second) {
                    r.labels.push_back(target);
                    work.push_back(target);
                }
                break;
            }
            case Flow::ret: case Flow::stop: break;
        }
    }
    sort_unique(r.insns);
    sort_unique(r.labels);
    return r;
}

// The entries whose routine can't return, as the smallest set that the
// code allows: starting from "none returns", a routine returns when a path
// from its entry reaches a RET, a computed jump without a table, an
// address outside the code or a routine that returns, following calls
// only past callees that return (or that are no routines of the module).
// A routine that really returns has such a path, its callees returning
// first, so it is never taken for one that doesn't.
void find_routines_without_return(CodeReader& code, Discovery& d, const std::set<uint32_t>& replaced) {
    std::vector<uint32_t> entries;
    for (auto& [address, origin] : d.entries) entries.push_back(address);
    AddressMap<bool> returns;  // entry -> known to return
    for (uint32_t e : replaced) returns.emplace(e, true);
    auto known = [&](uint32_t e) { return !d.entries.contains(e) || returns.contains(e); };
    AddressMap<uint32_t> seen;  // address -> the number of the last walk that met it
    uint32_t walks = 0;
    std::vector<uint32_t> work;
    auto may_return = [&](std::size_t index) {
        const uint32_t entry = entries[index], stamp = ++walks;
        work.assign(1, entry);
        while (!work.empty()) {
            const uint32_t a = work.back();
            work.pop_back();
            if (!code.in_code(a)) return true;
            if (a != entry && d.entries.contains(a)) {
                if (known(a)) return true;
                continue;
            }
            auto [last, fresh] = seen.emplace(a, stamp);
            if (!fresh && *last == stamp) continue;
            *last = stamp;
            const InsnFacts& f = code.facts(a);
            const uint32_t next = a + f.length;
            switch (f.traits.flow) {
                case Flow::next: case Flow::call_computed: work.push_back(next); break;
                case Flow::call:
                    if (known(f.traits.target)) work.push_back(next);
                    break;
                case Flow::jump: work.push_back(f.traits.target); break;
                case Flow::branch:
                    work.push_back(f.traits.target);
                    work.push_back(next);
                    break;
                case Flow::jump_computed: {
                    auto table = d.jump_tables.find(a);
                    if (table == d.jump_tables.end()) return true;
                    work.insert(work.end(), table->second.begin(), table->second.end());
                    break;
                }
                case Flow::ret: return true;
                case Flow::stop: break;
            }
        }
        return false;
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!returns.contains(entries[i]) && may_return(i)) {
                returns.emplace(entries[i], true);
                grew = true;
            }
    }
    for (uint32_t e : entries)
        if (!returns.contains(e)) d.without_return.insert(e);
}

// Runs of "INT n; RET" routines, n counting up, at a stride of 3 or 4 bytes.
void find_interrupt_tables(CodeReader& code, DiscoveryInput& input) {
    const LoadedImage& image = code.image();
    // Only the bytes the image holds are looked at (a + 3 <= end is checked
    // by the callers).
    auto stub_at = [&](uint64_t a, int& vector) {
        const uint8_t* p = image.image.data() + (a - image.base);
        if (p[0] != 0xCD || p[2] != 0xC3) return false;
        vector = p[1];
        return true;
    };
    constexpr int MIN_RUN = 8;
    // Addresses in 64 bits: a section may end at the top of the address
    // space, where a + 3 would wrap in 32.  A section is scanned only as
    // far as the image holds bytes and the file holds the section's.
    const uint64_t held = uint64_t(image.base) + image.image.size();
    for (const ImageSection& s : image.sections) {
        if (!s.executable || s.start < image.base) continue;
        const uint64_t end = std::min<uint64_t>(s.file_end(), held);
        for (uint64_t a = s.start; a + 3 <= end;) {
            int first = 0;
            uint64_t advance = 1;
            if (stub_at(a, first)) {
                for (uint64_t stride : {3u, 4u}) {
                    int n = 1, v = 0;
                    while (a + stride * n + 3 <= end && stub_at(a + stride * n, v) && v == first + n) ++n;
                    if (n < MIN_RUN) continue;
                    for (int i = 0; i < n; ++i)
                        input.seeds.emplace_back(uint32_t(a + stride * i), EntryOrigin::interrupt_table);
                    advance = stride * n;
                    break;
                }
            }
            a += advance;
        }
    }
}

}  // namespace

DiscoveryInput image_seeds(CodeReader& code, bool immediates) {
    DiscoveryInput input;
    const LoadedImage& image = code.image();
    input.immediates = immediates;
    input.seeds.emplace_back(image.entry, EntryOrigin::entry_point);
    for (const ImageExport& e : image.exports) input.seeds.emplace_back(e.address, EntryOrigin::export_);
    input.linked = !image.imports.empty() || !image.exports.empty();
    for (uint32_t site : image.relocations) {
        std::optional<uint32_t> target = code.u32(site);
        if (target && code.in_code(*target)) input.relocations.emplace_back(site, *target);
    }
    find_interrupt_tables(code, input);
    return input;
}

Discovery discover(CodeReader& code, const DiscoveryInput& input) {
    // Followed again with the relocations decided too early left to the
    // end, until a run finds none (each run is a sound discovery of its
    // own; the order only decides how much data is taken for code, so a
    // few runs are enough).
    constexpr int MAX_RUNS = 4;
    Discovery d;
    std::set<uint32_t> deferred;
    for (int run = 1;; ++run) {
        d = Discovery{};
        Explorer explorer(code, d, input.immediates && input.relocations.empty());
        for (auto [address, origin] : input.seeds) explorer.add_entry(address, origin);
        const std::set<uint32_t> early = explorer.explore(input.relocations, deferred);
        if (early.empty() || run == MAX_RUNS) break;
        deferred.insert(early.begin(), early.end());
    }
    find_routines_without_return(code, d, input.replaced);

    std::vector<uint32_t> entries;
    for (auto& [address, origin] : d.entries) {
        entries.push_back(address);
        d.unit_of[address] = 0;  // filled below; makes is_entry() true for region_of
    }
    // Entries whose code overlaps share one body.
    std::vector<std::size_t> parent(entries.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<Region> regions;
    regions.reserve(entries.size());
    {
        AddressMap<uint32_t> visitor;
        for (std::size_t i = 0; i < entries.size(); ++i)
            regions.push_back(region_of(code, d, entries[i], static_cast<uint32_t>(i), visitor, parent));
    }
    std::map<std::size_t, std::size_t> unit_of_root;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t root = find_root(parent, i);
        auto [it, fresh] = unit_of_root.emplace(root, d.units.size());
        if (fresh) d.units.emplace_back();
        Unit& u = d.units[it->second];
        u.entries.push_back(entries[i]);
        u.labels.insert(u.labels.end(), regions[i].labels.begin(), regions[i].labels.end());
        u.insns.insert(u.insns.end(), regions[i].insns.begin(), regions[i].insns.end());
        regions[i] = Region{};
    }
    for (Unit& u : d.units) {
        if (!u.is_body()) continue;  // one region: already in order
        sort_unique(u.labels);
        sort_unique(u.insns);
    }
    std::sort(d.units.begin(), d.units.end(), [](const Unit& a, const Unit& b) { return a.id() < b.id(); });
    for (std::size_t i = 0; i < d.units.size(); ++i)
        for (uint32_t e : d.units[i].entries) d.unit_of[e] = i;

    for (const Unit& u : d.units)
        for (uint32_t a : u.insns)
            if (code.facts(a).traits.flow == Flow::stop) ++d.untranslated[instruction_name(code.decode(a))];
    code.forget();
    return d;
}

bool read_entry_file(const std::string& path, std::vector<uint32_t>& out, std::string& error) {
    return for_each_line(path, error, [&](const std::string& text, const std::string& where) {
        std::string word = text;
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word = word.substr(2);
        char* end = nullptr;
        const unsigned long long value = std::strtoull(word.c_str(), &end, 16);
        if (word.empty() || *end != '\0' || value > 0xFFFFFFFFull) {
            error = where + ": not a hexadecimal address: " + text;
            return false;
        }
        out.push_back(static_cast<uint32_t>(value));
        return true;
    });
}
