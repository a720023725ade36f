/* 64-bit arithmetic, through libgcc's division routines (which use BSR),
   and shifts, multiplications and comparisons of 64-bit values. */
#include "print.h"

static unsigned long long x = 0x123456789ABCDEFull;

static unsigned long long next(void) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

int program_main(void) {
    static const unsigned long long edges[] = {0, 1, 2, 3, 7, 10, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull,
                                               0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 1000000007ull,
                                               0xDEADBEEFCAFEull};
    const unsigned n = sizeof edges / sizeof edges[0];
    unsigned i, j;
    unsigned long long check = 0;
    for (i = 0; i < n; ++i)
        for (j = 0; j < n; ++j) {
            unsigned long long a = edges[i], b = edges[j];
            long long sa = (long long)a, sb = (long long)b;
            if (b != 0) {
                check = check * 31 + a / b;
                check = check * 31 + a % b;
                if (!(sa == (long long)0x8000000000000000ull && sb == -1)) {
                    check = check * 31 + (unsigned long long)(sa / sb);
                    check = check * 31 + (unsigned long long)(sa % sb);
                }
            }
            check = check * 31 + a * b + (a << (b & 63)) + (a >> (b & 63)) + (unsigned long long)(sa >> (b & 63));
            check += (sa < sb) + 2 * (a < b);
        }
    print_str("edges ");
    print_hex(check, 16);
    print_str("\n");
    for (i = 0; i < 2000; ++i) {
        unsigned long long a = next(), b = next() >> (i % 64);
        long long sa = (long long)a, sb = (long long)b;
        if (b == 0) continue;
        check = check * 31 + a / b + a % b;
        if (sb != -1) check = check * 31 + (unsigned long long)(sa / sb + sa % sb);
    }
    print_str("random ");
    print_hex(check, 16);
    print_str(" ");
    print_dec((long long)(check % 1000000007ull) - 500000000);
    print_str("\n");
    return 0;
}
