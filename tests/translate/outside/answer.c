/* A PE program of its own for the outside project: its entry computes a
   checksum through a switch and returns it, which the runtime reports. */
static unsigned step(unsigned i) {
    switch (i % 5) {
        case 0: return i * 3;
        case 1: return i ^ 0x55;
        case 2: return (i << 2) & 0xFFFF;
        case 3: return i / 3;
        default: return 7;
    }
}

unsigned mainCRTStartup(void) {
    unsigned sum = 0, i;
    for (i = 1; i <= 2000; ++i) sum = sum * 31 + step(i);
    return sum;
}
