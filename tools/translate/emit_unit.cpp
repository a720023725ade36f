// The unit's shape: trace hook, label loop, one arm per block, default arm;
// and the flag analysis that decides which flag results are stored.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "emit.h"

namespace {

struct Switch {
    const char* name;
    bool EmitOptions::*field;
    // Off with "all": the optimisations are; a rule that finds code isn't,
    // since a program translated without it may stop where it runs code
    // nothing else found.
    bool in_all = true;
};
constexpr Switch SWITCHES[] = {
    {"flat-ds", &EmitOptions::flat_ds},
    {"flag-liveness", &EmitOptions::flag_liveness},
    {"register-locals", &EmitOptions::register_locals},
    {"direct-labels", &EmitOptions::direct_labels},
    {"inline-callees", &EmitOptions::inline_callees},
    {"memory-base", &EmitOptions::memory_base},
    {"memory-register", &EmitOptions::memory_register},
    {"pinned-registers", &EmitOptions::pinned_registers},
    {"x87-slots", &EmitOptions::x87_slots},
    {"x87-edge-loads", &EmitOptions::x87_edge_loads},
    {"x87-slot-flush", &EmitOptions::x87_slot_flush},
    {"x87-fused-compares", &EmitOptions::x87_fused_compares},
    {"x87-stretches", &EmitOptions::x87_stretches},
    {"inline-strings", &EmitOptions::inline_strings},
    {"copy-loops", &EmitOptions::copy_loops},
    {"stack-runs", &EmitOptions::stack_runs},
    {"return-flags", &EmitOptions::return_flags},
    {"call-registers", &EmitOptions::call_registers},
    {"return-registers", &EmitOptions::return_registers},
    {"live-loads", &EmitOptions::live_loads},
    {"computed-call-flags", &EmitOptions::computed_call_flags},
    {"fused-compares", &EmitOptions::fused_compares},
    {"live-flag-stores", &EmitOptions::live_flag_stores},
    {"df-local", &EmitOptions::df_local},
    {"poll-compare", &EmitOptions::poll_compare},
    {"segment-base-locals", &EmitOptions::segment_base_locals},
    {"wide-registers", &EmitOptions::wide_registers},
    {"indexed-dispatch", &EmitOptions::indexed_dispatch},
    {"narrow-part-entries", &EmitOptions::narrow_part_entries},
    {"immediate-entries", &EmitOptions::immediate_entries, false},
};

// The context fields that live in host locals while a routine runs (with
// register locals on): the registers, the flag bytes (DF among them, with
// df-local; the emitters spell it (c).df otherwise), the segment bases (with
// segment-base-locals) and the x87 stack.  Each item has its bit in a
// "dirty" set.
struct LocalItem {
    const char* field;
    const char* local;
    int bit;
};
constexpr int FPU_TOP = 13;
constexpr int FPU_STACK = 14;  // the bit of the eight x87 locals together
constexpr int DF_BIT = 23;     // past the x87 slots' bits
// The segment bases' bits, ES ... GS.  Their locals are only read: the
// context keeps them (load_segment writes it), and a segment load in the
// unit's text loads the local again from the context after it.  So they
// are loaded where the other locals are and never stored.
constexpr int SEGMENT_BIT = 24;
constexpr uint32_t SEGMENT_BITS = 0x3Fu << SEGMENT_BIT;
constexpr LocalItem ITEMS[] = {
    {"eax", "eax_", 0}, {"ecx", "ecx_", 1}, {"edx", "edx_", 2}, {"ebx", "ebx_", 3}, {"esp", "esp_", 4},
    {"ebp", "ebp_", 5}, {"esi", "esi_", 6}, {"edi", "edi_", 7}, {"cf", "cf_", 8}, {"zf", "zf_", 9},
    {"sf", "sf_", 10}, {"of", "of_", 11}, {"parity_byte", "parity_", 12}, {"df", "df_", DF_BIT},
    {"fpu_top", "top_", FPU_TOP},
    {"segment_base[SEG_ES]", "es_base_", SEGMENT_BIT}, {"segment_base[SEG_CS]", "cs_base_", SEGMENT_BIT + 1},
    {"segment_base[SEG_SS]", "ss_base_", SEGMENT_BIT + 2}, {"segment_base[SEG_DS]", "ds_base_", SEGMENT_BIT + 3},
    {"segment_base[SEG_FS]", "fs_base_", SEGMENT_BIT + 4}, {"segment_base[SEG_GS]", "gs_base_", SEGMENT_BIT + 5},
    {"fpu_x0", "x0_", FPU_STACK}, {"fpu_x1", "x1_", FPU_STACK}, {"fpu_x2", "x2_", FPU_STACK},
    {"fpu_x3", "x3_", FPU_STACK}, {"fpu_x4", "x4_", FPU_STACK}, {"fpu_x5", "x5_", FPU_STACK},
    {"fpu_x6", "x6_", FPU_STACK}, {"fpu_x7", "x7_", FPU_STACK},
};
constexpr int ITEM_COUNT = sizeof ITEMS / sizeof ITEMS[0];
constexpr int FIELD_ITEMS = 21;  // the items that are fields of the context of their own
// With x87 slots, the dirty bit of each physical register's local: bit
// FPU_SLOT + k for x<k>_, the register (top_ + k) & 7.
constexpr int FPU_SLOT = 15;
constexpr uint32_t FPU_SLOTS = 0xFFu << FPU_SLOT;
// Every bit of the x87 locals: the top, the rotated stack, the slots.
constexpr uint32_t X87_BITS = (1u << FPU_TOP) | (1u << FPU_STACK) | FPU_SLOTS;

// The slot bits of `dirty` as they stand after the slot locals are turned
// for top_ moved `by` registers up (turn_slots): x<k>_ then holds what
// x<k + by>_ held, so it is dirty if that one was.
uint32_t turned_slots(uint32_t dirty, unsigned by) {
    uint32_t out = 0;
    for (unsigned k = 0; k < 8; ++k)
        if (dirty & (1u << (FPU_SLOT + ((k + by) & 7u)))) out |= 1u << (FPU_SLOT + k);
    return out;
}

// How the text's names of the x87 stack are read: by stack position in
// rotated locals, or (slots) in the locals of the physical registers with
// the top `depth` registers past top_.
struct X87View {
    bool slots = false;
    unsigned depth = 0;
};

bool identifier_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Text that names the x87 locals or moves the stack.
bool names_x87(const std::string& text) {
    return text.find("c.fpu_x") != std::string::npos || text.find("c.fpu_top") != std::string::npos ||
           text.find("/*FP") != std::string::npos;
}

// Functions an instruction's text may call and still keep to the local
// fields and guest memory: casts, guest memory accessors, the x87 helpers
// that take their operand as a value, segment loads and the host's math.
bool keeps_to_locals(const std::string& name) {
    static const char* const ALLOWED[] = {
        "uint8_t", "uint16_t", "uint32_t", "uint64_t", "int8_t", "int16_t", "int32_t", "int64_t", "double",
        "float", "if", "sizeof", "wide", "static_cast", "load_u8", "load_u16", "load_u32", "load_u64", "load_f32",
        "load_f64", "store_u8", "store_u16", "store_u32", "store_u64", "store_f32", "store_f64", "load_f80",
        "store_f80", "fist16", "fist32", "fist64", "fpu_rndint", "load_segment", "std::fabs", "std::sqrt",
        "std::expm1", "std::log2", "std::log1p", "std::atan2", "std::cos", "std::sin", "std::tan", "std::isinf",
        "std::memset", "quiet_NaN", "move_elements"};
    if (name.starts_with("__builtin_")) return true;
    for (const char* a : ALLOWED)
        if (name == a) return true;
    return false;
}

}  // namespace

bool text_keeps_to_locals(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {  // a comment, to its line's end
            i = text.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (!identifier_char(text[i]) || (i > 0 && (identifier_char(text[i - 1]) || text[i - 1] == ':'))) continue;
        std::size_t j = i;
        while (j < text.size() && (identifier_char(text[j]) || text[j] == ':')) ++j;
        const std::string word = text.substr(i, j - i);
        if (word == "return" || word == "continue" || word == "goto" || word == "label") return false;
        std::size_t k = j;
        while (k < text.size() && text[k] == ' ') ++k;
        if (k < text.size() && text[k] == '(' && !keeps_to_locals(word)) return false;
        i = j - 1;
    }
    return true;
}

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string trimmed(const std::string& line) {
    const std::size_t a = line.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : line.substr(a);
}

// The end of the expression that begins at `from`: the first ';' or ','
// outside brackets, or the bracket that closes around it.
std::size_t expression_end(const std::string& text, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '(' || ch == '[' || ch == '{') ++depth;
        else if (ch == ')' || ch == ']' || ch == '}') {
            if (depth == 0) return i;
            --depth;
        } else if ((ch == ';' || ch == ',') && depth == 0)
            return i;
    }
    return text.size();
}

// One line with c.<field> read as its local; `dirty` gains the fields it
// assigns (with rotated x87 locals any use of them counts), `named` every
// one it names.  `wide` names the general registers whose locals are held
// 64 bits wide (uint64_t, the 32-bit value zero-extended): a read of one is
// its 32-bit value, except as the operand of `wide`, which takes it as it
// is held, and every assignment to one is cut to 32 bits.
std::string rename_line(const std::string& text, uint32_t& dirty, uint32_t& named, X87View x87 = {},
                        uint8_t wide = 0) {
    std::string out;
    out.reserve(text.size());
    // A push or pop (FSTP ST(0) names no register) moves the stack.
    if (text.find("/*FPUSH*/") != std::string::npos || text.find("/*FPOP ") != std::string::npos)
        named |= 1u << FPU_STACK;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // Tested a character at a time: this runs over every line of the
        // unit several times, and most characters begin no field.
        if (text[i] == 'c' && i + 2 < text.size() && text[i + 1] == '.' && (i == 0 || !identifier_char(text[i - 1]))) {
            for (int r = 0; r < ITEM_COUNT; ++r) {
                if (text[i + 2] != ITEMS[r].field[0]) continue;
                const std::size_t n = std::strlen(ITEMS[r].field);
                const std::size_t end = i + 2 + n;
                if (text.compare(i + 2, n, ITEMS[r].field) != 0 || (end < text.size() && identifier_char(text[end])))
                    continue;
                std::size_t k = end;
                while (k < text.size() && text[k] == ' ') ++k;
                const bool assigned = k < text.size() &&
                                      ((text[k] == '=' && (k + 1 >= text.size() || text[k + 1] != '=')) ||
                                       (k + 1 < text.size() && text[k + 1] == '=' && std::strchr("+-^|&", text[k])));
                named |= 1u << ITEMS[r].bit;
                i = end;
                replaced = true;
                if (x87.slots && ITEMS[r].bit == FPU_STACK) {
                    const unsigned slot = (x87.depth + unsigned(ITEMS[r].field[5] - '0')) & 7u;
                    if (assigned) dirty |= 1u << (FPU_SLOT + slot);
                    out += fmt::format("x{}_", slot);
                    break;
                }
                if (x87.slots && ITEMS[r].bit == FPU_TOP) {
                    // Only read: pushes and pops are markers.
                    if (assigned) throw std::runtime_error("the x87 top assigned in text: " + text);
                    out += fmt::format("((top_ + {}u) & 7u)", x87.depth);
                    break;
                }
                if (assigned || ITEMS[r].bit == FPU_STACK) dirty |= 1u << ITEMS[r].bit;
                if (ITEMS[r].bit < 8 && (wide & (1u << ITEMS[r].bit))) {
                    const std::string local = ITEMS[r].local;
                    if (assigned) {
                        const bool compound = text[k] != '=';
                        const std::size_t from = k + (compound ? 2 : 1);
                        const std::size_t end = expression_end(text, from);
                        const std::string value =
                            trimmed(rename_line(text.substr(from, end - from), dirty, named, x87, wide));
                        out += compound ? fmt::format("{0} = uint32_t(uint32_t({0}) {1} ({2}))", local, text[k], value)
                                        : fmt::format("{} = uint32_t({})", local, value);
                        i = end;
                    } else {
                        out += out.ends_with("wide(") ? local : fmt::format("uint32_t({})", local);
                    }
                    break;
                }
                out += ITEMS[r].local;
                break;
            }
        }
        if (!replaced) {
            // On to the next 'c', where a field may begin.
            std::size_t next = text.find('c', i + 1);
            if (next == std::string::npos) next = text.size();
            out.append(text, i, next - i);
            i = next;
        }
    }
    return out;
}

// An x87 stack marker at the start of `at`: a push ("/*FPUSH*/") or a pop of
// n registers ("/*FPOP n*/").
struct StackMarker {
    bool push = false;
    unsigned pops = 0;
    // How many registers the top moves up.
    unsigned move() const { return push ? 7u : pops & 7u; }
};

std::optional<StackMarker> stack_marker(const char* at) {
    if (std::strncmp(at, "/*FP", 4) != 0) return std::nullopt;
    if (std::strncmp(at, "/*FPUSH*/", 9) == 0) return StackMarker{true, 0};
    unsigned pops = 0;
    if (std::sscanf(at, "/*FPOP %u*/", &pops) == 1) return StackMarker{false, pops};
    return std::nullopt;
}

// The bits of the flag locals whose flags aren't in `observed`: their
// stores may be left out (whatever the context holds for them is never read).
uint32_t unobserved_flags(uint8_t observed) {
    uint32_t out = 0;
    const std::pair<uint8_t, int> FLAG_ITEMS[] = {{FLAG_CF, 8}, {FLAG_ZF, 9}, {FLAG_SF, 10}, {FLAG_OF, 11}, {FLAG_PF, 12}};
    for (auto [flag, bit] : FLAG_ITEMS)
        if (!(observed & flag)) out |= 1u << bit;
    return out;
}

// The same for the flags and the registers (whose locals' bits are their
// RegisterBits).
uint32_t unobserved(uint8_t flags, uint8_t registers) {
    return unobserved_flags(flags) | uint8_t(~registers);
}

// The locals of the registers and flags that aren't in `registers` and
// `flags`; every other local (DF, the segment bases, the x87 stack) stays.
uint32_t unread_locals(uint8_t flags, uint8_t registers) { return unobserved(flags, registers); }

// The store of x<k>_ into its register, and its load from there.
std::string slot_store(const std::string& indent, int k) {
    return fmt::format("{}c.fpu_st[(top_ + {}u) & 7u] = x{}_;\n", indent, k, k);
}
std::string slot_load(int k) { return fmt::format("x{}_ = c.fpu_st[(top_ + {}u) & 7u]; ", k, k); }

std::string flush_text(uint32_t dirty, const std::string& indent, X87View x87 = {}) {
    std::string out;
    dirty &= ~SEGMENT_BITS;
    for (int r = 0; r < FIELD_ITEMS; ++r) {
        if (!(dirty & (1u << ITEMS[r].bit))) continue;
        if (x87.slots && ITEMS[r].bit == FPU_TOP)
            out += fmt::format("{}c.fpu_top = (top_ + {}u) & 7u;\n", indent, x87.depth);
        else
            out += fmt::format("{}c.{} = {};\n", indent, ITEMS[r].field, ITEMS[r].local);
    }
    if (dirty & (1u << FPU_STACK))
        for (int i = 0; i < 8; ++i) out += slot_store(indent, i);
    for (int k = 0; k < 8; ++k)
        if (dirty & (1u << (FPU_SLOT + k)))
            out += slot_store(indent, k);
    return out;
}

// The loads of the locals in `used`: a local the unit never names would
// only be a dead load for the compiler to remove.
// With x87 slots top_ is loaded as the register `depth` below the top, so
// that the names go on meaning what they meant.
std::string reload_text(uint32_t used, const std::string& indent, X87View x87 = {}) {
    std::string out;
    for (int r = 0; r < FIELD_ITEMS; ++r) {
        if (!(used & (1u << ITEMS[r].bit))) continue;
        if (x87.slots && ITEMS[r].bit == FPU_TOP && x87.depth != 0)
            out += fmt::format("top_ = (c.fpu_top + {}u) & 7u; ", 8 - x87.depth);
        else
            out += fmt::format("{} = c.{}; ", ITEMS[r].local, ITEMS[r].field);
    }
    if (used & (1u << FPU_STACK))
        for (int i = 0; i < 8; ++i) out += slot_load(i);
    if (out.empty()) return out;
    out.pop_back();
    return indent + out + "\n";
}

// What a part's text does with each general register: how often it serves
// as a lone address base (the operand of `wide`) and how many lines write
// it.  The registers better held 64 bits wide are those that serve as a
// base at least as often as they are written: a wide local saves the
// widening of each address formed from it, but the compiler often spends a
// copy on a write to it, so a register that is mostly computed with stays
// 32 bits wide.
struct RegisterUses {
    unsigned bases[8] = {}, writes[8] = {};

    // One line of text, with the fields `rename_line` found it assigns.
    void add(const std::string& line, uint32_t assigned) {
        static const std::vector<std::string> BASES = [] {
            std::vector<std::string> out;
            for (int r = 0; r < 8; ++r) out.push_back(fmt::format("wide(c.{})", ITEMS[r].field));
            return out;
        }();
        for (int r = 0; r < 8; ++r) {
            const std::string& base = BASES[r];
            for (std::size_t at = line.find(base); at != std::string::npos; at = line.find(base, at + 1)) ++bases[r];
            if (assigned & (1u << r)) ++writes[r];
        }
    }
    uint8_t wide() const {
        uint8_t out = 0;
        for (int r = 0; r < 8; ++r)
            if (bases[r] > 0 && bases[r] >= writes[r]) out |= uint8_t(1u << r);
        return out;
    }
};

// The declarations of the locals in `used`, the general registers in `wide`
// 64 bits wide.
std::string locals_declaration(uint32_t used, uint8_t wide) {
    enum class Registers { all, wide, narrow };  // of the general registers in the group
    struct Group {
        const char* type;
        int first, last;  // ITEMS
        Registers registers = Registers::all;
    };
    static constexpr Group GROUPS[] = {{"uint64_t", 0, 7, Registers::wide}, {"uint32_t", 0, 7, Registers::narrow},
                                       {"uint8_t", 8, 13},   {"uint64_t", 14, 14},
                                       {"uint32_t", 15, 20}, {"double", 21, ITEM_COUNT - 1}};
    std::string out;
    for (const Group& g : GROUPS) {
        const uint32_t items = g.registers == Registers::wide     ? wide
                               : g.registers == Registers::narrow ? uint8_t(~wide)
                                                                  : ~0u;
        std::string names;
        for (int r = g.first; r <= g.last; ++r)
            if (used & items & (1u << ITEMS[r].bit))
                names += fmt::format("{}{}", names.empty() ? "" : ", ", ITEMS[r].local);
        if (!names.empty()) out += fmt::format("{}{} {};", out.empty() ? "" : " ", g.type, names);
    }
    return out;
}

// Text of several lines (without indent) as one, to go in front of a jump.
std::string one_line(std::string text) {
    for (char& ch : text)
        if (ch == '\n') ch = ' ';
    return text;
}

}  // namespace

bool turn_off(EmitOptions& options, const std::string& name) {
    if (name == "all") {
        for (const Switch& s : SWITCHES)
            if (s.in_all) options.*s.field = false;
        return true;
    }
    for (const Switch& s : SWITCHES)
        if (name == s.name) {
            options.*s.field = false;
            return true;
        }
    return false;
}

std::string optimisation_names() {
    std::string out;
    for (const Switch& s : SWITCHES) out += (out.empty() ? "" : " ") + std::string(s.name);
    return out;
}

std::string routine_name(uint32_t entry) { return fmt::format("r_{:08x}", entry); }
std::string body_name(uint32_t first_entry) { return fmt::format("b_{:08x}", first_entry); }
std::string held_name(const std::string& routine) { return "held_" + routine; }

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

Emitter::Emitter(CodeReader& code, const Discovery& discovery, std::size_t unit, const std::vector<bool>& any_ds,
                 const EmitOptions& options, const CalleeFlagsMap* callees, const CalleeRegistersMap* registers)
    : code_(code), d_(discovery), unit_index_(unit), unit_(discovery.units[unit]), any_ds_(any_ds),
      options_(options), callees_(callees), registers_(registers) {}

bool Emitter::internal(uint32_t target) const { return unit_.has_label(target); }

uint32_t Emitter::loads_at(uint32_t label) const {
    if (!options_.live_loads) return ~0u;
    const uint8_t flags = options_.flag_liveness ? blocks_.at(label).live_in : uint8_t{FLAGS_ALL};
    return ~unread_locals(flags, registers_in_.at(label) | REGISTER_ESP);
}

// With x87 stretches an entry's loads take the x87 stack only where its
// block begins with it, at the block's depth.
std::string Emitter::entry_loads(uint32_t label) const {
    if (!narrow_entries_) return "";
    // A routine's own entry takes ESP from its argument.
    const bool esp_in = esp_argument_ && label == unit_.id();
    const uint32_t taken = esp_in ? uint32_t{REGISTER_ESP} : 0u;
    std::string loads = esp_in ? "esp_ = esp_in; " : "";
    loads += reload_text(used_ & loads_at(label) & (x87_stretches() ? ~X87_BITS : ~0u) & ~taken & ~pinned_, "");
    if (x87_stretches() && x87_in_.at(label))
        loads += reload_text(used_ & X87_BITS, "", X87View{slots_, depth_in_.at(label)});
    return one_line(loads);
}

std::string Emitter::all_loads() const {
    if (!narrow_entries_) return "";
    return one_line(reload_text(used_ & (x87_stretches() ? ~X87_BITS : ~0u) & ~pinned_, ""));
}

uint32_t Emitter::loads_after(const Insn& insn) const {
    if (!options_.live_loads || !is_rendered(insn)) return ~0u;
    return ~unread_locals(live_after_.at(insn.address), registers_after_.at(insn.address) | REGISTER_ESP);
}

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
            // After a call that can't return the bytes are another
            // routine's, or none: should the call return after all, the
            // routine map decides where it goes.
            if (!code_.in_code(n) || (flow == Flow::call && !d_.call_returns(insn_traits(insn).target))) {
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
    } else if (t.flow == Flow::jump_computed) {
        // A computed jump goes straight to the labels of its table.
        if (auto table = d_.jump_tables.find(last.address); table != d_.jump_tables.end())
            for (uint32_t target : table->second)
                if (internal(target)) out.push_back(target);
    }
    return out;
}

// What a call of, or a jump to, another routine does to the flags: a
// routine of the module is known; of anything else, that it may read every
// flag and write none.
CalleeFlags Emitter::callee_flags(uint32_t target) const {
    return callees_ ? callees_->of_call(d_, target) : CalleeFlags{};
}

// What a computed call does to the flags: with the module's summaries,
// what any routine it may reach may read; else every flag read.
CalleeFlags Emitter::computed_call_flags() const { return callees_ ? callees_->computed_call : CalleeFlags{}; }

// The flags the unit's callers may read after it returns: with the
// module's summaries, what the code after its calls reads (every flag for
// a routine that may be entered other than by a direct call).
uint8_t Emitter::returned_flags() const {
    uint8_t out = 0;
    for (uint32_t e : unit_.entries) out |= callee_flags(e).returns;
    return out;
}

// What is read where control leaves the unit at a block's end, of the
// flags or the registers (`all` of them): a return's callers' `returned`;
// for a jump to another routine, what `leaving` says it reads (and what it
// may leave unwritten for the unit's callers); for a computed jump whose
// targets `table` bounds, what those outside the unit read; else all.
uint8_t Emitter::exit_reads(const Block& b, uint8_t all, uint8_t returned, const std::vector<uint32_t>* table,
                            const std::function<uint8_t(uint32_t)>& leaving) const {
    const Insn& last = *b.insns.back();
    const InsnTraits t = insn_traits(last);
    switch (t.flow) {
        case Flow::stop: return 0;
        case Flow::ret: return returned;
        case Flow::jump_computed: {
            if (!table) return all;
            uint8_t out = 0;
            for (uint32_t target : *table)
                if (!internal(target)) out |= leaving(target);
            return out;
        }
        case Flow::jump: return internal(t.target) ? 0 : leaving(t.target);
        case Flow::branch:
            return static_cast<uint8_t>((internal(t.target) ? 0 : leaving(t.target)) |
                                        (internal(last.next()) ? 0 : leaving(last.next())));
        default: return b.end == Block::End::label ? 0 : leaving(b.next);
    }
}

// Flags observed where control may leave the unit: a routine leaves for
// its caller the flags the caller may read; a jump to another routine of
// the module leaves the flags that one reads, and those it may leave
// unwritten for the caller; a computed jump only through a proven table
// is known.
uint8_t Emitter::exit_reads(const Block& b) const {
    const uint8_t returned = returned_flags();
    auto table = d_.jump_tables.find(b.insns.back()->address);
    if (callees_ && table == d_.jump_tables.end() && insn_traits(*b.insns.back()).flow == Flow::jump_computed) {
        // A computed jump with no table goes on at any label of the unit
        // (through the label switch), or as a tail call to an entry that a
        // computed call may reach, which leaves the flags it doesn't write
        // for the unit's callers: what those read, as the module's
        // summaries take it.
        uint8_t labels = 0;
        for (const auto& [label, block] : blocks_) labels |= block.live_in;
        return static_cast<uint8_t>(computed_call_flags().reads | returned | labels);
    }
    return exit_reads(b, FLAGS_ALL, returned, callees_ && table != d_.jump_tables.end() ? &table->second : nullptr,
                      [&](uint32_t target) {
                          const CalleeFlags c = callee_flags(target);
                          return static_cast<uint8_t>(c.reads | (returned & ~c.kills));
                      });
}

void Emitter::analyse_flags() {
    auto live_in_of = [&](const Block& b, uint8_t live, bool record) {
        for (auto it = b.insns.rbegin(); it != b.insns.rend(); ++it) {
            const Insn& insn = **it;
            if (record) live_after_[insn.address] = live;
            const InsnTraits t = insn_traits(insn);
            // Before a call: what the callee reads, and what it may leave
            // unwritten for the code after the call.
            if (t.flow == Flow::call || t.flow == Flow::call_computed) {
                const CalleeFlags c = t.flow == Flow::call ? callee_flags(t.target) : computed_call_flags();
                live = static_cast<uint8_t>(c.reads | (live & ~c.kills));
            } else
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
    if (!options_.flag_liveness)
        for (auto& [address, live] : live_after_) live = FLAGS_ALL;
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
    std::string out;
    for (const std::string& text : emit_parts()) out += text;
    return out;
}

std::size_t Emitter::part_of(uint32_t address) const {
    if (parts_ <= 1) return 0;
    auto it = label_part_.upper_bound(address);
    if (it != label_part_.begin()) --it;
    return it->second;
}

std::string Emitter::part_name(std::size_t part) const {
    const uint32_t id = unit_.id();
    return fmt::format("{}_p{}", unit_.is_body() ? body_name(id) : routine_name(id), part);
}

// Cuts a unit whose text exceeds the part size into parts of about equal
// size, each a run of labels in address order.  Each part ends between
// three quarters of its share and one and a half shares, at the label where
// the fewest jumps cross from the part to the code after it (or back): a
// jump from a table to one of its targets, a loop's jump back and a jump
// inside a loop count four times, a block running into the next as often
// as any other jump; an entry of a body costs nothing there (few transfers
// cross from one routine to the next).  Of equal ones, the label nearest
// the part's share.  So the targets of one table and the blocks of one loop
// stay in one part where its size allows.
void Emitter::cut_parts() {
    label_part_.clear();
    parts_ = 1;
    if (options_.part_size == 0) return;
    // Each block's text as the unit written whole would hold it, with the
    // stores and loads of the locals around what reaches the context.
    std::map<uint32_t, std::size_t> sizes;
    std::size_t total = 0;
    part_ = 0;
    used_ = 0;
    for (auto& [label, pieces] : pieces_)
        for (const Piece& p : pieces) {
            uint32_t dirty = 0;
            if (p.kind != Piece::Kind::context) rename_line(p.text, dirty, used_);
        }
    if (used_ & (1u << FPU_STACK)) used_ |= 1u << FPU_TOP;
    analyse_dirty(0);
    for (auto& [label, d_in] : dirty_in_) {
        const std::size_t mark = out_.size();
        uint32_t d = d_in;
        depth_ = depth_in_.at(label);
        x87_live_ = x87_in_.at(label);
        for (const Piece& p : pieces_[label]) d = write_piece(p, d, true);
        sizes[label] = out_.size() - mark;
        total += sizes[label];
        out_.resize(mark);
    }
    if (total <= options_.part_size) return;
    const std::size_t parts = (total + options_.part_size - 1) / options_.part_size;
    const std::size_t share = total / parts;

    // The jumps between blocks, weighted, and the labels in order.
    std::vector<uint32_t> labels;
    for (auto& [label, b] : blocks_) labels.push_back(label);
    auto index_of = [&](uint32_t label) {
        return std::size_t(std::lower_bound(labels.begin(), labels.end(), label) - labels.begin());
    };
    struct Edge {
        std::size_t from, to;
        unsigned weight;
    };
    std::vector<Edge> edges;
    // Blocks inside a loop: from a jump back to its target, every label
    // between (a loop's blocks, in compiled code, mostly lie there).
    std::vector<unsigned> in_loop(labels.size() + 1, 0);
    for (auto& [label, b] : blocks_) {
        const uint32_t at = b.insns.back()->address;
        for (uint32_t s : direct_successors(b))
            if (s <= at) {
                ++in_loop[index_of(s)];
                --in_loop[index_of(label) + 1];
            }
    }
    for (std::size_t i = 1; i < in_loop.size(); ++i) in_loop[i] += in_loop[i - 1];
    for (auto& [label, b] : blocks_) {
        const std::size_t from = index_of(label);
        const bool table = dispatches(b);
        for (uint32_t s : successors(b)) {
            const std::size_t to = index_of(s);
            const bool loop = s <= b.insns.back()->address || (in_loop[from] && in_loop[to]);
            edges.push_back({from, to, table || loop ? 4u : 1u});
        }
    }
    std::size_t start = 0;  // the first label of the part being cut
    while (start < labels.size()) {
        // The sizes from `start`: the candidates are the labels the part may
        // end before.
        std::size_t size = 0, best = labels.size();
        uint64_t best_cost = UINT64_MAX;
        std::size_t best_distance = SIZE_MAX;
        for (std::size_t i = start; i < labels.size(); ++i) {
            if (i > start && size >= share - share / 4) {
                uint64_t cost = 0;
                const bool entry = std::binary_search(unit_.entries.begin(), unit_.entries.end(), labels[i]);
                if (!entry)
                    for (const Edge& e : edges)
                        if (std::min(e.from, e.to) >= start && ((e.from < i) != (e.to < i))) cost += e.weight;
                const std::size_t distance = size > share ? size - share : share - size;
                if (cost < best_cost || (cost == best_cost && distance < best_distance)) {
                    best = i;
                    best_cost = cost;
                    best_distance = distance;
                }
            }
            size += sizes[labels[i]];
            if (size > share + share / 2) break;
        }
        // What is left fits in one part, or no label could end this one.
        std::size_t rest = 0;
        for (std::size_t i = start; i < labels.size(); ++i) rest += sizes[labels[i]];
        if (rest <= share + share / 2 || best == labels.size()) best = labels.size();
        for (std::size_t i = start; i < best; ++i) label_part_[labels[i]] = parts_ - 1;
        start = best;
        if (start < labels.size()) ++parts_;
    }
}

// Parts are never placed inside one another: that would make one function
// of them again.
std::string Emitter::part_declarations() const {
    std::string out;
    if (!split()) return out;
    for (std::size_t k = 0; k < parts_; ++k)
        out += fmt::format("[[gnu::noinline]] uint64_t {}(GuestContext& c, uint64_t state);\n", part_name(k));
    return out;
}

std::vector<std::string> Emitter::emit_parts() {
    pinned_ = options_.register_locals && options_.pinned_registers ? PINNED_REGISTERS : 0;
    build_blocks();
    analyse_flags();
    find_continuations();
    analyse_registers();
    const uint32_t id = unit_.id();
    label_part_.clear();
    parts_ = 1;
    for (auto& [label, b] : blocks_) collect_block(b);
    cut_parts();
    if (split()) {
        // Again, now that transfers between parts are known.
        number_part_entries();
        pieces_.clear();
        tail_targets_.clear();
        for (auto& [label, b] : blocks_) collect_block(b);
    }
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < parts_; ++k) {
        part_ = k;
        out_.clear();
        // The locals the part's text names; the x87 locals stand with the
        // top that rotates them.
        used_ = 0;
        RegisterUses uses;
        for (auto& [label, pieces] : pieces_) {
            if (part_of(label) != k) continue;
            for (const Piece& p : pieces) {
                if (p.kind == Piece::Kind::context) continue;
                for (std::size_t start = 0; start < p.text.size();) {
                    const std::size_t end = std::min(p.text.find('\n', start), p.text.size());
                    const std::string line = p.text.substr(start, end - start);
                    uint32_t dirty = 0;
                    rename_line(line, dirty, used_);
                    uses.add(line, dirty);
                    start = end + 1;
                }
            }
        }
        // The pinned registers are held wide, as their host registers are.
        wide_ = uint8_t((options_.wide_registers ? uses.wide() : 0) | pinned_);
        if (used_ & (1u << FPU_STACK)) used_ |= 1u << FPU_TOP;
        const bool direct = options_.direct_labels && options_.indexed_dispatch;
        // A part loads the locals in each of its ways in (those its label
        // goes on with; the compiler drops the others), and so does any
        // unit whose loads follow what its labels read.
        narrow_entries_ = options_.register_locals && direct &&
                          ((split() && options_.narrow_part_entries) || options_.live_loads);
        esp_argument_ = !split() && !unit_.is_body() && narrow_entries_ && (used_ & REGISTER_ESP);
        if (split()) {
            open(fmt::format("[[gnu::noinline]] uint64_t {}(GuestContext& c, uint64_t state) {{", part_name(k)));
            line("uint32_t label = state_address(state);");
        } else if (unit_.is_body()) {
            open(fmt::format("GuestReturn {}(GuestContext& c, uint32_t entry) {{", body_name(id)));
            line("uint32_t label = 0;");
        } else {
            open(fmt::format("GuestReturn {}(GuestContext& c, uint64_t esp_in) {{", routine_name(id)));
            // The trace reads the stack at the context's ESP; the argument
            // is read back after it, so that nothing holds it across the
            // call (which would cost a saved register on every entry).
            if (!esp_argument_) line("c.esp = uint32_t(esp_in);");
            if (!resumable())
                line("if (c.trace_routines) [[unlikely]] {{ {}count_and_trace(c, {});{} }}",
                     esp_argument_ ? "c.esp = uint32_t(esp_in); " : "", hex(id), esp_argument_ ? " esp_in = c.esp;" : "");
            line("uint32_t label = {};", hex(id));
        }
        // Loaded again after host calls (reload_mem), unless it is the
        // register that generated code keeps it in.
        if (options_.memory_base && !options_.memory_in_register()) line("uint8_t* mem = c.mem;");
        if (options_.register_locals && (used_ & ~pinned_) != 0)
            line("{}", locals_declaration(used_ & ~pinned_, wide_));
        const bool routine_hook = !split() && !unit_.is_body() && resumable();
        if (routine_hook) resume_hook("resume");
        if (!direct) entry_dispatch();
        analyse_dirty(k);
        resumes_.clear();
        open("for (;;) {");
        // The pinned registers come in their host registers, at an entry
        // as at a resume (which a frame takes after the call that unwound
        // returned, or which the table's function enters, having loaded
        // them).
        const std::string reload =
            options_.register_locals ? reload_text(used_ & ~pinned_, indent_) : std::string();
        if (!narrow_entries_) out_ += reload;
        if (direct) entry_dispatch();
        if (dispatch_ || (split() && direct)) line("dispatch:");
        open("switch (label) {");
        write_blocks();
        line("default:");
        if (options_.register_locals) out_ += flush_text(default_dirty_ & ~pinned_, indent_ + "    ");
        // An address of another part's span, reached through the label
        // loop: the part that holds it (an address that is no label of
        // that part ends there, not in a round between the parts).
        if (split()) {
            // The runs of labels of one part, in address order.
            std::string starts, holders;
            std::size_t runs = 0, previous = parts_;
            for (auto& [label, part] : label_part_) {
                if (part == previous) continue;
                starts += fmt::format("{}{}", runs ? ", " : "", hex(label));
                holders += fmt::format("{}{}", runs ? ", " : "", part);
                previous = part;
                ++runs;
            }
            const uint32_t first = blocks_.begin()->first, last = blocks_.rbegin()->first;
            open(fmt::format("    if (label - {} <= {}u) {{", hex(first), last - first));
            line("static const uint32_t starts[{}] = {{{}}};", runs, starts);
            line("static const uint8_t holders[{}] = {{{}}};", runs, holders);
            line("const uint32_t holder = part_holding(label, starts, holders, {}u);", runs);
            line("if (holder != {}u) return part_state(holder, PART_BY_ADDRESS, label);", k);
            close();
        }
        if (any_ds()) line("    check_flat_ds(c, label);");
        if (split()) line("    return part_state(PARTS_OUT, PARTS_DISPATCH, label);");
        else line("    {}", computed_tail("label"));
        close();
        close();
        resume_block(reload);
        close();
        texts.push_back(std::move(out_));
    }
    out_.clear();
    // The unit's own functions: the routine or body that runs the parts, a
    // body's stubs and its resume routine.
    if (split()) out_ += parts_runner();
    if (unit_.is_body()) {
        for (std::size_t i = 0; i < unit_.entries.size(); ++i) {
            const uint32_t e = unit_.entries[i];
            open(fmt::format("GuestReturn {}(GuestContext& c, uint64_t esp_in) {{", routine_name(e)));
            line("c.esp = uint32_t(esp_in);");
            line("if (c.trace_routines) [[unlikely]] count_and_trace(c, {});", hex(e));
            line("return {}(c, {}u);", body_name(id), i);
            close();
        }
        if (resumable()) {
            open(fmt::format("GuestReturn {}(GuestContext& c, uint64_t esp_in) {{", continuation_routine()));
            line("c.esp = uint32_t(esp_in);");
            line("return {}(c, {}u);", body_name(id), unit_.entries.size());
            close();
        }
    }
    texts.front() += out_;
    out_.clear();
    return texts;
}

// A block's instructions as pieces of text: control pieces (jumps, branches,
// returns and the way out at the block's end) are written for the locals
// and carry the markers where the locals are stored or loaded; the others
// either keep to the locals or reach the context and so are framed by a
// store before and a load after.
void Emitter::collect_block(const Block& b) {
    part_ = part_of(b.label);
    // A run's pushes and pops, and the steps of ESP between them.
    const auto in_stack_run = [&](const Insn& x) {
        return stack_run_member(x) || stack_step(x, live_after_.at(x.address)).has_value();
    };
    std::vector<Piece>& pieces = pieces_[b.label];
    const Insn* compare = nullptr;
    std::size_t reader = 0;
    for (std::size_t i = 0; i < b.insns.size(); ++i) {
        const Insn* insn = b.insns[i];
        // A compare whose condition a later instruction tests on its
        // operands stores only the flags that are read after that one.
        fused_ = compare && i == reader ? compare : nullptr;
        if (fused_) compare = nullptr;
        uint8_t live = live_after_.at(insn->address);
        if (const std::size_t r = fused_reader(b, i)) {
            compare = insn;
            reader = r;
            live = live_after_.at(b.insns[r]->address);
        }
        const std::size_t mark = out_.size();
        line("// {:08x} {}", insn->address, disassembly(*insn));
        if (i == 0) emit_copy_loop(b);
        // A stack run's instructions but its last leave ESP to the next;
        // a RET or CALL after it ends it.
        const bool defer = options_.stack_runs && in_stack_run(*insn) && i + 1 < b.insns.size() &&
                           (in_stack_run(*b.insns[i + 1]) || (!any_ds() && stack_run_end(*b.insns[i + 1])));
        defer_stack_ = defer;
        emit_insn(*insn, live);
        const bool inlined_call = std::exchange(inlined_call_, false);
        defer_stack_ = false;
        if (!defer && stack_offset_ != 0) throw std::logic_error("a stack run ended without stepping ESP");
        fused_ = nullptr;
        std::string text = out_.substr(mark);
        out_.resize(mark);
        const InsnTraits traits = insn_traits(*insn);
        const Flow flow = traits.flow;
        const bool control = is_rendered(*insn) && (flow == Flow::jump || flow == Flow::jump_computed ||
                                                    flow == Flow::branch || flow == Flow::ret);
        // What may see the flags at the instruction's stores: before an
        // instruction that reaches the context, what is live before it
        // (what it reads, and what is live after it that it may leave
        // unwritten); at a transfer, what is live after it.  A call's
        // inline forms keep every flag.
        const uint8_t after = live_after_.at(insn->address);
        uint8_t observed = FLAGS_ALL;
        if (options_.live_flag_stores && options_.flag_liveness && is_rendered(*insn)) {
            if (control) {
                observed = after;
            } else if (flow == Flow::call || flow == Flow::call_computed) {
                const CalleeFlags c = flow == Flow::call ? callee_flags(traits.target) : computed_call_flags();
                observed = static_cast<uint8_t>(c.reads | (after & ~c.kills));
            } else if (flow == Flow::next) {
                observed = static_cast<uint8_t>(traits.reads | (after & ~traits.writes));
            }
        }
        uint8_t observed_regs = observed_registers(*insn, control);
        if (inlined_tail_) {
            // A jump whose target runs here and returns: besides what the
            // jump's way out reads (which its count stores see), what the
            // unit's callers may read after the target's RET.
            inlined_tail_ = false;
            observed |= returned_flags();
            observed_regs |= returned_registers();
        }
        // An instruction's text may come in several pieces, each line
        // "/*PIECE*/" beginning the next.
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t marker = text.find("/*PIECE*/", start);
            std::size_t end = marker == std::string::npos ? text.size() : text.rfind('\n', marker) + 1;
            Piece p;
            p.text = text.substr(start, end - start);
            if (control || p.text.find("/*FLUSH*/") != std::string::npos) {
                p.kind = Piece::Kind::control;
                if (!control) {  // an inlined call's, or a stop's
                    observed = FLAGS_ALL;
                    observed_regs = REGISTERS_ALL;
                    // Where a callee placed here doesn't come back to the
                    // call's next instruction: not the flags it overwrites
                    // that nothing after the call reads, which its text
                    // doesn't compute (the locals still hold what came
                    // before it); its own routine's return leaves them out
                    // too.
                    if (inlined_call && options_.live_flag_stores && options_.flag_liveness && callees_)
                        observed &= static_cast<uint8_t>(~(callee_flags(traits.target).kills & ~after));
                }
            } else {
                p.kind = text_keeps_to_locals(p.text) ? Piece::Kind::local : Piece::Kind::context;
            }
            p.observed = observed;
            p.observed_registers = observed_regs;
            if (options_.live_flag_stores && options_.flag_liveness && is_rendered(*insn) && flow == Flow::next &&
                start == 0 && marker == std::string::npos)
                p.overwritten = static_cast<uint8_t>(traits.writes & ~live);
            if (p.kind == Piece::Kind::context) p.reload = loads_after(*insn);
            else p.x87 = names_x87(p.text);
            pieces.push_back(std::move(p));
            if (marker == std::string::npos) break;
            start = text.find('\n', marker) + 1;
        }
    }
    const std::size_t mark = out_.size();
    emit_fallthrough(b);
    const uint8_t leaving = options_.live_flag_stores && options_.flag_liveness ? b.live_out : uint8_t{FLAGS_ALL};
    pieces.push_back({out_.substr(mark), Piece::Kind::control, leaving, observed_registers_leaving(b)});
    out_.resize(mark);
}

// After a host call with the context (a guest call, a helper, a service):
// the guest memory's base loaded again, which is cheaper than keeping it
// across the call, since generated code keeps no saved registers of the
// host's (cmake/GuestModule.cmake).  The memory register needs nothing:
// host code keeps it, and the call's own routines never write it.
std::string Emitter::reload_mem(const std::string& indent) const {
    return options_.memory_base && !options_.memory_in_register() ? indent + "mem = c.mem;\n" : "";
}

namespace {

bool calls_with_context(const std::string& text) {
    return text.find("(c)") != std::string::npos || text.find("(c, ") != std::string::npos;
}

// A generated function's name: r_, or b_, and eight hexadecimal digits,
// with a part's _p<n> after them.
bool generated_function(std::string_view name) {
    if (name.size() < 10 || (name[0] != 'r' && name[0] != 'b') || name[1] != '_') return false;
    for (std::size_t i = 2; i < 10; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    const std::string_view rest = name.substr(10);
    return rest.empty() || (rest.starts_with("_p") && rest.size() > 2 &&
                            std::all_of(rest.begin() + 2, rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
}

// Gives `each` the name of every function text calls with the context.
template <typename Each>
void each_context_call(const std::string& text, Each each) {
    for (const char* call : {"(c)", "(c, "}) {
        for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            std::size_t from = at;
            while (from > 0 && identifier_char(text[from - 1])) --from;
            each(std::string_view(text.data() + from, at - from));
        }
    }
}

// What generated code calls that takes the pinned registers in their
// registers and gives them back there: its routines, a recent target's
// routine, and the computed call and transfer with the pinned registers.
bool takes_pinned(std::string_view name) {
    return generated_function(name) || name == "routine" || name == "call_computed_pinned" ||
           name == "dispatch_returning_pinned";
}

// True when text calls generated code: the context's pinned registers are
// then stale after it (what they hold is in their registers), whatever
// else the text calls.
bool calls_generated(const std::string& text) {
    bool found = false;
    each_context_call(text, [&](std::string_view name) { found = found || takes_pinned(name); });
    return found;
}

// True when text may give the context to host code that reads or writes
// the guest registers there (a helper, a service, the dispatch), or names
// a pinned register's field itself (in the text of an instruction that
// reaches the context; elsewhere only spelt "(c).", as the locals are
// named "c." before they are renamed): the pinned registers go to the
// context before it and come back after it.  What generated code calls of
// its own (its routines, a recent target's routine, the computed call and
// transfer that see to the pinned registers themselves), the memory
// accessors, the x87 stores, which read only the control word, and the
// context's return don't.
bool reaches_host(const std::string& text, bool context) {
    for (const PinnedRegister& r : PINNED)
        if (text.find((context ? "c." : "(c).") + std::string(r.field)) != std::string::npos) return true;
    static constexpr std::string_view OWN[] = {"context_return", "take_return", "take_resume",
                                               "fist16",         "fist32",      "fist64"};
    bool host = false;
    each_context_call(text, [&](std::string_view name) {
        host = host || !(takes_pinned(name) || name.starts_with("load_") || name.starts_with("store_") ||
                         std::find(std::begin(OWN), std::end(OWN), name) != std::end(OWN));
    });
    return host;
}

}  // namespace

// The stores before a piece that reaches the context, of the locals dirty
// before it: with the pinned registers where it may reach host code (every
// one, as the context's are stale wherever generated code ran), without
// them elsewhere (generated code takes them in their registers).
uint32_t Emitter::pinned_stores(const Piece& p, uint32_t dirty) const {
    if (!pinned_) return dirty;
    return reaches_host(p.text, p.kind == Piece::Kind::context) ? dirty | pinned_ : dirty & ~pinned_;
}

// The loads after it, of the locals `locals` (of those the unit names):
// the pinned registers of `live` where it may reach host code, whether the
// unit names them or not (the unit's callers take them as it leaves them),
// unless it also calls generated code, which leaves them in their
// registers (and may have left anything in the context: a DS check before
// a call stores them); none of them elsewhere.
uint32_t Emitter::pinned_loads(const Piece& p, uint32_t locals, uint32_t live) const {
    if (!pinned_) return locals;
    const bool load = reaches_host(p.text, p.kind == Piece::Kind::context) && !calls_generated(p.text);
    return (locals & ~pinned_) | (load ? live & pinned_ : 0u);
}

// Writes one piece with the locals for what is dirty before it; gives what
// is dirty after it.
uint32_t Emitter::write_piece(const Piece& p, uint32_t dirty, bool write) {
    const bool locals = options_.register_locals;
    std::string text;
    std::size_t start = 0;
    auto emit = [&](const std::string& s) {
        if (write) out_ += s;
    };
    auto view = [&] { return X87View{slots_, depth_}; };
    // Where the code after a call may be resumed: its label, and for the
    // resume block the x87 depth there and whether the code there loads the
    // locals itself.
    auto resume_label = [&](const std::string& marker, bool loads) {
        const uint32_t address = uint32_t(std::stoul(marker.substr(std::strlen("/*RESUME ")), nullptr, 16));
        emit(fmt::format("{}K_{:08x}:;\n", indent_, address));
        if (write) resumes_.push_back({address, depth_, loads});
    };
    const bool stretches = x87_stretches();
    // The locals a reload takes: without the x87 stack where it isn't held.
    auto reloaded = [&](uint32_t bits) { return used_ & bits & (stretches && !x87_live_ ? ~X87_BITS : ~0u); };
    if (locals && p.kind == Piece::Kind::context) {
        // The x87 locals have no field of their own: text that names them
        // must keep to the locals.
        if (p.text.find("c.fpu_x") != std::string::npos)
            throw std::runtime_error("x87 locals in an instruction that reaches the context");
        // A call that gives its callee ESP leaves it out of the stores.
        const bool esp_local = locals && (used_ & REGISTER_ESP);
        const uint32_t given = esp_local && p.text.find(ESP_ARGUMENT) != std::string::npos ? uint32_t{REGISTER_ESP} : 0u;
        emit(flush_text(pinned_stores(p, dirty) & ~unobserved(p.observed, p.observed_registers) & ~given, indent_,
                        view()));
        // A call's resume label comes before the locals are loaded again,
        // every one of them: a resume comes in as the call's return does.
        const std::size_t resume = p.text.find("/*RESUME ");
        std::string text = resume == std::string::npos ? p.text : p.text.substr(0, resume);
        replace_all(text, ESP_ARGUMENT, esp_local ? "esp_" : "c.esp");
        // A guest call's ESP comes back in its return: into the local,
        // which stays dirty (the context's is stale), and isn't loaded
        // again.  A resume at the call's label loads it (resume_block).
        const std::size_t back = text.find("/*ESP_BACK*/");
        if (back != std::string::npos)
            text.replace(back, std::strlen("/*ESP_BACK*/"),
                         esp_local ? "esp_ = return_esp(back);" : "c.esp = return_esp(back);");
        emit(text);
        if (auto after = depth_after_.find(&p); after != depth_after_.end()) depth_ = after->second;
        if (resume != std::string::npos) resume_label(p.text.substr(resume), true);
        // The x87 stack stays in the context until code uses it.
        if (stretches) x87_live_ = false;
        if (calls_with_context(p.text)) emit(reload_mem(indent_));
        const uint32_t esp_back = back != std::string::npos && esp_local ? uint32_t{REGISTER_ESP} : 0u;
        emit(reload_text(pinned_loads(p, reloaded(p.reload & ~esp_back), p.reload), indent_, view()));
        return esp_back;
    }
    if (locals && stretches && p.x87 && !x87_live_) {
        emit(reload_text(used_ & X87_BITS, indent_, view()));
        x87_live_ = true;
    }
    while (start < p.text.size()) {
        std::size_t end = p.text.find('\n', start);
        if (end == std::string::npos) end = p.text.size();
        const std::string line_text = p.text.substr(start, end - start);
        start = end + 1;
        const std::string t = trimmed(line_text);
        const std::string indent = line_text.substr(0, line_text.size() - t.size());
        const std::optional<StackMarker> marker = stack_marker(t.c_str());
        if (t.starts_with("/*RESUME ")) {
            resume_label(t, !locals);
        } else if (t == "/*FLUSH*/" || t == "/*FLUSH_BUT_ESP*/") {
            // A RET gives ESP back in its return (emit_ret).
            const uint32_t kept = t == "/*FLUSH*/" ? 0u : uint32_t{REGISTER_ESP};
            if (locals)
                emit(flush_text(pinned_stores(p, dirty) & ~unobserved(p.observed, p.observed_registers) & ~kept,
                                indent, view()));
        } else if (t == "/*RELOAD*/") {
            // Host code here (a service, the trace) leaves the guest's
            // registers as they were: the pinned ones are loaded as the
            // stores before it left them, not those it didn't store.
            if (locals)
                emit(reload_mem(indent) +
                     reload_text(pinned_loads(p, reloaded(~0u), p.observed_registers), indent, view()));
        } else if (t == "/*X87OUT*/") {
            // Before a computed jump: the label switch takes the x87
            // stack from the context.
            if (locals && stretches && x87_live_) {
                emit(flush_text(dirty & X87_BITS, indent, view()));
                dirty &= ~X87_BITS;
                x87_live_ = false;
            }
        } else if (marker) {
            // A push moves the top one register down, a pop n registers up.
            const bool push = marker->push;
            if (slots_) {
                depth_ = (depth_ + marker->move()) & 7u;
                dirty |= 1u << FPU_TOP;
            } else {
                emit(fmt::format("{}top_ = (top_ + {}u) & 7u;\n", indent, marker->move()));
                dirty |= (1u << FPU_TOP) | (1u << FPU_STACK);
                for (unsigned n = 0; n < (push ? 1u : marker->pops); ++n)
                    emit(push ? indent + "x7_ = x6_; x6_ = x5_; x5_ = x4_; x4_ = x3_; x3_ = x2_; x2_ = x1_; x1_ = x0_;\n"
                                          : indent + "{ const double popped = x0_; x0_ = x1_; x1_ = x2_; x2_ = x3_; x3_ = x4_; "
                                                     "x4_ = x5_; x5_ = x6_; x6_ = x7_; x7_ = popped; }\n");
            }
        } else if (t == "goto dispatch;" && slots_ && stretches) {
            dispatch_dirty_ = dirty;
            emit(line_text + "\n");
        } else if (t == "goto dispatch;" && slots_) {
            // Into the label switch at depth 0, as the loop's loads leave
            // the stack.  With slot flush the dirty slots are turned with
            // the locals, and what is dirty in the switch is kept apart
            // (analyse_dirty turns it again for an arm at another depth):
            // the set given back is the one before the turn, as the
            // table's jumps above, which go straight to their blocks, see
            // it.  Without, every register counts as changed on both ways.
            if (depth_ != 0) emit(indent + turn_slots(depth_) + "\n");
            dirty |= 1u << FPU_TOP;
            if (options_.x87_slot_flush) {
                dispatch_dirty_ = (dirty & ~FPU_SLOTS) | turned_slots(dirty, depth_);
            } else {
                dirty |= FPU_SLOTS;
                dispatch_dirty_ = dirty;
            }
            depth_ = 0;
            emit(line_text + "\n");
        } else {
            uint32_t named = 0;
            std::string renamed = locals ? rename_line(line_text, dirty, named, view(), wide_) : line_text;
            if (write && stretches) renamed = x87_edge(renamed, dirty);
            else if (write && slots_ && options_.x87_edge_loads) renamed = edge_loads(renamed, dirty);
            emit(renamed + "\n");
        }
    }
    return dirty & ~unobserved_flags(static_cast<uint8_t>(~p.overwritten));
}

// A jump to a label of the part, with the x87 slots that are clean here
// (each holds what the context holds for its register) but may be dirty
// where the target begins loaded again on the way: the target's stores of
// its dirty slots then never need the loads where the locals were filled,
// and those die wherever every way on writes the slot first.  A clean
// slot's load changes nothing, so leaving one out is always right: they
// are left out of indexed jumps, whose targets aren't named, and, without
// slot flush, of a part that a computed jump enters through the switch,
// which then counts every slot as written (they would be at nearly every
// jump).
std::string Emitter::edge_loads(const std::string& line_text, uint32_t dirty) const {
    const std::size_t at = line_text.find("goto L_");
    if (at == std::string::npos || (dispatch_ && !options_.x87_slot_flush)) return line_text;
    if (trimmed(line_text).starts_with("case ")) return line_text;  // an arm of an indexed table jump
    const std::size_t end = line_text.find(';', at);
    const auto target = dirty_in_.find(uint32_t(std::stoul(line_text.substr(at + 7, 8), nullptr, 16)));
    if (target == dirty_in_.end() || end == std::string::npos) return line_text;
    const uint32_t missing = target->second & ~dirty & FPU_SLOTS;
    if (!missing) return line_text;
    std::string loads;
    for (unsigned k = 0; k < 8; ++k)
        if (missing & (1u << (FPU_SLOT + k))) loads += slot_load(int(k));
    return line_text.substr(0, at) + "{ " + loads + line_text.substr(at, end + 1 - at) + " }" +
           line_text.substr(end + 1);
}

// A jump to a label of the part with x87 stretches: into a block that
// begins without the x87 locals they are stored on the way (those that are
// dirty), into one that begins with them they are loaded where they aren't
// held; between two that hold them, the slot loads of edge_loads.
std::string Emitter::x87_edge(const std::string& line_text, uint32_t dirty) const {
    const std::size_t at = line_text.find("goto L_");
    if (at == std::string::npos || trimmed(line_text).starts_with("case ")) return line_text;
    const std::size_t end = line_text.find(';', at);
    const uint32_t target = uint32_t(std::stoul(line_text.substr(at + 7, 8), nullptr, 16));
    const auto in = x87_in_.find(target);
    if (in == x87_in_.end() || end == std::string::npos) return line_text;
    std::string prefix;
    if (x87_live_ && !in->second)
        prefix = one_line(flush_text(dirty & X87_BITS, "", X87View{slots_, depth_}));
    else if (!x87_live_ && in->second)
        prefix = one_line(reload_text(used_ & X87_BITS, "", X87View{slots_, depth_in_.at(target)}));
    else if (x87_live_ && slots_ && options_.x87_edge_loads)
        return edge_loads(line_text, dirty);
    if (prefix.empty()) return line_text;
    return line_text.substr(0, at) + "{ " + prefix + line_text.substr(at, end + 1 - at) + " }" +
           line_text.substr(end + 1);
}

// The x87 slot locals turned for top_ moved `by` registers up: afterwards
// x<k>_ holds what x<k + by>_ held.
std::string Emitter::turn_slots(unsigned by) {
    std::string out = fmt::format("{{ top_ = (top_ + {}u) & 7u; const double", by & 7u);
    for (int k = 0; k < 8; ++k) out += fmt::format("{} t{} = x{}_", k ? "," : "", k, k);
    out += ";";
    for (unsigned k = 0; k < 8; ++k) out += fmt::format(" x{}_ = t{};", k, (k + by) & 7u);
    return out + " }";
}

// True when the block ends in a computed jump that goes on through the
// label switch (any value its table doesn't send straight to a block).
bool Emitter::dispatches(const Block& b) const {
    const Insn& last = *b.insns.back();
    return is_rendered(last) && insn_traits(last).flow == Flow::jump_computed;
}

// The successors a block's end jumps to by name: not the targets of a
// computed jump, which it reaches through the label switch (or its table).
std::vector<uint32_t> Emitter::direct_successors(const Block& b) const {
    if (dispatches(b)) return {};
    return successors(b);
}

std::string Emitter::switch_label(uint32_t label) const {
    return fmt::format("{}_{:08x}", x87_stretches() ? "E" : "L", label);
}

// Where the x87 locals are held, with x87 stretches.  A piece that uses
// them loads them where they aren't; after a piece that reaches the context
// and before a computed jump they aren't.  A block begins with them when it
// uses them before it reaches the context, or when it neither uses them nor
// reaches the context and a block it jumps to begins with them: so a loop
// of x87 code keeps them across its blocks, and code between two calls that
// never uses them never loads them.  The label switch and the entries begin
// without them.
void Emitter::analyse_x87(std::size_t part) {
    x87_in_.clear();
    x87_out_.clear();
    enum class Event : uint8_t { none, use, out };
    std::map<uint32_t, std::pair<Event, Event>> events;  // the first and the last
    for (auto& [label, b] : blocks_) {
        if (part_of(label) != part) continue;
        Event first = Event::none, last = Event::none;
        for (const Piece& p : pieces_[label]) {
            Event e = Event::none;
            if (p.kind == Piece::Kind::context || p.text.find("/*X87OUT*/") != std::string::npos)
                e = Event::out;
            else if (p.x87)
                e = Event::use;
            if (e == Event::none) continue;
            if (first == Event::none) first = e;
            last = e;
        }
        events[label] = {first, last};
        x87_in_[label] = first == Event::use || !x87_stretches();
    }
    if (!x87_stretches()) {
        x87_out_ = x87_in_;
        return;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            const uint32_t label = it->first;
            if (x87_in_[label] || it->second.first != Event::none) continue;
            for (uint32_t s : direct_successors(blocks_.at(label)))
                if (part_of(s) == part && x87_in_.at(s)) {
                    x87_in_[label] = changed = true;
                    break;
                }
        }
    }
    for (auto& [label, e] : events)
        x87_out_[label] = e.second == Event::none ? x87_in_[label] : e.second == Event::use;
}

// The depths with x87 slots.  Where the locals are loaded after a piece
// that reaches the context (a call, a helper), any depth will do: top_ is
// loaded to match it.  So each block's beginning and each such piece's end
// is a depth of its own, and what lies between is that depth plus the
// pushes and pops of straight-line text (every block's are).  A jump ties
// the depth where its block ends to the one where its target begins; the
// unit's entries begin at 0.  The ties are kept as a union-find of depths
// with their distance from their root; depths tied to nothing are 0.  Two
// ties that disagree (a block reached at two depths) put the part back to
// rotated locals.
void Emitter::analyse_depth(std::size_t part) {
    depth_in_.clear();
    depth_after_.clear();
    slots_ = options_.register_locals && options_.x87_slots && (used_ & (1u << FPU_STACK));
    std::vector<uint32_t> labels;
    for (auto& [label, b] : blocks_)
        if (part_of(label) == part) labels.push_back(label);
    // Without direct labels every block is entered through the switch.
    if (!slots_ || !options_.direct_labels) {
        for (uint32_t label : labels) depth_in_[label] = 0;
        return;
    }
    // Depth 0 is the constant 0; then one per block, one per context piece.
    std::vector<std::size_t> root;
    std::vector<unsigned> offset;  // depth = depth of root + offset (mod 8)
    auto make = [&] {
        root.push_back(root.size());
        offset.push_back(0);
        return root.size() - 1;
    };
    auto find = [&](std::size_t v) {
        unsigned off = 0;
        std::size_t r = v;
        while (root[r] != r) {
            off = (off + offset[r]) & 7u;
            r = root[r];
        }
        root[v] = r;  // path compression, keeping the distance
        offset[v] = off;
        return std::pair{r, off};
    };
    // depth(a) + by == depth(b)
    auto tie = [&](std::size_t a, unsigned at, std::size_t b) {
        auto [ra, oa] = find(a);
        auto [rb, ob] = find(b);
        const unsigned want = (oa + at) & 7u;  // depth(b) - depth(ra)
        if (ra == rb) {
            if (ob != want) slots_ = false;
            return;
        }
        // Hang the root that isn't 0 under the other.
        if (rb == 0) {
            root[ra] = rb;
            offset[ra] = (ob + 8u - want) & 7u;
        } else {
            root[rb] = ra;
            offset[rb] = (want + 8u - ob) & 7u;
        }
    };
    make();
    std::map<uint32_t, std::size_t> block_depth;
    std::map<const Piece*, std::size_t> piece_depth;
    for (uint32_t label : labels) block_depth[label] = make();
    // With x87 stretches an entry loads the locals itself, at any depth.
    if (!x87_stretches())
        for (uint32_t label : labels)
            if (std::binary_search(unit_.entries.begin(), unit_.entries.end(), label)) tie(0, 0, block_depth[label]);
    for (uint32_t label : labels) {
        std::size_t var = block_depth[label];
        unsigned at = 0;
        for (const Piece& p : pieces_[label]) {
            if (p.kind == Piece::Kind::context) {
                var = piece_depth[&p] = make();
                at = 0;
                continue;
            }
            for (std::size_t i = p.text.find("/*FP"); i != std::string::npos; i = p.text.find("/*FP", i + 1))
                if (const std::optional<StackMarker> marker = stack_marker(p.text.c_str() + i))
                    at = (at + marker->move()) & 7u;
        }
        const Block& b = blocks_.at(label);
        // With x87 stretches only a jump that keeps the locals held ties.
        if (x87_stretches()) {
            if (x87_out_.at(label))
                for (uint32_t s : direct_successors(b))
                    if (part_of(s) == part && x87_in_.at(s)) tie(var, at, block_depth[s]);
            continue;
        }
        for (uint32_t s : successors(b))
            if (part_of(s) == part) tie(var, at, block_depth[s]);
    }
    auto value = [&](std::size_t v) { return find(v).second; };  // a root other than 0 stands at 0
    for (uint32_t label : labels) depth_in_[label] = slots_ ? value(block_depth[label]) : 0;
    if (slots_)
        for (auto& [piece, v] : piece_depth) depth_after_[piece] = value(v);
}

void Emitter::analyse_dirty(std::size_t part) {
    // What is dirty where each block begins: the union over the blocks of
    // the part that jump to it directly; the switch loads every local
    // before it picks a block, so entries (and blocks entered from another
    // part) begin clean.  A computed jump enters the switch below those
    // loads with the locals as they are: a jump with no table may reach any
    // block of the part, and any jump the default arm, which stores what
    // they leave dirty before control leaves.
    analyse_x87(part);
    analyse_depth(part);
    dirty_in_.clear();
    default_dirty_ = 0;
    dispatch_ = false;
    for (auto& [label, b] : blocks_)
        if (part_of(label) == part) {
            dirty_in_[label] = 0;
            dispatch_ = dispatch_ || (options_.direct_labels && dispatches(b));
        }
    // ESP given by the caller is the context's no longer.
    if (esp_argument_) dirty_in_[unit_.id()] = REGISTER_ESP;
    if (!options_.register_locals || !options_.direct_labels) return;
    // What each block leaves dirty for what it began with, from the last
    // round: a block whose start didn't change since isn't walked again.
    struct Walk {
        uint32_t in, out, dispatch;  // dirty where it begins, ends, and in the switch
    };
    std::map<uint32_t, Walk> walked;
    for (bool changed = true; changed;) {
        changed = false;
        auto reach = [&](uint32_t s, uint32_t d) {
            if ((dirty_in_[s] | d) != dirty_in_[s]) {
                dirty_in_[s] |= d;
                changed = true;
            }
        };
        for (auto& [label, d_in] : dirty_in_) {
            const Block& b = blocks_.at(label);
            uint32_t d = d_in;
            if (auto w = walked.find(label); w != walked.end() && w->second.in == d_in) {
                d = w->second.out;
            } else {
                depth_ = depth_in_.at(label);
                x87_live_ = x87_in_.at(label);
                dispatch_dirty_ = 0;
                for (const Piece& p : pieces_[label]) d = write_piece(p, d, false);
                // Rotated locals take the switch as the block ends.
                walked[label] = {d_in, d, slots_ ? dispatch_dirty_ : d};
            }
            // A jump that stores or loads the x87 locals on its way leaves
            // none of them dirty.
            const bool held = x87_out_.at(label);
            for (uint32_t s : successors(b))
                if (part_of(s) == part) reach(s, held && x87_in_.at(s) ? d : d & ~X87_BITS);
            if (dispatches(b)) {
                const uint32_t in_switch = walked.at(label).dispatch;
                default_dirty_ |= in_switch;
                // The arm of a block at depth D turns the slots by 8 - D
                // on its way in (write_blocks).
                if (!d_.jump_tables.contains(b.insns.back()->address))
                    for (auto& [other, unused] : dirty_in_)
                        reach(other, x87_stretches() ? in_switch & ~X87_BITS
                                                     : (in_switch & ~FPU_SLOTS) |
                                                           turned_slots(in_switch, (8u - depth_in_.at(other)) & 7u));
            }
        }
    }
}

// Each block as an arm of the label switch.  The switch's loads leave the
// x87 slots at depth 0: an arm whose block begins at another depth turns
// them on its way to the block.
void Emitter::write_blocks() {
    for (auto& [label, d_in] : dirty_in_) {
        depth_ = depth_in_.at(label);
        x87_live_ = x87_in_.at(label);
        if (x87_stretches()) {
            // The label switch and the jump tables come in at E_, without
            // the x87 locals; a block that begins with them loads them.
            const std::string loads = x87_live_ ? one_line(reload_text(used_ & X87_BITS, "", X87View{slots_, depth_})) : "";
            line("case {}: E_{:08x}:{}{}", hex(label), label, loads.empty() ? "" : " ", loads);
            open(fmt::format("L_{:08x}: {{", label));
        } else if (options_.direct_labels && depth_ != 0) {
            line("case {}: {}", hex(label), turn_slots(8u - depth_));
            open(fmt::format("L_{:08x}: {{", label));
        } else if (options_.direct_labels) {
            open(fmt::format("case {}: L_{:08x}: {{", hex(label), label));
        } else {
            open(fmt::format("case {}: {{", hex(label)));
        }
        uint32_t d = d_in;
        for (const Piece& p : pieces_[label]) d = write_piece(p, d, true);
        close();
    }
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
    // x87 mnemonics all begin with "f"; their forms are the x87 emitter's alone.
    const bool x87 = ZydisMnemonicGetString(insn.z.mnemonic)[0] == 'f';
    bool done = x87 ? emit_x87(insn, live) : emit_integer(insn, live) || emit_multiply(insn, live) || emit_bits(insn, live) ||
                emit_stack(insn, live) || emit_string_io(insn, live);
    if (!done) emit_stop(insn);  // a form of a rendered mnemonic that isn't handled
    close();
}
