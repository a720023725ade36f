// Segment loads in translated code and the accesses that add segment bases:
// a string instruction through ES after a call that loads ES (MOV ES, POP
// ES), after MOV ES in the routine itself or in a callee placed at the call
// site, a MOVSB loop after LES, and code translated for any DS around a
// call that changes DS.  Each routine runs in the three translations (with
// the optimisations, without them, without segment-base-locals alone) with a
// segment whose base isn't 0.
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "host/dos/dos.h"
#include "host/mod/host.h"
#include "oracle_segments.h"
#include "oracle_segments_no_base_locals.h"
#include "oracle_segments_plain.h"
#include "oracle_segments_symbols.h"
#include "oracle_symbol.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t STACK_TOP = 0x6FFFFF00u;
constexpr uint32_t RETURN_ADDRESS = 0xCAFE0000u;
constexpr uint16_t SELECTOR = 0x1007;  // the segment's, with the base below
constexpr uint32_t BASE = 0x00300000u;
constexpr uint32_t OFFSET = 0x00200000u;  // where the routines write, in both the flat space and the segment

uint32_t symbol(const char* name) { return oracle_symbol(name, oracle_segments_symbols::functions); }

enum class Way { optimised, unoptimised, no_base_locals };

const RoutineTable& routine_table(Way way) {
    switch (way) {
        case Way::optimised: return oracle_segments::routine_table;
        case Way::unoptimised: return oracle_segments_plain::routine_table;
        case Way::no_base_locals: return oracle_segments_no_base_locals::routine_table;
    }
    throw std::logic_error("no such translation");
}

std::string way_name(Way way) {
    switch (way) {
        case Way::optimised: return "Optimised";
        case Way::unoptimised: return "Unoptimised";
        case Way::no_base_locals: return "WithoutSegmentBaseLocals";
    }
    return "Unknown";
}
void PrintTo(Way way, std::ostream* out) { *out << way_name(way); }

class Segments : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        c.mem = clear_guest_memory();
        const RoutineTable& table = routine_table(GetParam());
        c.routines.reserve(table.count);
        c.routines.add(table);
        c.host.reset(new Host("."));
        c.host->dos->selectors[SELECTOR] = BASE;
        c.esp = STACK_TOP;
        c.ebx = SELECTOR;
        c.ecx = FLAT_SELECTOR;
    }
    // A guest call as the runtime makes it; DS and ES must be flat again
    // afterwards, and the call must have returned to its caller.
    void call(const char* name) {
        guest_push(c, RETURN_ADDRESS);
        dispatch_guest_call(c, symbol(name));
        EXPECT_EQ(c.next_eip, RETURN_ADDRESS);
        EXPECT_EQ(c.esp, STACK_TOP);
        for (unsigned s : {unsigned(SEG_DS), unsigned(SEG_ES)}) {
            EXPECT_EQ(c.selectors[s], FLAT_SELECTOR) << s;
            EXPECT_EQ(c.segment_base[s], 0u) << s;
        }
    }
    uint8_t byte(uint32_t linear) const { return c.mem[linear]; }
    uint32_t dword(uint32_t linear) const {
        uint32_t v;
        std::memcpy(&v, c.mem + linear, 4);
        return v;
    }
    GuestContext c;
};

TEST_P(Segments, AStringStoreAfterACallThatLoadsESGoesToTheNewSegment) {
    c.edi = OFFSET;
    call("sg_call_loads_es");
    EXPECT_EQ(byte(OFFSET), 0x11u);
    EXPECT_EQ(byte(BASE + OFFSET + 1), 0x22u);
    EXPECT_EQ(byte(OFFSET + 1), 0u);  // not flat
    EXPECT_EQ(c.edi, OFFSET + 2);
}

TEST_P(Segments, AStosdLoopAfterACallThatPopsESFillsTheNewSegment) {
    c.edi = OFFSET;
    c.edx = 4;
    call("sg_call_pops_es");
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(dword(BASE + OFFSET + 4 * k), 0x44332211u + 0x01010101u * k) << k;
        EXPECT_EQ(dword(OFFSET + 4 * k), 0u) << k;
    }
    EXPECT_EQ(c.edi, OFFSET + 16);
}

TEST_P(Segments, ESLoadedInTheRoutineOrAnInlinedCalleeCountsFromTheNextStore) {
    c.edi = OFFSET;
    call("sg_loads_es_inline");
    // Flat, the segment's, flat, the segment's, flat.
    const uint8_t want[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    for (uint32_t k = 0; k < 5; ++k) {
        const bool segment = k == 1 || k == 3;
        EXPECT_EQ(byte((segment ? BASE : 0) + OFFSET + k), want[k]) << k;
        EXPECT_EQ(byte((segment ? 0 : BASE) + OFFSET + k), 0u) << k;
    }
}

TEST_P(Segments, AMovsbLoopAfterLESCopiesIntoTheSegment) {
    const uint32_t source = 0x00100000u, pointer = 0x00180000u;
    for (uint32_t k = 0; k < 37; ++k) c.mem[source + k] = uint8_t(k * 7 + 1);
    std::memcpy(c.mem + pointer, &OFFSET, 4);
    std::memcpy(c.mem + pointer + 4, &SELECTOR, 2);
    c.ebp = pointer;
    c.esi = source;
    c.edx = 37;
    call("sg_movsb_loop");
    for (uint32_t k = 0; k < 37; ++k) {
        EXPECT_EQ(byte(BASE + OFFSET + k), uint8_t(k * 7 + 1)) << k;
        EXPECT_EQ(byte(OFFSET + k), 0u) << k;
    }
    EXPECT_EQ(c.esi, source + 37);
    EXPECT_EQ(c.edi, OFFSET + 37);
}

TEST_P(Segments, CodeForAnyDSReadsThroughDSAsACallLeavesIt) {
    const uint32_t first = 0x01020304u, second = 0x05060708u, flat = 0x0A0B0C0Du;
    std::memcpy(c.mem + BASE + OFFSET, &first, 4);
    std::memcpy(c.mem + BASE + OFFSET + 4, &second, 4);
    std::memcpy(c.mem + OFFSET, &flat, 4);
    c.esi = OFFSET;
    call("sg_any_ds");
    EXPECT_EQ(c.eax, first);
    EXPECT_EQ(c.ebp, second);
    EXPECT_EQ(c.edx, flat);
}

INSTANTIATE_TEST_SUITE_P(Translations, Segments,
                         ::testing::Values(Way::optimised, Way::unoptimised, Way::no_base_locals),
                         [](const auto& info) { return way_name(info.param); });

}  // namespace
