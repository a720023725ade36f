/* A loop around a setjmp, as an interpreter's protected call or a game's
   main loop that recovers by longjmp: each round calls three functions deep
   and the innermost leaves them all by longjmp, back to the loop, which never
   returns in between.  ROUNDS (set by the build) is the number of rounds;
   every eighth of them the program prints its checksum (ROUNDS is a
   multiple of 8). */
#include "../corpus/support/platform.h"

typedef unsigned jmp_buf[6];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int value) __attribute__((noreturn));

/* setjmp keeps EBX, ESI, EDI, EBP, ESP and the return address; longjmp
   puts them back and jumps to that address with its value (1 for 0). */
__asm__(".globl setjmp\n"
        "setjmp:\n"
        "    movl 4(%esp), %eax\n"
        "    movl %ebx, 0(%eax)\n"
        "    movl %esi, 4(%eax)\n"
        "    movl %edi, 8(%eax)\n"
        "    movl %ebp, 12(%eax)\n"
        "    leal 4(%esp), %ecx\n"
        "    movl %ecx, 16(%eax)\n"
        "    movl (%esp), %ecx\n"
        "    movl %ecx, 20(%eax)\n"
        "    xorl %eax, %eax\n"
        "    ret\n"
        ".globl longjmp\n"
        "longjmp:\n"
        "    movl 4(%esp), %edx\n"
        "    movl 8(%esp), %eax\n"
        "    testl %eax, %eax\n"
        "    jnz 1f\n"
        "    incl %eax\n"
        "1:  movl 0(%edx), %ebx\n"
        "    movl 4(%edx), %esi\n"
        "    movl 8(%edx), %edi\n"
        "    movl 12(%edx), %ebp\n"
        "    movl 16(%edx), %esp\n"
        "    jmp *20(%edx)\n");

static jmp_buf back;
static volatile unsigned mix;

/* The innermost goes back with a value of 0 to 7 (longjmp gives 1 for 0);
   what the others would do after their calls never runs. */
__attribute__((noinline)) static void third(unsigned n) {
    mix = mix * 31 + n;
    longjmp(back, (int)(n & 7));
}
__attribute__((noinline)) static void second(unsigned n) {
    mix += n;
    third(n ^ 0x5A5Au);
    mix ^= 0xDEADu;
}
__attribute__((noinline)) static void first(unsigned n) {
    second(n + 1);
    mix -= 3;
}

static void print_line(const char* label, unsigned a, unsigned b) {
    char text[64];
    unsigned n = 0;
    while (*label) text[n++] = *label++;
    for (int i = 0; i < 2; ++i) {
        unsigned v = i ? b : a;
        text[n++] = ' ';
        for (int k = 28; k >= 0; k -= 4) text[n++] = "0123456789abcdef"[(v >> k) & 15];
    }
    text[n++] = '\n';
    platform_write(text, n);
}

int main(void) {
    volatile unsigned round = 0, total = 0;
    while (round < ROUNDS) {
        const int value = setjmp(back);
        if (value == 0) first(round);
        total = total * 33 + (unsigned)value;
        if (++round % (ROUNDS / 8) == 0) print_line("after a round", round, total ^ mix);
    }
    print_line("rounds and checksum", round, total ^ mix);
    return 0;
}
