/*
 * Returns 0 in EAX, popping only the return address.
 */
#include "cpu/cpu.h"

void return_zero(GuestContext& c) {
    c.eax = 0;
    c.next_eip = load_u32(c, c.esp);
    c.esp += 4;
}
