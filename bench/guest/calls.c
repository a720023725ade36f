/* Calls: an interpreter dispatching through a table of functions, a switch
   over opcodes, and recursion. */
#include "../../tests/guest/programs/print.h"

typedef unsigned (*op_fn)(unsigned, unsigned);

static unsigned op_add(unsigned a, unsigned b) { return a + b; }
static unsigned op_sub(unsigned a, unsigned b) { return a - b; }
static unsigned op_xor(unsigned a, unsigned b) { return a ^ b; }
/* The multiplier is made odd, so that the product can't lose bits of a, nor become 0 unless a is
   0. */
static unsigned op_mul(unsigned a, unsigned b) { return a * (b | 1); }
/* The second mask is for a rotation by 0: 32 - 0 would be an undefined shift by 32, but masked it
   is 0 and the result is a. */
static unsigned op_rot(unsigned a, unsigned b) { return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31)); }
static unsigned op_min(unsigned a, unsigned b) { return a < b ? a : b; }
static unsigned op_max(unsigned a, unsigned b) { return a > b ? a : b; }
/* Halving before adding avoids overflow but drops both low bits: 3 and 5 give 1 + 2 = 3. */
static unsigned op_avg(unsigned a, unsigned b) { return (a >> 1) + (b >> 1); }

/* The size must match the mask of 7 in through_table. */
static op_fn table[8] = {op_add, op_sub, op_xor, op_mul, op_rot, op_min, op_max, op_avg};

static unsigned through_table(unsigned rounds) {
    unsigned acc = 1, x = 12345, i;
    for (i = 0; i < rounds; ++i) {
        /* The index is taken from bits 16 to 18, since the low bits of such a generator repeat
           after short periods. */
        x = x * 1103515245u + 12345u;
        acc = table[(x >> 16) & 7](acc, x);
    }
    return acc;
}

static unsigned through_switch(unsigned rounds) {
    unsigned acc = 7, x = 999, i;
    for (i = 0; i < rounds; ++i) {
        x = x * 69069u + 1u;
        /* Sixteen values are possible; 12 to 15 share the default case. */
        switch ((x >> 20) & 15) {
            case 0: acc += x; break;
            case 1: acc -= x >> 3; break;
            case 2: acc ^= x << 1; break;
            case 3: acc = acc * 3 + 1; break;
            case 4: acc = (acc >> 1) | (acc << 31); break;
            case 5: acc += 17; break;
            case 6: acc ^= 0x5555; break;
            case 7: acc -= 1; break;
            case 8: acc = ~acc; break;
            case 9: acc += acc >> 4; break;
            case 10: acc ^= x; break;
            case 11: acc *= 5; break;
            default: acc += i; break;
        }
    }
    return acc;
}

/* fib(30) is 832040 and takes about 2.7 million calls. */
static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int program_main(void) {
    unsigned sum = through_table(25000000);
    sum ^= through_switch(30000000);
    sum += fib(30);
    print_str("calls ");
    print_hex(sum, 8);
    print_str("\n");
    return 0;
}
