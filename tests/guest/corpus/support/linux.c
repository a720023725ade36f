/* The corpus programs run natively on Linux without its C library: output
   and the end through system calls, memory from mmap. */
#include "platform.h"

void platform_write(const char* text, unsigned length) {
    while (length) {
        int n;
        __asm__ volatile("int $0x80" : "=a"(n) : "a"(4), "b"(1), "c"(text), "d"(length) : "memory");
        if (n <= 0) return;
        text += n;
        length -= (unsigned)n;
    }
}

void platform_exit(int code) {
    __asm__ volatile("int $0x80" : : "a"(1), "b"(code) : "memory");
    for (;;) {}
}

void* platform_memory(unsigned size) {
    /* The old mmap call takes its six arguments in memory: anonymous,
       private, readable and writable. */
    unsigned args[6] = {0, size, 3, 0x22, (unsigned)-1, 0};
    int result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(90), "b"(args) : "memory");
    return (unsigned)result > 0xFFFFF000u ? 0 : (void*)result;
}

/* The kernel starts the program with ESP 16-byte aligned; so does GCC's
   code expect it at each call. */
__asm__(".globl _start\n"
        "_start:\n"
        "    andl $-16, %esp\n"
        "    call main\n"
        "    pushl %eax\n"
        "    pushl %eax\n"
        "    pushl %eax\n"
        "    pushl %eax\n"
        "    call platform_exit\n");
