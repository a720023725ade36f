/* Integer work: a sieve of primes, a hash mixing loop and bit counting, each
   over data of its own, summed into one checksum. */
#include "../../tests/guest/programs/print.h"

static unsigned char composite[1 << 21];

static unsigned sieve(unsigned n) {
    unsigned i, j, count = 0;
    for (i = 0; i < n; ++i) composite[i] = 0;
    for (i = 2; i < n; ++i) {
        if (composite[i]) continue;
        ++count;
        for (j = i + i; j < n; j += i) composite[j] = 1;
    }
    return count;
}

static unsigned mix(unsigned rounds) {
    unsigned h = 2166136261u, x = 123456789u, i;
    for (i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        h = (h ^ (x & 0xFF)) * 16777619u;
        h += (h >> 7) | (h << 25);
        if ((int)h < 0) h -= x >> 3;
    }
    return h;
}

static unsigned bits(unsigned rounds) {
    unsigned total = 0, v = 0x9E3779B9u, i;
    for (i = 0; i < rounds; ++i) {
        unsigned w = v, n = 0;
        while (w) {
            w &= w - 1;
            ++n;
        }
        total += n;
        v = v * 1664525u + 1013904223u;
    }
    return total;
}

int program_main(void) {
    unsigned sum = 0, r;
    for (r = 0; r < 4; ++r) sum += sieve(1 << 21);
    sum ^= mix(30000000);
    sum += bits(6000000);
    print_str("integer ");
    print_hex(sum, 8);
    print_str("\n");
    return 0;
}
