/* The corpus programs as PE files run by a test harness: output through
   import slot 0 ("test!write", cdecl: text and length), memory from a block
   of the program's own. */
#include "platform.h"

typedef void (*write_fn)(const char*, unsigned);

void platform_write(const char* text, unsigned length) { ((write_fn)0xF0000000u)(text, length); }

/* The harness sees the program end when its entry returns; an exit from
   inside (abort) goes to address 0, where the harness stops it. */
void platform_exit(int code) {
    (void)code;
    ((void (*)(void))0)();
    for (;;) {}
}

static unsigned char arena[8u << 20] __attribute__((aligned(16)));
static unsigned used;

void* platform_memory(unsigned size) {
    if (size > sizeof arena - used) return 0;
    used += size;
    return arena + used - size;
}

/* mingw-w64's compiler has main call __main, its start's constructor run;
   there are no constructors. */
void __main(void) {}

int mainCRTStartup(void) { return main(); }
