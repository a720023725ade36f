#include "cpu/x87.h"

#include <bit>
#include <cmath>
#include <limits>

double load_f80(GuestContext& c, uint32_t address) {
    const uint64_t m = load_u64(c, address);
    const uint16_t w = load_u16(c, address + 8);
    const int e = w & 0x7FFF;
    const bool negative = (w & 0x8000) != 0;
    double v;
    if (e == 0 && m == 0) {
        v = 0.0;
    } else if (e == 0x7FFF) {
        v = (m << 1) == 0 ? std::numeric_limits<double>::infinity()
                          : std::bit_cast<double>(uint64_t(0x7FF8000000000000ull));
    } else {
        // significand x 2^(e - 16446), scaled exactly in the host's extended
        // format and rounded once to double: values below 2^-1022 become the
        // double denormals the processor's conversion gives, not zero.
        const long double exact = std::ldexp(static_cast<long double>(m), e - 16446);
        v = static_cast<double>(exact);
    }
    return negative ? -v : v;
}

void store_f80(GuestContext& c, uint32_t address, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
    const uint32_t exponent = (bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;
    uint64_t significand;
    uint16_t e80;
    if (exponent == 0x7FF) {
        significand = (fraction << 11) | 0x8000000000000000ull;
        // A NaN is quiet in an x87 register: loading a signalling one sets
        // its quiet bit, as the processor does.
        if (fraction != 0) significand |= 0x4000000000000000ull;
        e80 = 0x7FFF;
    } else if (exponent != 0) {
        significand = (fraction << 11) | 0x8000000000000000ull;
        e80 = static_cast<uint16_t>(exponent + 15360);
    } else if (fraction == 0) {
        significand = 0;
        e80 = 0;
    } else {
        const int n = std::countl_zero(fraction);
        significand = fraction << n;
        e80 = static_cast<uint16_t>(15372 - n);
    }
    store_u64(c, address, significand);
    store_u16(c, address + 8, e80 | sign);
}

uint16_t fist16_any(const GuestContext& c, double value) {
    const double a = fpu_rndint(c, value);
    if (!(a >= -32768.0 && a <= 32767.0)) return 0x8000;
    return static_cast<uint16_t>(static_cast<int16_t>(a));
}

uint32_t fist32_any(const GuestContext& c, double value) {
    const double a = fpu_rndint(c, value);
    if (!(a >= -2147483648.0 && a <= 2147483647.0)) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(a));
}

uint64_t fist64_any(const GuestContext& c, double value) {
    const double a = fpu_rndint(c, value);
    // Every integral double in [-2^63, 2^63) fits, as on the processor.
    if (!(a >= -9223372036854775808.0 && a < 9223372036854775808.0)) return 0x8000000000000000ull;
    return static_cast<uint64_t>(static_cast<int64_t>(a));
}

void fxam(GuestContext& c) {
    const double x = c.st(0);
    c.fpu_cc[1] = std::signbit(x) ? 1 : 0;
    uint8_t c3, c2, c0;
    switch (std::fpclassify(x)) {
        case FP_NAN: c3 = 0, c2 = 0, c0 = 1; break;
        case FP_INFINITE: c3 = 0, c2 = 1, c0 = 1; break;
        case FP_ZERO: c3 = 1, c2 = 0, c0 = 0; break;
        case FP_SUBNORMAL: c3 = 1, c2 = 1, c0 = 0; break;
        default: c3 = 0, c2 = 1, c0 = 0; break;
    }
    c.fpu_cc[0] = c0;
    c.fpu_cc[2] = c2;
    c.fpu_cc[3] = c3;
}

void fprem(GuestContext& c) {
    double& x = c.st(0);
    const double y = c.st(1);
    c.fpu_cc[2] = 0;
    if (std::isinf(y) && std::isfinite(x)) {
        c.fpu_cc[0] = c.fpu_cc[1] = c.fpu_cc[3] = 0;  // quotient 0, ST(0) unchanged
        return;
    }
    const double r = std::fmod(x, y);
    // The processor also reports the low three bits of the quotient (C0 = Q2,
    // C3 = Q1, C1 = Q0); they come from the remainder by 8|y|, each step exact.
    if (std::isfinite(r) && y != 0.0) {
        const double ay = std::fabs(y);
        // When 8|y| overflows, |x| is already below it.
        double q8 = std::isfinite(8.0 * ay) ? std::fabs(std::fmod(x, 8.0 * ay)) : std::fabs(x);
        unsigned q = 0;
        for (unsigned bit = 4; bit != 0; bit >>= 1) {
            if (q8 >= bit * ay) {
                q8 -= bit * ay;
                q |= bit;
            }
        }
        c.fpu_cc[0] = (q >> 2) & 1;
        c.fpu_cc[3] = (q >> 1) & 1;
        c.fpu_cc[1] = q & 1;
    }
    x = r;
}

void fscale(GuestContext& c) {
    double& x = c.st(0);
    const double y = c.st(1);
    if (std::isnan(x) || std::isnan(y)) {
        x = std::isnan(x) ? x : y;
        return;
    }
    if (std::isinf(y)) {
        // Scaling by 2^+inf or 2^-inf: zero times infinity and infinity times
        // zero are invalid; everything else overflows or vanishes.
        if ((y > 0 && x == 0.0) || (y < 0 && std::isinf(x))) x = std::numeric_limits<double>::quiet_NaN();
        else if (y > 0) x = std::copysign(std::numeric_limits<double>::infinity(), x);
        else x = std::copysign(0.0, x);
        return;
    }
    // The exact product, with the exponent clamped far past the double range
    // so that zeros stay zeros and infinities stay infinities.
    const double n = std::trunc(y);
    const int e = n > 4096.0 ? 4096 : n < -4096.0 ? -4096 : static_cast<int>(n);
    x = std::ldexp(x, e);
}
