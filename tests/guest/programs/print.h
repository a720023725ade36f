/* Output of the C test programs.  Natively it is a write to standard output;
   translated, a call of the fixed address 0xF0000000, which the test harness
   makes import slot 0 ("test!write": cdecl, arguments text and length). */
#ifndef GUEST_PRINT_H
#define GUEST_PRINT_H

void out(const char* text, unsigned length);

static inline void print_str(const char* s) {
    unsigned n = 0;
    while (s[n]) ++n;
    out(s, n);
}

static inline void print_hex(unsigned long long v, int digits) {
    char b[17];
    int i;
    for (i = digits - 1; i >= 0; --i) {
        b[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    out(b, (unsigned)digits);
}

static inline void print_dec(long long v) {
    char b[24];
    int i = 24;
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    do {
        b[--i] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) b[--i] = '-';
    out(b + i, (unsigned)(24 - i));
}

int program_main(void);

#endif
