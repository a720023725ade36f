/* A game of ours that plays a sound through its Miles routines the way the
   editions call theirs: cdecl calls through addresses computed at run time.
   It tells the harness where its Miles origin is (import slot 1), plays a
   441 Hz sine of 8-bit samples at 22,050 a second without end, and prints
   the driver's presence and the sample's status. */
#include "../../../guest/programs/print.h"

typedef unsigned (*call0)(void);
typedef unsigned (*call1)(unsigned);
typedef unsigned (*call2)(unsigned, unsigned);
typedef unsigned (*call3)(unsigned, unsigned, unsigned);

extern char miles_origin[];
/* Read at run time, so every call below is a computed one. */
static char* volatile origin = miles_origin;
static unsigned char wave[22050];

void out(const char* text, unsigned length) { ((void (*)(const char*, unsigned))0xF0000000u)(text, length); }
static void report_origin(char* o) { ((void (*)(char*))0xF0000001u)(o); }

void _start(void) {
    char* o = origin;
    unsigned driver = 0, sample, i;
    int x = 8192, y = 0;
    report_origin(o);
    ((call1)(o + 0x1240))((unsigned)&driver);
    /* A sine by the circle algorithm: the angle a step is 2 pi 441 / 22050,
       8235 / 65536 in fixed point; the amplitude is half of full scale. */
    for (i = 0; i < sizeof wave; ++i) {
        x -= (y * 8235) >> 16;
        y += (x * 8235) >> 16;
        wave[i] = (unsigned char)(128 + (x >> 7));
    }
    sample = ((call0)(o + 0x3580))();
    ((call3)(o + 0x3110))(sample, (unsigned)wave, sizeof wave);
    ((call2)(o + 0x2CC0))(sample, 22050);
    ((call2)(o + 0x2A80))(sample, 0);
    ((call2)(o + 0x2B40))(sample, 64);
    ((call2)(o + 0x2C00))(sample, 127);
    ((call1)(o + 0x2F90))(sample);
    print_str(driver != 0 ? "driver " : "no driver ");
    print_dec(((call1)(o + 0x28B0))(sample));
    print_str("\n");
}
