/* Start-up: a small program with a large uninitialised area, of which it
   touches one byte in each mebibyte, as a game's start touches a little of
   its tables and buffers.  It prints a checksum and ends; its time from exec
   to exit is mostly the start and end of whatever runs it. */
#include "../corpus/support/platform.h"

#define AREA (128u << 20)

static unsigned char area[AREA];

static void print_hex(unsigned v) {
    char text[] = "start 00000000\n";
    for (int i = 13; i >= 6; --i, v >>= 4) text[i] = "0123456789abcdef"[v & 15];
    platform_write(text, sizeof text - 1);
}

int main(void) {
    unsigned sum = 0;
    for (unsigned at = 0; at < AREA; at += 1u << 20) {
        sum = sum * 31 + area[at];
        area[at] = (unsigned char)(at >> 20);
    }
    for (unsigned at = 0; at < AREA; at += 1u << 20) sum = sum * 31 + area[at];
    print_hex(sum);
    return 0;
}
