/* The native side of the instruction-sequence oracle: runs every sequence of
   the table on the real processor from each shared start state and prints
   the state it leaves, one line per run (only the sequence named by the
   argument, when one is given):
     return <address pushed as the sequence's return address>
     selectors <es> <cs> <ss> <ds> <fs> <gs>
     <sequence> <case> <eax> <ecx> <edx> <ebx> <esp> <ebp> <esi> <edi> <eflags> <data hash> <stack hash>
       <x87 control word> <x87 status word> <ST(0)> ... <ST(7)>
   with each ST(i) as the bits of the double nearest to it. */
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "states.h"

struct seq_row {
    void (*run)(void);
    const char* name;
};
extern const struct seq_row __start_seqtab[], __stop_seqtab[];

void seq_run_native(struct seq_state* s, void (*seq)(void));
extern double seq_fpu_start[8];
extern uint8_t seq_fpu_saved[108];
void seq_return_point(void);

static uint8_t* map_block(uint32_t address) {
    void* p = mmap((void*)(uintptr_t)address, SEQ_BLOCK, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) {
        perror("mmap");
        return 0;
    }
    return (uint8_t*)p;
}

int main(int argc, char** argv) {
    uint8_t* data = map_block(SEQ_DATA);
    uint8_t* stack = map_block(SEQ_STACK);
    const struct seq_row* row;
    if (!data || !stack || !map_block(SEQ_HIGH)) return 1;
    uint16_t es, cs, ss, ds, fs, gs;
    __asm__("mov %%es, %0" : "=r"(es));
    __asm__("mov %%cs, %0" : "=r"(cs));
    __asm__("mov %%ss, %0" : "=r"(ss));
    __asm__("mov %%ds, %0" : "=r"(ds));
    __asm__("mov %%fs, %0" : "=r"(fs));
    __asm__("mov %%gs, %0" : "=r"(gs));
    printf("return %08x\n", (uint32_t)(uintptr_t)seq_return_point);
    printf("selectors %x %x %x %x %x %x\n", es, cs, ss, ds, fs, gs);
    for (row = __start_seqtab; row < __stop_seqtab; ++row) {
        uint32_t n;
        if (argc > 1 && strcmp(argv[1], row->name) != 0) continue;
        for (n = 0; n < SEQ_CASES; ++n) {
            struct seq_state s;
            uint32_t i;
            seq_make_state(n, &s, data, stack);
            for (i = 0; i < 8; ++i) seq_fpu_start[i] = seq_fpu_value(n, i);
            seq_run_native(&s, row->run);
            printf("%s %u %08x %08x %08x %08x %08x %08x %08x %08x %08x %016llx %016llx", row->name, n, s.eax, s.ecx,
                   s.edx, s.ebx, s.esp, s.ebp, s.esi, s.edi, s.eflags,
                   (unsigned long long)seq_hash(data, SEQ_BLOCK, 0xCBF29CE484222325ull),
                   (unsigned long long)seq_hash(stack, SEQ_BLOCK, 0xCBF29CE484222325ull));
            printf("  %04x %04x", seq_fpu_saved[0] | (seq_fpu_saved[1] << 8), seq_fpu_saved[4] | (seq_fpu_saved[5] << 8));
            for (i = 0; i < 8; ++i) {
                long double x = 0;
                double d;
                uint64_t bits;
                memcpy(&x, seq_fpu_saved + 28 + 10 * i, 10);
                d = (double)x;
                memcpy(&bits, &d, 8);
                printf(" %016llx", (unsigned long long)bits);
            }
            printf("\n");
        }
    }
    return 0;
}
