/* CRC-32, quicksort through a comparison function, and a switch-heavy
   interpreter loop, each printing its results. */
#include "print.h"

static unsigned crc_table[256];

static void crc_init(void) {
    unsigned i, k;
    for (i = 0; i < 256; ++i) {
        unsigned c = i;
        for (k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
}

static unsigned crc32(const unsigned char* p, unsigned n) {
    unsigned c = 0xFFFFFFFFu;
    while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static unsigned seed = 12345;
static unsigned rnd(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

typedef int (*compare_fn)(const void*, const void*);

static int by_value(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return x < y ? -1 : x > y;
}
static int by_value_descending(const void* a, const void* b) { return by_value(b, a); }

static void quicksort(int* v, int lo, int hi, compare_fn cmp) {
    while (lo < hi) {
        int pivot = v[(lo + hi) / 2], i = lo, j = hi;
        while (i <= j) {
            while (cmp(&v[i], &pivot) < 0) ++i;
            while (cmp(&v[j], &pivot) > 0) --j;
            if (i <= j) {
                int t = v[i];
                v[i++] = v[j];
                v[j--] = t;
            }
        }
        if (j - lo < hi - i) {
            quicksort(v, lo, j, cmp);
            lo = i;
        } else {
            quicksort(v, i, hi, cmp);
            hi = j;
        }
    }
}

/* A small stack machine, one case per opcode. */
enum { OP_PUSH, OP_ADD, OP_SUB, OP_MUL, OP_DUP, OP_SWAP, OP_JNZ, OP_DEC, OP_PRINT, OP_HALT, OP_XOR, OP_SHL,
       OP_OVER, OP_DROP, OP_NEG, OP_AND };

static void interpret(const int* code) {
    int stack[64], sp = 0, pc = 0;
    for (;;) {
        int op = code[pc++];
        switch (op) {
            case OP_PUSH: stack[sp++] = code[pc++]; break;
            case OP_ADD: --sp; stack[sp - 1] += stack[sp]; break;
            case OP_SUB: --sp; stack[sp - 1] -= stack[sp]; break;
            case OP_MUL: --sp; stack[sp - 1] *= stack[sp]; break;
            case OP_DUP: stack[sp] = stack[sp - 1]; ++sp; break;
            case OP_SWAP: { int t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
            case OP_JNZ: { int target = code[pc++]; if (stack[--sp]) pc = target; break; }
            case OP_DEC: stack[sp - 1] -= 1; break;
            case OP_PRINT: print_dec(stack[--sp]); print_str(" "); break;
            case OP_XOR: --sp; stack[sp - 1] ^= stack[sp]; break;
            case OP_SHL: --sp; stack[sp - 1] <<= stack[sp] & 31; break;
            case OP_OVER: stack[sp] = stack[sp - 2]; ++sp; break;
            case OP_DROP: --sp; break;
            case OP_NEG: stack[sp - 1] = -stack[sp - 1]; break;
            case OP_AND: --sp; stack[sp - 1] &= stack[sp]; break;
            case OP_HALT: default: print_str("\n"); return;
        }
    }
}

int program_main(void) {
    static const char text[] = "The quick brown fox jumps over the lazy dog";
    static int values[200];
    /* factorials 10..1, and a countdown with arithmetic */
    /* the sums 10 + 9 + ... counted down, then some bit operations */
    static const int program[] = {OP_PUSH, 0,     OP_PUSH, 10,   OP_DUP,  OP_PRINT, OP_SWAP, OP_OVER,  OP_ADD, OP_SWAP,
                                  OP_DEC,  OP_DUP, OP_JNZ, 4,    OP_DROP, OP_PRINT, OP_PUSH, 0x55,     OP_PUSH, 3,
                                  OP_SHL,  OP_NEG, OP_PRINT, OP_PUSH, -7, OP_PUSH, 0xFF,   OP_AND,   OP_PRINT, OP_HALT};
    unsigned i, sum = 0;
    crc_init();
    print_str("crc32 ");
    print_hex(crc32((const unsigned char*)text, sizeof text - 1), 8);
    print_str(" ");
    print_hex(crc32((const unsigned char*)"", 0), 8);
    print_str("\n");

    for (i = 0; i < 200; ++i) values[i] = (int)(rnd() % 2001) - 1000;
    quicksort(values, 0, 199, by_value);
    for (i = 0; i < 200; i += 20) {
        print_dec(values[i]);
        print_str(" ");
    }
    for (i = 1; i < 200; ++i) sum += values[i - 1] <= values[i];
    print_str("sorted ");
    print_dec(sum);
    quicksort(values, 0, 199, by_value_descending);
    print_str(" first ");
    print_dec(values[0]);
    print_str("\n");

    interpret(program);
    return 0;
}
