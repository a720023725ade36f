/* x86emu, the X server's real-mode x86 emulator, running a game of ours
   (game16.c, built for real mode): its instruction loop decodes every
   instruction and dispatches on its opcode through a table of 256
   handlers.  The game prints through interrupt 60h.  Its failures, a
   division by zero (the emulator's interrupt 0) and the game's own error
   interrupt 61h, leave the emulator by longjmp from inside the handler,
   three calls below the emulator's loop, with the failing instruction's
   address and the registers shown by the emulator's own debugging
   functions (it is built with them); the program is then started again
   and goes on with its next task. */
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "x86emu.h"

extern const unsigned char game16[];
extern const unsigned game16_size;

/* The game's segment, and all the memory the emulator is given. */
enum { SEGMENT = 0x1000, MEMORY = 0x20000 };
static unsigned char memory[MEMORY];
static jmp_buf failed;

void printk(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("%s", text);
}

static void service(int number) {
    (void)number;
    switch (M.x86.R_AH) {
        case 0: printf("%c", M.x86.R_AL); break;
        case 1: {
            const unsigned base = (unsigned)M.x86.R_DS << 4;
            for (unsigned at = M.x86.R_SI; memory[base + (at & 0xFFFF)]; ++at) printf("%c", memory[base + (at & 0xFFFF)]);
            break;
        }
        case 2: printf("%d", (int)M.x86.R_EBX); break;
        default: printf("unknown service %d\n", M.x86.R_AH); break;
    }
}

static void divide_error(int number) {
    (void)number;
    longjmp(failed, 0x10000);
}

static void game_error(int number) {
    (void)number;
    longjmp(failed, (int)M.x86.R_EAX | 0x20000);
}

static void start(void) {
    memset(&M.x86, 0, sizeof M.x86);
    M.x86.R_CS = M.x86.R_DS = M.x86.R_ES = M.x86.R_SS = SEGMENT;
    M.x86.R_EIP = 0;
    M.x86.R_ESP = 0xFFF0;
    M.x86.R_FLG = F_ALWAYS_ON;
    /* The address of each instruction is kept, for a failure to name. */
    M.x86.debug = DEBUG_SAVE_IP_CS_F;
}

int main(void) {
    static X86EMU_intrFuncs handlers[256];
    static int failures;
    memcpy(memory + SEGMENT * 16, game16, game16_size);
    M.mem_base = (unsigned long)memory;
    M.mem_size = sizeof memory;
    handlers[0] = divide_error;
    handlers[0x60] = service;
    handlers[0x61] = game_error;
    X86EMU_setupIntrFuncs(handlers);
    const int code = setjmp(failed);
    if (code) {
        ++failures;
        printf("the task failed at %04x:%04x: %s %x\n", M.x86.saved_cs, M.x86.saved_ip,
               code & 0x10000 ? "division by zero" : "game error", code & 0xFFFF);
        M.x86.debug |= DEBUG_TRACE_F;
        X86EMU_trace_regs();
    }
    /* Every failure comes back here; a normal end is the game's HLT. */
    start();
    X86EMU_exec();
    printf("failures %d, halted at %04x:%04x\n", failures, M.x86.R_CS, M.x86.R_IP);
    return 0;
}
