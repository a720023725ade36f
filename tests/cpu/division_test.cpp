// DIV and IDIV against the processor.  Each case runs natively first; where
// the processor raises its divide error (caught by the test system) the helper
// must stop with the matching message and change nothing, otherwise it must
// leave the registers as the processor does.
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/division.h"
#include "support/test_system.h"
#include "sys/stop_message.h"

namespace {

struct Registers {
    uint32_t eax, edx;
};

enum class Kind { div8, div16, div32, idiv8, idiv16, idiv32 };

// The divisor lives in a register the compiler picks (never EAX or EDX).
Registers native_divide(Kind kind, Registers r, uint32_t divisor) {
    uint32_t a = r.eax, d = r.edx;
    switch (kind) {
        case Kind::div8: asm volatile("divb %b2" : "+a"(a), "+d"(d) : "q"(divisor) : "cc"); break;
        case Kind::div16: asm volatile("divw %w2" : "+a"(a), "+d"(d) : "r"(divisor) : "cc"); break;
        case Kind::div32: asm volatile("divl %2" : "+a"(a), "+d"(d) : "r"(divisor) : "cc"); break;
        case Kind::idiv8: asm volatile("idivb %b2" : "+a"(a), "+d"(d) : "q"(divisor) : "cc"); break;
        case Kind::idiv16: asm volatile("idivw %w2" : "+a"(a), "+d"(d) : "r"(divisor) : "cc"); break;
        case Kind::idiv32: asm volatile("idivl %2" : "+a"(a), "+d"(d) : "r"(divisor) : "cc"); break;
    }
    return {a, d};
}

// The processor's registers, or nothing when it raised the divide error.
std::optional<Registers> processor_result(Kind kind, Registers r, uint32_t divisor) {
    struct Division {
        Kind kind;
        Registers in, out;
        uint32_t divisor;
    } division{kind, r, r, divisor};
    auto run = [](void* p) {
        auto* d = static_cast<Division*>(p);
        d->out = native_divide(d->kind, d->in, d->divisor);
    };
    if (test_system::raises_divide_error(run, &division)) return std::nullopt;
    return division.out;
}

void run_helper(GuestContext& c, Kind kind, uint32_t divisor) {
    switch (kind) {
        case Kind::div8: div8(c, divisor); break;
        case Kind::div16: div16(c, divisor); break;
        case Kind::div32: div32(c, divisor); break;
        case Kind::idiv8: idiv8(c, divisor); break;
        case Kind::idiv16: idiv16(c, divisor); break;
        case Kind::idiv32: idiv32(c, static_cast<int32_t>(divisor)); break;
    }
}

unsigned width(Kind kind) {
    switch (kind) {
        case Kind::div8:
        case Kind::idiv8: return 8;
        case Kind::div16:
        case Kind::idiv16: return 16;
        default: return 32;
    }
}

// Compares one case; gives a description of the difference, empty if none.
std::string compare(Kind kind, Registers r, uint32_t divisor, bool* faulted = nullptr) {
    const std::optional<Registers> expected = processor_result(kind, r, divisor);
    if (faulted) *faulted = !expected;
    GuestContext c;
    c.eax = r.eax;
    c.edx = r.edx;
    c.cf = 1, c.zf = 0, c.sf = 1, c.of = 0, c.parity_byte = 0x5C;
    std::string stop = stop_message([&] { run_helper(c, kind, divisor); });
    if (stop == NO_STOP) stop.clear();
    const std::string where = fmt::format("eax {:#x} edx {:#x} divisor {:#x}: ", r.eax, r.edx, divisor);
    if (c.cf != 1 || c.zf != 0 || c.sf != 1 || c.of != 0 || c.parity_byte != 0x5C) return where + "flags changed";
    if (!expected) {
        const uint32_t mask = width(kind) == 32 ? 0xFFFFFFFFu : (1u << width(kind)) - 1;
        const char* wanted = (divisor & mask) == 0 ? "attempt to divide by zero" : "attempt to divide with overflow";
        if (stop != wanted) return where + "the processor faults; the helper gave \"" + stop + "\"";
        if (c.eax != r.eax || c.edx != r.edx) return where + "registers changed before the stop";
        return {};
    }
    if (!stop.empty()) return where + "the helper stopped with \"" + stop + "\"";
    if (c.eax != expected->eax || c.edx != expected->edx)
        return where + fmt::format("processor eax {:#x} edx {:#x}, helper eax {:#x} edx {:#x}", expected->eax,
                                   expected->edx, c.eax, c.edx);
    return {};
}

// Operands of every magnitude: a random word shifted right by a random amount.
uint32_t random_operand(std::mt19937& rng) { return rng() >> (rng() % 33 == 32 ? 31 : rng() % 32); }

const Kind KINDS[] = {Kind::div8, Kind::div16, Kind::div32, Kind::idiv8, Kind::idiv16, Kind::idiv32};

TEST(Division, AgreesWithTheProcessorOnRandomOperands) {
    std::mt19937 rng(11);
    int failures = 0, faults = 0, cases = 0;
    for (Kind kind : KINDS) {
        for (int i = 0; i < 15000; ++i) {
            Registers r{uint32_t(rng()), uint32_t(rng())};
            // Keep the high half small often enough that most cases divide.
            if (rng() & 1) r.edx = random_operand(rng);
            if (rng() % 4 == 0) r.edx = (rng() & 1) ? 0 : 0xFFFFFFFF;
            if (width(kind) == 8 && (rng() & 1)) r.eax = (r.eax & 0xFFFF00FFu) | ((rng() % 4) << 8);
            if (width(kind) == 16 && (rng() & 1)) r.edx = (r.edx & 0xFFFF0000u) | (rng() % 8);
            uint32_t divisor = random_operand(rng);
            if (rng() % 8 == 0) divisor = -divisor;
            bool faulted = false;
            const std::string diff = compare(kind, r, divisor, &faulted);
            ++cases;
            faults += faulted;
            if (!diff.empty() && failures++ < 10) ADD_FAILURE() << static_cast<int>(kind) << ": " << diff;
        }
    }
    EXPECT_EQ(failures, 0);
    // Both outcomes occur in numbers.
    EXPECT_GT(faults, cases / 20);
    EXPECT_LT(faults, cases / 2);
}

// The cases where overflow and zero divisors meet the register widths.
TEST(Division, EdgesAgreeWithTheProcessor) {
    struct Case {
        Kind kind;
        uint32_t eax, edx, divisor;
    };
    const Case cases[] = {
        {Kind::div32, 1000000, 0, 46},
        {Kind::div32, 0, 1, 1},                  // quotient 2^32
        {Kind::div32, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF},
        {Kind::div32, 5, 0, 0},
        {Kind::idiv32, 0xFFFFFFF9, 0xFFFFFFFF, 2},  // -7 / 2
        {Kind::idiv32, 7, 0, uint32_t(-2)},
        {Kind::idiv32, 0, 0x80000000, uint32_t(-1)},
        {Kind::idiv32, 0x80000000, 0xFFFFFFFF, uint32_t(-1)},  // quotient 2^31
        {Kind::idiv32, 0x80000000, 0xFFFFFFFF, 1},
        {Kind::idiv32, 0x7FFFFFFF, 0, uint32_t(-1)},
        {Kind::div16, 0xABCD0010, 0x12340000, 3},
        {Kind::div16, 0, 0x1, 1},                   // quotient 0x10000
        {Kind::div16, 5, 0, 0x10000},               // low 16 bits of the divisor are zero
        {Kind::idiv16, 0x5555FFF9, 0x7777FFFF, 2},  // -7 / 2, upper halves kept
        {Kind::idiv16, 0x0000, 0x8000, 0xFFFF},     // -2^31 / -1
        {Kind::idiv16, 0x8000, 0xFFFF, 0xFFFF},     // quotient 2^15
        {Kind::idiv16, 0x8000, 0xFFFF, 1},
        {Kind::div8, 0xDEAD0064, 0x99, 7},
        {Kind::div8, 0x1000, 0, 2},  // quotient 0x800
        {Kind::div8, 0x00FF, 0, 0x100},
        {Kind::idiv8, 0xFFF9, 0, 2},
        {Kind::idiv8, 0x8000, 0, 0xFF},
        {Kind::idiv8, 0xFF80, 0, 0xFF},  // quotient 128
        {Kind::idiv8, 0xFF80, 0, 0x01},
    };
    for (const Case& k : cases) {
        const std::string diff = compare(k.kind, {k.eax, k.edx}, k.divisor);
        EXPECT_TRUE(diff.empty()) << static_cast<int>(k.kind) << ": " << diff;
    }
}

// Results worth reading by themselves, and the exact stop texts.
TEST(Division, KnownResultsAndStops) {
    GuestContext c;
    c.eax = 1000000;
    c.edx = 0;
    div32(c, 46);
    EXPECT_EQ(c.eax, 21739u);
    EXPECT_EQ(c.edx, 6u);

    c.eax = 0xDEAD0064;
    c.edx = 0x99;
    div8(c, 7);
    EXPECT_EQ(c.eax, 0xDEAD020Eu);
    EXPECT_EQ(c.edx, 0x99u);

    struct Stop {
        Kind kind;
        uint32_t eax, edx, divisor;
        const char* message;
    };
    const Stop stops[] = {
        {Kind::div8, 0x10, 0, 0x100, "attempt to divide by zero"},
        {Kind::idiv32, 1, 0, 0, "attempt to divide by zero"},
        {Kind::idiv32, 0, 0x80000000, uint32_t(-1), "attempt to divide with overflow"},
        {Kind::idiv8, 0x8000, 0, 0xFF, "attempt to divide with overflow"},
        {Kind::div32, 0, 1, 1, "attempt to divide with overflow"},
    };
    for (const Stop& s : stops) {
        c.eax = s.eax;
        c.edx = s.edx;
        EXPECT_EQ(stop_message([&] { run_helper(c, s.kind, s.divisor); }), s.message) << static_cast<int>(s.kind);
    }
}

}  // namespace
