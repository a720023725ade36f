/* The processor states every instruction sequence starts from, shared by the
   native runner (i386) and the translated side (the host test), so that both
   run each sequence from exactly the same registers, flags and memory. */
#ifndef SEQUENCE_STATES_H
#define SEQUENCE_STATES_H

#include <stdint.h>

/* Guest memory the sequences may touch: a data block addressed through EBP
   and a stack block around ESP.  Both sides map them at these addresses. */
#define SEQ_DATA 0x20000000u
#define SEQ_STACK 0x30000000u
#define SEQ_BLOCK 0x1000u
#define SEQ_ESP (SEQ_STACK + 0x800u)
/* A block above 2 GiB that sequences reach with addresses that wrap below 0.
   Not compared: what the sequences write there they read back. */
#define SEQ_HIGH 0xC0000000u

/* Every flag the context keeps: CF PF ZF SF DF OF. */
#define SEQ_FLAGS 0x0CC5u

#define SEQ_EDGE_CASES 256u
#define SEQ_RANDOM_CASES 64u
#define SEQ_CASES (SEQ_EDGE_CASES + SEQ_RANDOM_CASES)

struct seq_state {
    uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi, eflags;
};

static const uint32_t seq_edges[16] = {0u,          1u,          2u,          0x7Fu,       0x80u,      0xFFu,
                                       0x100u,      0x7FFFu,     0x8000u,     0xFFFFu,     0x10000u,   0x7FFFFFFFu,
                                       0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};

static inline uint32_t seq_next(uint32_t* x) {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x;
}

/* Case n: the first SEQ_EDGE_CASES pair every edge value in EAX with every
   one in EBX (the others edge values too), the rest are random. */
static inline void seq_make_state(uint32_t n, struct seq_state* s, uint8_t* data, uint8_t* stack) {
    uint32_t x = 0x9E3779B9u ^ (n * 0x85EBCA6Bu);
    uint32_t i;
    seq_next(&x);
    if (n < SEQ_EDGE_CASES) {
        s->eax = seq_edges[n % 16];
        s->ebx = seq_edges[n / 16];
        s->ecx = seq_edges[(n * 7 + 3) % 16];
        s->edx = seq_edges[(n * 11 + 5) % 16];
        s->esi = seq_edges[(n * 13 + 1) % 16];
        s->edi = seq_next(&x);
    } else {
        s->eax = seq_next(&x);
        s->ebx = seq_next(&x);
        s->ecx = seq_next(&x);
        s->edx = seq_next(&x);
        s->esi = seq_next(&x);
        s->edi = seq_next(&x);
    }
    s->esp = SEQ_ESP;
    s->ebp = SEQ_DATA;
    /* CF PF ZF SF OF from the case's bits; bit 1 always set; DF clear. */
    s->eflags = 0x2u | (seq_next(&x) & 0x08C5u);
    for (i = 0; i < SEQ_BLOCK; i += 4) {
        uint32_t a = seq_next(&x), b = seq_next(&x);
        data[i] = (uint8_t)a;
        data[i + 1] = (uint8_t)(a >> 8);
        data[i + 2] = (uint8_t)(a >> 16);
        data[i + 3] = (uint8_t)(a >> 24);
        stack[i] = (uint8_t)b;
        stack[i + 1] = (uint8_t)(b >> 8);
        stack[i + 2] = (uint8_t)(b >> 16);
        stack[i + 3] = (uint8_t)(b >> 24);
    }
}

/* The x87 start state of case n: physical register i holds seq_fpu_value(n, i),
   the stack top is 0, the condition codes are clear and the control word is
   0x027F (53-bit precision, nearest, every exception masked). */
#define SEQ_FPU_CONTROL 0x027Fu

static inline double seq_fpu_value(uint32_t n, uint32_t i) { return 1000.0 + (double)(n % 16) * 8.0 + (double)i + 0.25; }

static inline uint64_t seq_hash(const uint8_t* p, uint32_t n, uint64_t h) {
    uint32_t i;
    for (i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

#endif
