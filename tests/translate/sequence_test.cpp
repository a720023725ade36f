// Every instruction form the translator renders, against the real processor:
// the nasm tables of tests/guest/sequences run natively (sequences_native)
// and translated, from the same registers, flags and memory, on edge values
// and random states; registers, memory and every flag the processor defines
// must agree.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "guest/sequences/states.h"
#include "oracle_sequences.h"
#include "oracle_sequences_symbols.h"
#include "sys/guest_memory.h"

namespace {

using Symbol = oracle_sequences_symbols::Symbol;

struct NativeRun {
    seq_state state{};
    uint64_t data_hash = 0, stack_hash = 0;
};

struct NativeResults {
    uint32_t return_address = 0;
    uint16_t selectors[6] = {};
    std::map<std::string, std::vector<NativeRun>> runs;
    std::string error;
};

// The native runs of one sequence (its name without "seq_").
NativeResults native(const std::string& name) {
    {
        NativeResults r;
        FILE* pipe = popen((std::string(SEQUENCES_NATIVE " ") + name).c_str(), "r");
        if (!pipe) {
            r.error = "can't run " SEQUENCES_NATIVE;
            return r;
        }
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            std::istringstream in(buffer);
            std::string name;
            in >> name;
            if (name == "return") {
                in >> std::hex >> r.return_address;
            } else if (name == "selectors") {
                for (uint16_t& s : r.selectors) in >> std::hex >> s;
            } else {
                NativeRun run;
                uint32_t n;
                seq_state& s = run.state;
                in >> std::dec >> n >> std::hex >> s.eax >> s.ecx >> s.edx >> s.ebx >> s.esp >> s.ebp >> s.esi >>
                    s.edi >> s.eflags >> run.data_hash >> run.stack_hash;
                r.runs["seq_" + name].push_back(run);
            }
        }
        if (pclose(pipe) != 0) r.error = SEQUENCES_NATIVE " failed";
        return r;
    }
}

GuestContext& context() {
    static GuestContext* c = [] {
        auto* c = new GuestContext;
        c->mem = reserve_guest_memory();
        c->routines.reserve(oracle_sequences::routine_table.count);
        for (const RoutineEntry& row : oracle_sequences::routine_table) c->routines.insert(row.address, row.routine);
        return c;
    }();
    return *c;
}

std::string describe(const seq_state& s) {
    return fmt::format("eax {:08x} ecx {:08x} edx {:08x} ebx {:08x} esp {:08x} ebp {:08x} esi {:08x} edi {:08x} "
                       "eflags {:08x}",
                       s.eax, s.ecx, s.edx, s.ebx, s.esp, s.ebp, s.esi, s.edi, s.eflags);
}

class Sequences : public ::testing::TestWithParam<Symbol> {};

TEST_P(Sequences, MatchTheProcessor) {
    const Symbol& symbol = GetParam();
    const NativeResults expected = native(std::string(symbol.name).substr(4));
    ASSERT_EQ(expected.error, "");
    auto found = expected.runs.find(symbol.name);
    ASSERT_NE(found, expected.runs.end()) << "the native runner has no results for " << symbol.name;
    ASSERT_EQ(found->second.size(), SEQ_CASES);
    const uint32_t defined = SEQ_FLAGS & ~symbol.undefined_flags;

    GuestContext& c = context();
    int failures = 0;
    for (uint32_t n = 0; n < SEQ_CASES && failures < 5; ++n) {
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
        if (!same) {
            ++failures;
            ADD_FAILURE() << symbol.name << " case " << n << " (flags compared: " << std::hex << defined << ")\n"
                          << "  start      " << describe(start) << "\n"
                          << "  processor  " << describe(want.state) << "\n"
                          << "  translated " << describe(got) << "\n"
                          << "  memory " << (seq_hash(data, SEQ_BLOCK, 0xCBF29CE484222325ull) == want.data_hash ? "same" : "differs")
                          << " / stack " << (seq_hash(stack, SEQ_BLOCK, 0xCBF29CE484222325ull) == want.stack_hash ? "same" : "differs")
                          << ", next_eip " << c.next_eip;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Oracle, Sequences, ::testing::ValuesIn(oracle_sequences_symbols::functions),
                         [](const ::testing::TestParamInfo<Symbol>& info) {
                             return std::string(info.param.name).substr(4);
                         });

}  // namespace
