#include "cpu/division.h"

#include "sys/fatal.h"

namespace {
[[noreturn]] void divide_by_zero() { fatal_error("attempt to divide by zero"); }
[[noreturn]] void divide_overflow() { fatal_error("attempt to divide with overflow"); }
}  // namespace

void div8(GuestContext& c, uint32_t divisor) {
    const uint32_t d = divisor & 0xFF;
    if (d == 0) divide_by_zero();
    const uint32_t n = c.eax & 0xFFFF;
    const uint32_t q = n / d, r = n % d;
    if (q > 0xFF) divide_overflow();
    c.eax = (c.eax & 0xFFFF0000u) | (r << 8) | q;
}

void div16(GuestContext& c, uint32_t divisor) {
    const uint32_t d = divisor & 0xFFFF;
    if (d == 0) divide_by_zero();
    const uint32_t n = ((c.edx & 0xFFFF) << 16) | (c.eax & 0xFFFF);
    const uint32_t q = n / d, r = n % d;
    if (q > 0xFFFF) divide_overflow();
    c.eax = (c.eax & 0xFFFF0000u) | q;
    c.edx = (c.edx & 0xFFFF0000u) | r;
}

void div32(GuestContext& c, uint32_t divisor) {
    if (divisor == 0) divide_by_zero();
    if (c.edx == 0) {
        const uint32_t n = c.eax;
        c.eax = n / divisor;
        c.edx = n % divisor;
        return;
    }
    const uint64_t n = (uint64_t(c.edx) << 32) | c.eax;
    const uint64_t q = n / divisor, r = n % divisor;
    if (q > 0xFFFFFFFFull) divide_overflow();
    c.eax = static_cast<uint32_t>(q);
    c.edx = static_cast<uint32_t>(r);
}

void idiv8(GuestContext& c, uint32_t divisor) {
    const int32_t d = static_cast<int8_t>(divisor & 0xFF);
    if (d == 0) divide_by_zero();
    const int32_t n = static_cast<int16_t>(c.eax & 0xFFFF);
    const int32_t q = n / d, r = n % d;
    if (q < -128 || q > 127) divide_overflow();
    c.eax = (c.eax & 0xFFFF0000u) | ((uint32_t(r) & 0xFF) << 8) | (uint32_t(q) & 0xFF);
}

void idiv16(GuestContext& c, uint32_t divisor) {
    const int32_t d = static_cast<int16_t>(divisor & 0xFFFF);
    if (d == 0) divide_by_zero();
    const int32_t n = static_cast<int32_t>(((c.edx & 0xFFFF) << 16) | (c.eax & 0xFFFF));
    // -2^31 / -1 overflows in 32 bits; the quotient check below catches it.
    const int64_t q = int64_t(n) / d, r = int64_t(n) % d;
    if (q < -32768 || q > 32767) divide_overflow();
    c.eax = (c.eax & 0xFFFF0000u) | (uint32_t(q) & 0xFFFF);
    c.edx = (c.edx & 0xFFFF0000u) | (uint32_t(r) & 0xFFFF);
}

void idiv32(GuestContext& c, int32_t divisor) {
    if (divisor == 0) divide_by_zero();
    const int64_t n = static_cast<int64_t>((uint64_t(c.edx) << 32) | c.eax);
    if (n == INT64_MIN && divisor == -1) divide_overflow();
    const int64_t q = n / divisor, r = n % divisor;
    if (q < INT32_MIN || q > INT32_MAX) divide_overflow();
    c.eax = static_cast<uint32_t>(q);
    c.edx = static_cast<uint32_t>(r);
}
