// The x87 helpers against the processor's x87 unit, run with the precision
// field at 53 bits (as the game's control word 0x027F has it) under each
// rounding mode.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/guest_fixture.h"
#include "cpu/x87.h"

namespace {

using X87InGuestMemory = GuestMemoryTest;

// Control word: all exceptions masked, 53-bit precision, rounding field rc.
uint16_t control_word(unsigned rc) { return uint16_t(0x027F | (rc << 10)); }

// Runs the body with the processor's control word set, restoring it after.
#define WITH_CONTROL(cw, ...)                                     \
    do {                                                          \
        uint16_t saved_cw_, wanted_cw_ = (cw);                    \
        asm volatile("fnstcw %0" : "=m"(saved_cw_));              \
        asm volatile("fnclex\n\tfldcw %0" : : "m"(wanted_cw_));   \
        __VA_ARGS__;                                              \
        asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_cw_));    \
    } while (0)

double native_frndint(unsigned rc, double x) {
    double r;
    WITH_CONTROL(control_word(rc), asm volatile("fldl %1\n\tfrndint\n\tfstpl %0" : "=m"(r) : "m"(x)));
    return r;
}
// FISTP m16, m32 or m64 by the size of T.
template <typename T>
T native_fist(unsigned rc, double x) {
    T r;
    WITH_CONTROL(control_word(rc), {
        if constexpr (sizeof(T) == 2) asm volatile("fldl %1\n\tfistps %0" : "=m"(r) : "m"(x));
        else if constexpr (sizeof(T) == 4) asm volatile("fldl %1\n\tfistpl %0" : "=m"(r) : "m"(x));
        else asm volatile("fldl %1\n\tfistpll %0" : "=m"(r) : "m"(x));
    });
    return r;
}
// FLD m80 then FSTP m64.
double native_load80(unsigned rc, const uint8_t (&bytes)[10]) {
    double r;
    WITH_CONTROL(control_word(rc), asm volatile("fldt %1\n\tfstpl %0" : "=m"(r) : "m"(bytes)));
    return r;
}
// FLD m64 then FSTP m80.
void native_store80(unsigned rc, double x, uint8_t (&bytes)[10]) {
    WITH_CONTROL(control_word(rc), asm volatile("fldl %1\n\tfstpt %0" : "=m"(bytes) : "m"(x)));
}
// FPREM repeated until complete; the condition codes of the last step.
struct PremResult {
    double value;
    uint16_t status;
};
PremResult native_fprem(double x, double y) {
    PremResult r;
    WITH_CONTROL(control_word(0), asm volatile("fldl %3\n\tfldl %2\n"
                                               "1:\n\tfprem\n\tfnstsw %%ax\n\ttestw $0x400, %%ax\n\tjnz 1b\n\t"
                                               "movw %%ax, %1\n\tfstpl %0\n\tfstp %%st(0)"
                                               : "=m"(r.value), "=m"(r.status)
                                               : "m"(x), "m"(y)
                                               : "ax", "cc"));
    return r;
}
double native_fscale(double x, double y) {
    double r;
    WITH_CONTROL(control_word(0), asm volatile("fldl %2\n\tfldl %1\n\tfscale\n\tfstpl %0\n\tfstp %%st(0)"
                                               : "=m"(r)
                                               : "m"(x), "m"(y)));
    return r;
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();

// Doubles that matter to rounding and conversion: halves and near-halves,
// the integer ranges' bounds, zeros, infinities, a quiet NaN, denormals,
// and random values of every magnitude.
std::vector<double> interesting_doubles() {
    std::vector<double> v = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                             1.0, -1.0, 3.5, -3.5, 1e-310, -1e-310, 5e-324, INF, -INF, QNAN, -QNAN,
                             32767.0, 32767.4, 32767.5, 32767.6, 32768.0, -32768.0, -32768.4, -32768.5,
                             -32768.6, -32769.0, 65535.5,
                             2147483647.0, 2147483647.4, 2147483647.5, 2147483648.0, -2147483648.0,
                             -2147483648.4, -2147483648.5, -2147483648.6, -2147483649.0, 4294967295.5,
                             9.2e18, 9.200000000000002e18, 9223372036854774784.0, 9223372036854775808.0,
                             -9223372036854775808.0, -9223372036854777856.0, -9.3e18, 1e19, -1e19, 1e300,
                             4503599627370495.5, -4503599627370495.5, 4503599627370497.0, 0x1p52, 0x1p53,
                             // Where the inline way of the integer stores ends.
                             2147483646.5, 2147483646.9, 2147483646.4, -2147483647.5, -2147483647.6,
                             -2147483647.4, 32766.5, -32767.5, -32768.5000000001, 0x1p-1074, -0x1p-1074};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 3000; ++i) {
        // Random significand, exponent spread across the integer ranges and past them.
        const double m = std::ldexp(double(rng() >> 11), -53);
        const int e = int(rng() % 80) - 8;
        double x = std::ldexp(m, e);
        if (rng() % 4 == 0) x = std::round(x * 2) / 2;  // exact halves
        if (rng() & 1) x = -x;
        v.push_back(x);
    }
    return v;
}

const char* mode_name(unsigned rc) {
    static const char* names[] = {"nearest", "down", "up", "toward zero"};
    return names[rc];
}

TEST(X87, RoundingAndIntegerStoresAgreeWithTheProcessor) {
    GuestContext c;
    int failures = 0;
    for (unsigned rc = 0; rc < 4; ++rc) {
        c.fpu_control = control_word(rc);
        for (double x : interesting_doubles()) {
            const auto report = [&](const char* what, uint64_t processor, uint64_t helper) {
                if (processor != helper && failures++ < 12)
                    ADD_FAILURE() << fmt::format("{} of {} ({:#x}), rounding {}: processor {:#x}, helper {:#x}",
                                                 what, x, bits(x), mode_name(rc), processor, helper);
            };
            report("frndint", bits(native_frndint(rc, x)), bits(fpu_rndint(c, x)));
            report("fistp m16", native_fist<uint16_t>(rc, x), fist16(c, x));
            report("fistp m32", native_fist<uint32_t>(rc, x), fist32(c, x));
            report("fistp m64", native_fist<uint64_t>(rc, x), fist64(c, x));
        }
    }
    EXPECT_EQ(failures, 0);
}

// 80-bit reals of every class, biased toward the exponents where a double
// becomes denormal, zero or infinite.
std::vector<std::array<uint8_t, 10>> interesting_f80(std::mt19937_64& rng) {
    std::vector<std::array<uint8_t, 10>> out;
    auto push = [&](uint64_t m, uint16_t w) {
        std::array<uint8_t, 10> b;
        std::memcpy(b.data(), &m, 8);
        std::memcpy(b.data() + 8, &w, 2);
        out.push_back(b);
    };
    const uint16_t exponents[] = {0, 1, 15300, 15308, 15309, 15320, 15360, 15361, 15371, 15372, 15373,
                                  16382, 16383, 16384, 17400, 17406, 17407, 17408, 17469, 17470, 0x7FFE};
    for (uint16_t e : exponents)
        for (uint64_t m : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000400ull,
                           0x8000000000000401ull, 0xC000000000000C00ull, 0xFFFFFFFFFFFFF800ull})
            for (uint16_t sign : {0, 0x8000}) {
                // Exponent 0 takes denormal significands (integer bit clear).
                push(e == 0 ? m >> 1 : m, uint16_t(e | sign));
            }
    push(0, 0);
    push(0, 0x8000);
    push(0x8000000000000000ull, 0x7FFF);  // infinities
    push(0x8000000000000000ull, 0xFFFF);
    for (int i = 0; i < 4000; ++i) {
        uint64_t m = rng() | 0x8000000000000000ull;  // normals only: the integer bit set
        uint16_t e;
        switch (rng() % 3) {
            case 0: e = uint16_t(15280 + rng() % 120); break;   // around the denormal doubles
            case 1: e = uint16_t(17380 + rng() % 100); break;   // around the double overflow
            default: e = uint16_t(1 + rng() % 0x7FFE); break;
        }
        if (rng() % 3 == 0) m &= ~((1ull << (rng() % 12)) - 1);  // ties and near-ties at 53 bits
        push(m, uint16_t(e | ((rng() & 1) ? 0x8000 : 0)));
    }
    return out;
}

TEST_F(X87InGuestMemory, LoadF80AgreesWithTheProcessorForEveryFiniteAndInfiniteValue) {
    std::mt19937_64 rng(9);
    int failures = 0;
    for (const auto& b : interesting_f80(rng)) {
        uint8_t bytes[10];
        std::memcpy(bytes, b.data(), 10);
        std::memcpy(c.mem + 0x4000, bytes, 10);
        // The helper rounds to nearest whatever the control word says, as the
        // registers hold doubles; the processor rounds at the store.
        const uint64_t processor = bits(native_load80(0, bytes));
        const uint64_t helper = bits(load_f80(c, 0x4000));
        if (processor != helper && failures++ < 12) {
            uint64_t m;
            uint16_t w;
            std::memcpy(&m, bytes, 8);
            std::memcpy(&w, bytes + 8, 2);
            ADD_FAILURE() << fmt::format("m {:#x} w {:#x}: processor {:#x}, helper {:#x}", m, w, processor, helper);
        }
    }
    EXPECT_EQ(failures, 0);
}

// Every double converts exactly, so each rounding mode gives the same bytes.
TEST_F(X87InGuestMemory, StoreF80AgreesWithTheProcessorUnderEveryRoundingMode) {
    std::mt19937_64 rng(13);
    std::vector<double> values = interesting_doubles();
    for (int i = 0; i < 3000; ++i) {
        // Random bit patterns: denormals, normals, infinities and NaNs alike.
        uint64_t b = rng();
        if (i % 5 == 0) b &= 0x800FFFFFFFFFFFFFull;                      // denormals
        if (i % 7 == 0) b |= 0x7FF0000000000000ull;                      // NaNs (quiet and signalling)
        values.push_back(from_bits(b));
    }
    values.push_back(from_bits(0x7FF0000000000001ull));  // signalling NaNs
    values.push_back(from_bits(0xFFF4000000000000ull));
    int failures = 0;
    for (unsigned rc = 0; rc < 4; ++rc) {
        c.fpu_control = control_word(rc);
        for (double x : values) {
            uint8_t processor[10];
            native_store80(rc, x, processor);
            store_f80(c, 0x8000, x);
            if (std::memcmp(processor, c.mem + 0x8000, 10) != 0 && failures++ < 12) {
                uint64_t pm, hm;
                uint16_t pw, hw;
                std::memcpy(&pm, processor, 8);
                std::memcpy(&pw, processor + 8, 2);
                std::memcpy(&hm, c.mem + 0x8000, 8);
                std::memcpy(&hw, c.mem + 0x8008, 2);
                ADD_FAILURE() << fmt::format("{:#x}, rounding {}: processor {:#x} {:#x}, helper {:#x} {:#x}", bits(x),
                                             mode_name(rc), pm, pw, hm, hw);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Through guest memory and back: every double survives store_f80 then
// load_f80 bit for bit (NaNs come back as the default NaN of their sign).
TEST_F(X87InGuestMemory, F80RoundTripKeepsEveryNumber) {
    std::mt19937_64 rng(17);
    for (int i = 0; i < 20000; ++i) {
        const double x = from_bits(rng());
        store_f80(c, 0xFFFFFFF8u, x);  // the exponent word wraps to guest address 0
        const double y = load_f80(c, 0xFFFFFFF8u);
        if (std::isnan(x)) {
            ASSERT_EQ(bits(y), std::signbit(x) ? 0xFFF8000000000000ull : 0x7FF8000000000000ull);
        } else {
            ASSERT_EQ(bits(y), bits(x)) << fmt::format("{:#x}", bits(x));
        }
    }
    EXPECT_NE(load_u16(c, 0), 0) << "the exponent word was written at the wrapped address";
}

// The 80-bit forms the processor loads as invalid operands load by the
// significand-times-power rule instead; NaN payloads aren't kept.
TEST_F(X87InGuestMemory, LoadF80OfSpecialEncodings) {
    struct Case {
        uint64_t m;
        uint16_t w;
        uint64_t expected;
    };
    const Case cases[] = {
        {0x8000000000000000ull, 0x3FFF, bits(1.0)},
        {0xC000000000000000ull, 0x7FFF, 0x7FF8000000000000ull},  // quiet NaN, payload dropped
        {0xC000000000001234ull, 0xFFFF, 0xFFF8000000000000ull},  // negative NaN keeps its sign
        {0x0000000000000000ull, 0x7FFF, bits(INF)},               // pseudo-infinity
        {0x4000000000000000ull, 0x3FFF, bits(0.5)},               // unnormal: the formula, not invalid
        {0x0000000000000001ull, 0x0000, bits(0.0)},               // 80-bit denormal
        {0x0000000000000001ull, 0x8000, bits(-0.0)},
        {0x0000000000000000ull, 0x8000, bits(-0.0)},
    };
    for (const Case& k : cases) {
        store_u64(c, 0x100, k.m);
        store_u16(c, 0x108, k.w);
        EXPECT_EQ(bits(load_f80(c, 0x100)), k.expected) << fmt::format("m {:#x} w {:#x}", k.m, k.w);
    }
    // The smallest normal double and the smallest denormal store normalised.
    store_f80(c, 0x200, 0x1p-1022);
    EXPECT_EQ(load_u64(c, 0x200), 0x8000000000000000ull);
    EXPECT_EQ(load_u16(c, 0x208), 15361);
    store_f80(c, 0x200, from_bits(1));
    EXPECT_EQ(load_u64(c, 0x200), 0x8000000000000000ull);
    EXPECT_EQ(load_u16(c, 0x208), 15372 - 63);
    store_f80(c, 0x200, -0.0);
    EXPECT_EQ(load_u64(c, 0x200), 0u);
    EXPECT_EQ(load_u16(c, 0x208), 0x8000);
}

TEST(X87, FpremAgreesWithTheProcessor) {
    std::mt19937_64 rng(19);
    std::vector<std::pair<double, double>> cases = {{-7.0, 2.0}, {7.0, -2.0}, {5.5, 1.0}, {1e300, 3.0},
                                                    {-1e300, 1e-300}, {3.0, INF}, {-0.0, 5.0}, {2.0, 3.0},
                                                    {0x1p1023, 0x1p-1074}, {1e-310, 3e-320}, {17.0, 2.0}};
    for (int i = 0; i < 3000; ++i) {
        double x = std::ldexp(double(rng() >> 11), int(rng() % 140) - 70);
        double y = std::ldexp(double(rng() >> 11), int(rng() % 100) - 50);
        if (rng() & 1) x = -x;
        if (rng() & 1) y = -y;
        if (y == 0.0) y = 1.0;
        cases.emplace_back(x, y);
    }
    GuestContext c;
    int failures = 0;
    for (auto [x, y] : cases) {
        const PremResult processor = native_fprem(x, y);
        c.fpu_top = 3;
        c.st(0) = x;
        c.st(1) = y;
        c.fpu_cc[0] = c.fpu_cc[1] = c.fpu_cc[2] = c.fpu_cc[3] = 1;
        fprem(c);
        const unsigned processor_cc = ((processor.status >> 8) & 1) | ((processor.status >> 8) & 2) |
                                      ((processor.status >> 14) & 1) << 3;  // C0, C1, C3 (C2 is 0)
        const unsigned helper_cc = c.fpu_cc[0] | (c.fpu_cc[1] << 1) | (c.fpu_cc[2] << 2) | (c.fpu_cc[3] << 3);
        if ((bits(processor.value) != bits(c.st(0)) || processor_cc != helper_cc) && failures++ < 12)
            ADD_FAILURE() << fmt::format("{} rem {}: processor {} cc {:#x}, helper {} cc {:#x}", x, y,
                                         processor.value, processor_cc, c.st(0), helper_cc);
        EXPECT_EQ(c.fpu_top, 3u);
        EXPECT_EQ(bits(c.st(1)), bits(y));
    }
    EXPECT_EQ(failures, 0);

    // Invalid operands give a NaN.
    for (auto [x, y] : {std::pair{INF, 2.0}, std::pair{1.0, 0.0}}) {
        c.st(0) = x;
        c.st(1) = y;
        fprem(c);
        EXPECT_TRUE(std::isnan(c.st(0)));
        EXPECT_TRUE(std::isnan(native_fprem(x, y).value));
    }
}

TEST(X87, FscaleAgreesWithTheProcessor) {
    std::mt19937_64 rng(23);
    std::vector<std::pair<double, double>> cases = {
        {3.0, -1.5}, {1.0, 1023.9}, {1.0, 1024.0}, {1.0, -1074.0}, {1.5, -1074.0}, {1.0, -1075.0},
        {1.0, -1e10}, {1.0, 1e10}, {0.0, 5000.0}, {0.0, 1e10}, {-0.0, 1024.0}, {INF, -2000.0},
        {-INF, -1075.0}, {0.0, INF}, {INF, -INF}, {2.0, INF}, {2.0, -INF}, {-2.0, -INF}, {INF, INF},
        {0.0, -INF}, {1e-310, 60.0}, {1e308, -2100.0}, {QNAN, 1.0}, {1.0, QNAN}, {5.0, -0.9}};
    for (int i = 0; i < 3000; ++i) {
        double x = std::ldexp(double(rng() >> 11), int(rng() % 200) - 100);
        double y = std::ldexp(double(rng() >> 11), -42) - 1024.0;  // -1024 .. +1024
        if (rng() & 1) x = -x;
        cases.emplace_back(x, y);
    }
    GuestContext c;
    int failures = 0;
    for (auto [x, y] : cases) {
        const double processor = native_fscale(x, y);
        c.fpu_top = 6;
        c.st(0) = x;
        c.st(1) = y;
        c.fpu_cc[2] = 1;
        fscale(c);
        const double helper = c.st(0);
        const bool same = std::isnan(processor) ? std::isnan(helper) : bits(processor) == bits(helper);
        if (!same && failures++ < 12)
            ADD_FAILURE() << fmt::format("{} scale {}: processor {}, helper {}", x, y, processor, helper);
        EXPECT_EQ(c.fpu_cc[2], 1);
    }
    EXPECT_EQ(failures, 0);
}

// FXAM classifies the double in ST(0); a double denormal counts as denormal
// (the processor would see it normalised in its 80-bit register).
TEST(X87, FxamClassifiesTheTopRegister) {
    struct Case {
        double x;
        uint8_t c0, c1, c2, c3;
    };
    const Case cases[] = {
        {QNAN, 1, 0, 0, 0}, {-QNAN, 1, 1, 0, 0}, {INF, 1, 0, 1, 0},   {-INF, 1, 1, 1, 0},
        {0.0, 0, 0, 0, 1},  {-0.0, 0, 1, 0, 1},  {1e-310, 0, 0, 1, 1}, {-2.5, 0, 1, 1, 0},
    };
    GuestContext c;
    c.fpu_top = 5;
    for (const Case& k : cases) {
        c.st(0) = k.x;
        fxam(c);
        EXPECT_EQ(c.fpu_cc[0], k.c0) << k.x;
        EXPECT_EQ(c.fpu_cc[1], k.c1) << k.x;
        EXPECT_EQ(c.fpu_cc[2], k.c2) << k.x;
        EXPECT_EQ(c.fpu_cc[3], k.c3) << k.x;
    }
}

}  // namespace
