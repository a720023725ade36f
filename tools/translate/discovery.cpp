#include "discovery.h"

#include <algorithm>
#include <numeric>

#include "text_file.h"

namespace {

constexpr uint32_t MAX_TABLE_ENTRIES = 4096;
// Instructions looked at before a computed jump for the compare that bounds
// its table.
constexpr int BOUND_SEARCH_DEPTH = 8;

ZydisRegister whole(ZydisRegister r) { return ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LEGACY_32, r); }

class Explorer {
public:
    Explorer(CodeReader& code, Discovery& out) : code_(code), out_(out) {}

    void add_entry(uint32_t address, EntryOrigin origin) {
        if (!code_.in_code(address)) return;
        if (out_.entries.emplace(address, origin).second) work_.push_back(address);
    }

    // Follows every instruction reachable from the entries, adding call
    // targets as entries, until jump tables add nothing new.
    void explore() {
        for (;;) {
            drain();
            bool grew = false;
            for (uint32_t j : computed_jumps_) {
                if (out_.jump_tables.contains(j) || unresolvable_.contains(j)) continue;
                std::vector<uint32_t> targets;
                if (!resolve_table(j, targets)) {
                    unresolvable_.insert(j);
                    continue;
                }
                for (uint32_t t : targets) work_.push_back(t);
                out_.jump_tables[j] = std::move(targets);
                grew = true;
            }
            if (!grew) break;
        }
        for (uint32_t j : computed_jumps_)
            if (!out_.jump_tables.contains(j)) out_.unresolved.push_back(j);
    }

private:
    void drain() {
        while (!work_.empty()) {
            uint32_t a = work_.back();
            work_.pop_back();
            if (!code_.in_code(a) || !explored_.emplace(a).second) continue;
            const InsnFacts& f = code_.facts(a);
            const InsnTraits t = f.traits;
            const uint32_t next = a + f.length;
            switch (t.flow) {
                case Flow::next: work_.push_back(next); break;
                case Flow::jump: work_.push_back(t.target); break;
                case Flow::branch:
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
                case Flow::ret: case Flow::stop: break;
            }
        }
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

    // The table's length from CMP index, n followed by JA (n + 1 entries) or
    // JAE (n entries), on any chain of instructions falling into `a`.
    std::optional<uint32_t> bound(uint32_t a, ZydisRegister index, int depth, int branch) {
        if (depth == 0) return std::nullopt;
        for (uint32_t pred : fall_preds(a)) {
            const Insn& cur = code_.at(pred);
            const ZydisMnemonic m = cur.z.mnemonic;
            if (branch == 0) {
                int found = m == ZYDIS_MNEMONIC_JNBE ? 1 : m == ZYDIS_MNEMONIC_JNB ? 2 : 0;
                if (auto n = bound(pred, index, depth - 1, found)) return n;
                continue;
            }
            if (m == ZYDIS_MNEMONIC_CMP && cur.op(0).type == ZYDIS_OPERAND_TYPE_REGISTER &&
                whole(cur.op(0).reg.value) == index && cur.op(1).type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
                uint64_t limit = cur.op(1).imm.value.u & 0xFFFFFFFFu;
                uint64_t n = branch == 2 ? limit : limit + 1;
                if (n == 0 || n > MAX_TABLE_ENTRIES) return std::nullopt;
                return static_cast<uint32_t>(n);
            }
            if (auto n = bound(pred, index, depth - 1, branch)) return n;
        }
        return std::nullopt;
    }

    // A jump through [table + index*4], or through a register just loaded
    // from there, whose index was bounded by CMP index, n and JA/JAE.
    bool resolve_table(uint32_t jump, std::vector<uint32_t>& targets) {
        const Insn* insn = &code_.at(jump);
        const ZydisDecodedOperand* mem = nullptr;
        const ZydisDecodedOperand& target = insn->op(0);
        if (target.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            mem = &target;
        } else if (target.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            const Insn* load = before(jump);
            if (!load || load->z.mnemonic != ZYDIS_MNEMONIC_MOV || load->op(0).type != ZYDIS_OPERAND_TYPE_REGISTER ||
                load->op(0).reg.value != target.reg.value || load->op(1).type != ZYDIS_OPERAND_TYPE_MEMORY)
                return false;
            mem = &load->op(1);
            insn = load;
        }
        if (!mem || mem->mem.base != ZYDIS_REGISTER_NONE || mem->mem.index == ZYDIS_REGISTER_NONE ||
            mem->mem.scale != 4 || mem->size != 32)
            return false;
        const ZydisRegister index = whole(mem->mem.index);
        const uint32_t table = static_cast<uint32_t>(mem->mem.disp.value);

        std::optional<uint32_t> count = bound(insn->address, index, BOUND_SEARCH_DEPTH, 0);
        if (!count) return false;
        for (uint32_t i = 0; i < *count; ++i) {
            std::optional<uint32_t> entry = code_.u32(table + 4 * i);
            if (!entry || !code_.in_code(*entry)) return false;
            targets.push_back(*entry);
        }
        return true;
    }

    CodeReader& code_;
    Discovery& out_;
    std::vector<uint32_t> work_;
    AddressMap<bool> explored_;
    std::set<uint32_t> computed_jumps_, unresolvable_;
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
            case Flow::next: case Flow::call: case Flow::call_computed: go(next, false); break;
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
    // far as the image holds bytes.
    const uint64_t held = uint64_t(image.base) + image.image.size();
    for (const ImageSection& s : image.sections) {
        if (!s.executable || s.start < image.base) continue;
        const uint64_t end = std::min<uint64_t>(s.end, held);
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

DiscoveryInput image_seeds(CodeReader& code) {
    DiscoveryInput input;
    const LoadedImage& image = code.image();
    input.seeds.emplace_back(image.entry, EntryOrigin::entry_point);
    for (const ImageExport& e : image.exports) input.seeds.emplace_back(e.address, EntryOrigin::export_);
    for (uint32_t site : image.relocations) {
        std::optional<uint32_t> target = code.u32(site);
        if (target && code.in_code(*target)) input.seeds.emplace_back(*target, EntryOrigin::relocation);
    }
    find_interrupt_tables(code, input);
    return input;
}

Discovery discover(CodeReader& code, const DiscoveryInput& input) {
    Discovery d;
    Explorer explorer(code, d);
    for (auto [address, origin] : input.seeds) explorer.add_entry(address, origin);
    explorer.explore();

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
