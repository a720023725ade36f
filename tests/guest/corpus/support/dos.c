/* The corpus programs on DOS/4GW: output through DOS (INT 21h function 40h
   on standard output), the end through function 4Ch, memory from DPMI
   (INT 31h function 0501h). */
#include "platform.h"

void platform_write(const char* text, unsigned length) {
    unsigned written;
    __asm__ volatile("int $0x21" : "=a"(written) : "a"(0x4000), "b"(1), "c"(length), "d"(text) : "memory", "cc");
    (void)written;
}

void platform_exit(int code) {
    __asm__ volatile("int $0x21" : : "a"(0x4C00 | (code & 0xFF)) : "memory");
    for (;;) {}
}

void* platform_memory(unsigned size) {
    unsigned bx = size >> 16, cx = size & 0xFFFF, carry;
    __asm__ volatile("int $0x31\n\tsbb %%eax, %%eax"
                     : "=a"(carry), "+b"(bx), "+c"(cx)
                     : "a"(0x0501)
                     : "esi", "edi", "memory", "cc");
    return carry ? 0 : (void*)(bx << 16 | cx);
}

/* DOS/4GW hands over with ES on the program segment prefix: compiled code
   expects it flat, as DS is, for its string instructions. */
__asm__(".globl _start\n"
        "_start:\n"
        "    movw %ds, %ax\n"
        "    movw %ax, %es\n"
        "    call main\n"
        "    pushl %eax\n"
        "    call platform_exit\n");
