#include "k32.h"

void put_n(const char* text, unsigned length) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

unsigned text_length(const char* text) {
    const volatile char* t = text;  /* else the compiler calls strlen */
    unsigned n = 0;
    while (t[n]) ++n;
    return n;
}

void put(const char* text) { put_n(text, text_length(text)); }

void put_dec(unsigned value) {
    char digits[12];
    int i = 12;
    do {
        digits[--i] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    put_n(digits + i, 12 - i);
}

void put_hex(unsigned value) {
    char digits[10];
    int i = 10;
    do {
        digits[--i] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    digits[--i] = 'x';
    digits[--i] = '0';
    put_n(digits + i, 10 - i);
}

void put_bytes(const void* bytes, unsigned length) {
    const unsigned char* b = bytes;
    char pair[3] = {0, 0, ' '};
    for (unsigned i = 0; i < length; ++i) {
        pair[0] = "0123456789abcdef"[b[i] >> 4];
        pair[1] = "0123456789abcdef"[b[i] & 15];
        put_n(pair, i + 1 < length ? 3 : 2);
    }
}

void put_line(const char* label, unsigned value) {
    put(label);
    put(" ");
    put_dec(value);
    put("\n");
}

void put_line_hex(const char* label, unsigned value) {
    put(label);
    put(" ");
    put_hex(value);
    put("\n");
}

void put_system_time(const char* label, const SYSTEMTIME* t) {
    put(label);
    put(" ");
    put_dec(t->wYear);
    put(" ");
    put_dec(t->wMonth);
    put(" ");
    put_dec(t->wDay);
    put(" ");
    put_dec(t->wDayOfWeek);
    put(" ");
    put_dec(t->wHour);
    put(" ");
    put_dec(t->wMinute);
    put(" ");
    put_dec(t->wSecond);
    put(" ");
    put_dec(t->wMilliseconds);
    put("\n");
}

int same_bytes(const void* a, const void* b, unsigned length) {
    const volatile unsigned char *x = a, *y = b;
    for (unsigned i = 0; i < length; ++i)
        if (x[i] != y[i]) return 0;
    return 1;
}

void fill_bytes(void* at, int value, unsigned length) {
    volatile unsigned char* p = at;
    for (unsigned i = 0; i < length; ++i) p[i] = (unsigned char)value;
}

/* What the compiler may call for copies and clearing. */
void* memset(void* at, int value, unsigned length) {
    fill_bytes(at, value, length);
    return at;
}

void* memcpy(void* to, const void* from, unsigned length) {
    volatile unsigned char* t = to;
    const volatile unsigned char* f = from;
    for (unsigned i = 0; i < length; ++i) t[i] = f[i];
    return to;
}
