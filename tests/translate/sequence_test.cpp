// Every instruction form the translator renders, against the real processor:
// the nasm tables of tests/guest/sequences run natively (sequences_native,
// run as the build runs) and translated, from the same registers, flags and memory, on edge values
// and random states; registers, memory and every flag the processor defines
// must agree.  The x87 sequences run at 53-bit precision from the same
// register stack, and their registers, stack top, control word and the
// condition codes both sides define must agree as well.
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "guest/sequences/states.h"
#include "oracle_sequences.h"
#include "oracle_sequences_claims.h"
#include "oracle_sequences_parts.h"
#include "oracle_sequences_plain.h"
#include "oracle_sequences_rotated.h"
#include "oracle_sequences_symbols.h"
#include "sys/guest_memory.h"

namespace {

using Symbol = oracle_sequences_symbols::Symbol;

struct NativeRun {
    seq_state state{};
    uint64_t data_hash = 0, stack_hash = 0;
    uint32_t fpu_control = 0, fpu_status = 0;
    uint64_t st[8] = {};  // ST(0) first, as double bits
};

struct NativeResults {
    uint32_t return_address = 0;
    uint16_t selectors[6] = {};
    std::map<std::string, std::vector<NativeRun>> runs;
    std::string error;
};

// The native runs of one sequence (its name without "seq_"), from what
// sequences_native printed on the build machine's processor (the build runs
// it into SEQUENCES_NATIVE).
NativeResults native(const std::string& name) {
    NativeResults r;
    std::ifstream transcript(SEQUENCES_NATIVE);
    if (!transcript) {
        r.error = "can't read " SEQUENCES_NATIVE;
        return r;
    }
    std::string line;
    while (std::getline(transcript, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "return") {
            in >> std::hex >> r.return_address;
        } else if (first == "selectors") {
            for (uint16_t& s : r.selectors) in >> std::hex >> s;
        } else if (first == name) {
            NativeRun run;
            uint32_t n;
            seq_state& s = run.state;
            in >> std::dec >> n >> std::hex >> s.eax >> s.ecx >> s.edx >> s.ebx >> s.esp >> s.ebp >> s.esi >> s.edi >>
                s.eflags >> run.data_hash >> run.stack_hash >> run.fpu_control >> run.fpu_status;
            for (uint64_t& v : run.st) in >> v;
            r.runs["seq_" + name].push_back(run);
        }
    }
    return r;
}

// The translations of the tables (the same sequences at the same
// addresses): with the translator's optimisations, without them, with them
// but the x87 stack in rotated locals, with them and every routine cut
// into parts at its labels, and with them and wrong register summaries for
// a few callees.
enum class Way { optimised, unoptimised, rotated_x87, parts, wrong_claims };

const RoutineTable& routine_table(Way way) {
    switch (way) {
    case Way::optimised: return oracle_sequences::routine_table;
    case Way::unoptimised: return oracle_sequences_plain::routine_table;
    case Way::rotated_x87: return oracle_sequences_rotated::routine_table;
    case Way::parts: return oracle_sequences_parts::routine_table;
    case Way::wrong_claims: return oracle_sequences_claims::routine_table;
    }
    throw std::logic_error("no such translation");
}

// The context running one translation of the tables.
GuestContext& context(Way way) {
    static GuestContext* contexts[static_cast<int>(Way::wrong_claims) + 1] = {};
    GuestContext*& c = contexts[static_cast<int>(way)];
    if (!c) {
        const RoutineTable& table = routine_table(way);
        c = new GuestContext;
        c->mem = reserve_guest_memory();
        c->routines.reserve(table.count);
        c->routines.add(table);
        // The tables' constants (the x87 sequences' operands).
        std::memcpy(c->mem + oracle_sequences_symbols::image_base, oracle_sequences_symbols::image,
                    sizeof oracle_sequences_symbols::image);
    }
    return *c;
}

std::string describe(const seq_state& s) {
    return fmt::format("eax {:08x} ecx {:08x} edx {:08x} ebx {:08x} esp {:08x} ebp {:08x} esi {:08x} edi {:08x} "
                       "eflags {:08x}",
                       s.eax, s.ecx, s.edx, s.ebx, s.esp, s.ebp, s.esi, s.edi, s.eflags);
}

// Registers compare bit for bit, any NaN with any NaN; sequences of the
// transcendental instructions allow a few units in the last place.
bool same_register(uint64_t want, double got, bool approximate) {
    const double w = std::bit_cast<double>(want);
    if (std::isnan(w) || std::isnan(got)) return std::isnan(w) && std::isnan(got);
    if (!approximate || std::signbit(w) != std::signbit(got) || std::isinf(w) || std::isinf(got))
        return want == std::bit_cast<uint64_t>(got);
    const uint64_t a = std::bit_cast<uint64_t>(std::fabs(w)), b = std::bit_cast<uint64_t>(std::fabs(got));
    return (a > b ? a - b : b - a) <= 4;
}

// The x87 status word the context stands for: C0 to C3 and the top.
uint32_t status_word(const GuestContext& c) {
    return (uint32_t(c.fpu_cc[0]) << 8) | (uint32_t(c.fpu_cc[1]) << 9) | (uint32_t(c.fpu_cc[2]) << 10) |
           (uint32_t(c.fpu_top) << 11) | (uint32_t(c.fpu_cc[3]) << 14);
}

// The status-word bits compared: the top and the condition codes whose
// bit (C0 1, C1 2, C2 4, C3 8) isn't in `ignored`.
uint32_t status_mask(uint32_t ignored) {
    uint32_t mask = 0x3800;
    if (!(ignored & 1)) mask |= 0x100;
    if (!(ignored & 2)) mask |= 0x200;
    if (!(ignored & 4)) mask |= 0x400;
    if (!(ignored & 8)) mask |= 0x4000;
    return mask;
}

struct Translation {
    Symbol symbol;
    Way way;
};
std::string translation_name(const Translation& t) {
    return std::string(t.symbol.name).substr(4) + (t.way == Way::optimised     ? ""
                                                   : t.way == Way::unoptimised ? "_unoptimised"
                                                   : t.way == Way::parts       ? "_parts"
                                                                               : "_rotated_x87");
}
void PrintTo(const Translation& t, std::ostream* out) { *out << translation_name(t); }

// Every sequence in the optimised, unoptimised and split translations, and
// the x87 ones also in the rotated form.
std::vector<Translation> translations() {
    std::vector<Translation> out;
    for (Way way : {Way::optimised, Way::unoptimised, Way::rotated_x87, Way::parts})
        for (const Symbol& s : oracle_sequences_symbols::functions)
            if (way != Way::rotated_x87 || std::string_view(s.name).starts_with("seq_x87_")) out.push_back({s, way});
    return out;
}

// How one translation of a sequence differs from the processor: a line for
// each of its first five cases that differ, none when all agree.
std::vector<std::string> differences(const Symbol& symbol, Way way) {
    std::vector<std::string> out;
    const NativeResults expected = native(std::string(symbol.name).substr(4));
    if (!expected.error.empty()) return {expected.error};
    auto found = expected.runs.find(symbol.name);
    if (found == expected.runs.end()) return {"the native runner has no results for " + std::string(symbol.name)};
    if (found->second.size() != SEQ_CASES) return {"the native runner ran too few cases"};
    const uint32_t defined = SEQ_FLAGS & ~symbol.undefined_flags;
    const bool approximate = std::string(symbol.name).ends_with("_approx");

    GuestContext& c = context(way);
    for (uint32_t n = 0; n < SEQ_CASES && out.size() < 5; ++n) {
        seq_state start;
        uint8_t* data = c.mem + SEQ_DATA;
        uint8_t* stack = c.mem + SEQ_STACK;
        seq_make_state(n, &start, data, stack);
        c.eax = start.eax, c.ecx = start.ecx, c.edx = start.edx, c.ebx = start.ebx;
        c.esp = start.esp, c.ebp = start.ebp, c.esi = start.esi, c.edi = start.edi;
        unpack_eflags(c, start.eflags);
        for (int i = 0; i < 6; ++i) {
            c.selectors[i] = expected.selectors[i];
            c.segment_base[i] = 0;
        }
        for (uint32_t i = 0; i < 8; ++i) c.fpu_st[i] = seq_fpu_value(n, i);
        c.fpu_top = 0;
        c.fpu_control = SEQ_FPU_CONTROL;
        std::memset(c.fpu_cc, 0, sizeof c.fpu_cc);
        guest_push(c, expected.return_address);
        dispatch_guest_call(c, symbol.address);

        const NativeRun& want = found->second[n];
        const seq_state got{c.eax, c.ecx, c.edx, c.ebx, c.esp, c.ebp, c.esi, c.edi, pack_eflags(c)};
        const bool same = got.eax == want.state.eax && got.ecx == want.state.ecx && got.edx == want.state.edx &&
                          got.ebx == want.state.ebx && got.esp == want.state.esp && got.ebp == want.state.ebp &&
                          got.esi == want.state.esi && got.edi == want.state.edi &&
                          (got.eflags & defined) == (want.state.eflags & defined) &&
                          seq_hash(data, SEQ_BLOCK, 0xCBF29CE484222325ull) == want.data_hash &&
                          seq_hash(stack, SEQ_BLOCK, 0xCBF29CE484222325ull) == want.stack_hash &&
                          c.next_eip == expected.return_address;
        const uint32_t fpu_mask = status_mask(symbol.fpu_ignored);
        bool same_fpu = c.fpu_control == want.fpu_control &&
                        (status_word(c) & fpu_mask) == (want.fpu_status & fpu_mask);
        std::string registers;
        for (unsigned i = 0; i < 8; ++i) {
            const bool ok = same_register(want.st[i], c.st(i), approximate);
            same_fpu = same_fpu && ok;
            registers += fmt::format("  ST({}) {:016x} {} {:016x}\n", i, want.st[i], ok ? "==" : "!=",
                                     std::bit_cast<uint64_t>(c.st(i)));
        }
        if (!same_fpu)
            out.push_back(fmt::format("{} case {}: x87 state differs\n", symbol.name, n) +
                          fmt::format("  control {:04x} / {:04x}, status {:04x} / {:04x} (compared {:04x})\n",
                                      want.fpu_control, c.fpu_control, want.fpu_status, status_word(c), fpu_mask) +
                          registers);
        if (!same)
            out.push_back(
                fmt::format("{} case {} (flags compared: {:x})\n", symbol.name, n, defined) +
                "  start      " + describe(start) + "\n" + "  processor  " + describe(want.state) + "\n" +
                "  translated " + describe(got) + "\n" + "  memory " +
                (seq_hash(data, SEQ_BLOCK, 0xCBF29CE484222325ull) == want.data_hash ? "same" : "differs") +
                " / stack " + (seq_hash(stack, SEQ_BLOCK, 0xCBF29CE484222325ull) == want.stack_hash ? "same" : "differs") +
                fmt::format(", next_eip {:x}", c.next_eip));
    }
    return out;
}

class Sequences : public ::testing::TestWithParam<Translation> {};

TEST_P(Sequences, MatchTheProcessor) {
    for (const std::string& d : differences(GetParam().symbol, GetParam().way)) ADD_FAILURE() << d;
}

// A wrong register summary makes the translation differ from the
// processor, and the comparison sees it: a callee said not to read a
// register it reads, to overwrite on every way one it writes on one way
// only, or to return fewer registers than its caller reads.  A callee said
// to leave a register alone that it changes does no harm, for every
// register is loaded after a call.
TEST(Sequences, WrongRegisterSummariesAreCaught) {
    for (const Symbol& s : oracle_sequences_symbols::functions) {
        const std::string name = s.name;
        if (!name.starts_with("seq_claim_")) continue;
        const std::vector<std::string> found = differences(s, Way::wrong_claims);
        if (name == "seq_claim_untouched")
            EXPECT_TRUE(found.empty()) << name << ": " << (found.empty() ? "" : found.front());
        else
            EXPECT_FALSE(found.empty()) << name << " ran as the processor does with a wrong summary";
        EXPECT_TRUE(differences(s, Way::optimised).empty()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Oracle, Sequences, ::testing::ValuesIn(translations()),
                         [](const auto& info) { return translation_name(info.param); });

}  // namespace
