// x87 operations that take more than a line of generated code.  The x87
// registers are doubles in `fpu_st`; ST(i) is element (fpu_top + i) & 7.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "cpu/guest_context.h"

double load_f80(GuestContext& c, uint32_t address);
void store_f80(GuestContext& c, uint32_t address, double value);
// Rounds to an integer by the rounding field of the control word.  Below
// 2^52 in magnitude, adding 2^52 and taking it away again rounds |x| to the
// nearest integer, ties to even, by the host's rounding (to nearest, which
// the translated arithmetic relies on as well); the other three modes move
// that result by one where it went the wrong way.  Larger values,
// infinities and NaN are integral already or stay as they are.  The sign is
// kept: -0.5 rounds to -0.0 and -0.25 up to -0.0, as on the processor.
inline double fpu_rndint(const GuestContext& c, double x) {
    constexpr double two52 = 4503599627370496.0;
    const double a = std::fabs(x);
    if (!(a < two52)) return x;
    double r = (a + two52) - two52;
    if (const unsigned rounding = (c.fpu_control >> 10) & 3; rounding != 0) {
        // Down moves a negative value's magnitude up, up a positive one's;
        // every other case (toward zero among them) moves it down.
        const bool negative = std::signbit(x);
        if (rounding == 1 ? negative : rounding == 2 && !negative)
            r += r < a ? 1.0 : 0.0;
        else
            r -= r > a ? 1.0 : 0.0;
    }
    return std::copysign(r, x);
}
// Rounded by the control word and range-checked; out of range or NaN gives
// the integer indefinite (the top bit alone).  A value strictly inside the
// 32-bit range takes the inline way (compiled C converts to int with FIST
// in its inner loops); any other the functions of x87.cpp.
uint16_t fist16_any(const GuestContext& c, double value);
uint32_t fist32_any(const GuestContext& c, double value);
uint64_t fist64_any(const GuestContext& c, double value);

// fist_in_range and the fist* conversions are always inlined: generated
// code calls them (call_computed, cpu/guest_context.h, says why).
//
// The value rounded by the control word, for -2^31 < value < 2^31 - 1: the
// truncated integer, moved by the fraction (exact, as the value is below
// 2^31) as the rounding field says.
[[gnu::always_inline]] inline bool fist_in_range(const GuestContext& c, double value, int32_t& out) {
    if (!(value > -2147483648.0 && value < 2147483647.0)) return false;
    int32_t t = static_cast<int32_t>(value);
    const double f = value - static_cast<double>(t);
    switch ((c.fpu_control >> 10) & 3) {
        case 1: t -= f < 0.0; break;
        case 2: t += f > 0.0; break;
        case 3: break;
        default:
            if (f > 0.5 || (f == 0.5 && (t & 1)))
                ++t;
            else if (f < -0.5 || (f == -0.5 && (t & 1)))
                --t;
            break;
    }
    out = t;
    return true;
}

#if defined(__SSE2__) && defined(__x86_64__)
// Rounding to nearest (the host's rounding, which the translated arithmetic
// relies on as well) and toward zero are the host's SSE conversions, one
// instruction each: out of range or NaN they give the top bit alone, the
// processor's integer indefinite of the same width.  Compiled C stores
// integers in these two modes; up and down take the way above.
inline int32_t sse_int32(unsigned rounding, double value) {
    return rounding == 0 ? _mm_cvtsd_si32(_mm_set_sd(value)) : _mm_cvttsd_si32(_mm_set_sd(value));
}

[[gnu::always_inline]] inline uint16_t fist16(const GuestContext& c, double value) {
    const unsigned rounding = (c.fpu_control >> 10) & 3;
    int32_t t;
    if (rounding == 0 || rounding == 3)
        t = sse_int32(rounding, value);
    else if (!fist_in_range(c, value, t))
        return fist16_any(c, value);
    return t >= -32768 && t <= 32767 ? static_cast<uint16_t>(t) : uint16_t(0x8000);
}

[[gnu::always_inline]] inline uint32_t fist32(const GuestContext& c, double value) {
    const unsigned rounding = (c.fpu_control >> 10) & 3;
    if (rounding == 0 || rounding == 3) return static_cast<uint32_t>(sse_int32(rounding, value));
    int32_t t;
    return fist_in_range(c, value, t) ? static_cast<uint32_t>(t) : fist32_any(c, value);
}

[[gnu::always_inline]] inline uint64_t fist64(const GuestContext& c, double value) {
    const unsigned rounding = (c.fpu_control >> 10) & 3;
    if (rounding == 0) return static_cast<uint64_t>(_mm_cvtsd_si64(_mm_set_sd(value)));
    if (rounding == 3) return static_cast<uint64_t>(_mm_cvttsd_si64(_mm_set_sd(value)));
    int32_t t;
    return fist_in_range(c, value, t) ? static_cast<uint64_t>(static_cast<int64_t>(t)) : fist64_any(c, value);
}
#else
[[gnu::always_inline]] inline uint16_t fist16(const GuestContext& c, double value) {
    int32_t t;
    if (fist_in_range(c, value, t)) return t >= -32768 && t <= 32767 ? static_cast<uint16_t>(t) : uint16_t(0x8000);
    return fist16_any(c, value);
}

[[gnu::always_inline]] inline uint32_t fist32(const GuestContext& c, double value) {
    int32_t t;
    return fist_in_range(c, value, t) ? static_cast<uint32_t>(t) : fist32_any(c, value);
}

[[gnu::always_inline]] inline uint64_t fist64(const GuestContext& c, double value) {
    int32_t t;
    return fist_in_range(c, value, t) ? static_cast<uint64_t>(static_cast<int64_t>(t)) : fist64_any(c, value);
}
#endif
void fxam(GuestContext& c);
void fprem(GuestContext& c);
void fscale(GuestContext& c);
