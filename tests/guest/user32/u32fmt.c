/* U32FMT.EXE: a table of formats through wsprintfA and wvsprintfA, each
   result printed as its count and its bytes in hexadecimal.  Rows marked W
   are what Windows does and must print the same under Wine; rows marked R
   are the runtime's own answers. */
#include "../kernel32/k32.h"

struct row {
    char kind; /* 'W' or 'R' */
    const char* format;
    unsigned values[4]; /* a value of STRING_A or STRING_B is that string's address */
};

#define STRING_A 0xA0000001u
#define STRING_B 0xA0000002u

static char string_a[3001];
static const char string_b[] = "ab\xE8";

static const struct row rows[] = {
    {'W', "plain text", {0}},
    {'W', "%d|%i|%u", {0xFFFFFFF9u, 42, 0xFFFFFFFFu}},
    {'W', "%d %d %u", {0x80000000u, 0, 0}},
    {'W', "%x|%X|%x", {0xABCDEF, 0xABCDEF, 0}},
    {'W', "%-4d|%04d|%4c|%-3c|", {42, 42, 0x141, 'z'}},
    {'W', "%c%c", {0xE9, 0x100}},
    {'W', "\xE9%s", {STRING_B}},
    {'W', "%s|%-6s|%6s|", {STRING_B, STRING_B, STRING_B}},
    {'W', "%hd %hu %lu %ld", {0x1FFFF, 0x1FFFF, 7, 0xFFFFFFFFu}},
    {'W', "%lx|%lX", {0xFF, 0xFF}},
    {'W', "%%|ab%", {0}},
    {'W', "%10x|%-10X|%010u", {0xBEEF, 0xBEEF, 99}},
    {'R', "%05d|%06i", {0xFFFFFFFBu, 0xFFFFFF85u}},
    {'R', "%#x|%#X|%#o", {255, 255, 8}},
    {'R', "%.3s|%.1d|%.0s", {STRING_B, 12345, STRING_B}},
    {'R', "%5%|%3q%d|%-3q|", {7}},
    {'R', "%+d|% d|%+5d", {5, 5, 5}},
    {'R', "%lld|%hhd|%lhd", {1, 2, 3}},
};

/* The long rows: a %s of so many characters, and a huge width. */
static const unsigned long_lengths[] = {1022, 1023, 1024, 3000};

static char buffer[4096];

static void print_result(const char* label, unsigned index, unsigned count) {
    put(label);
    put(" ");
    put_dec(index);
    put(" ");
    put_dec(count);
    put(":");
    if (text_length(buffer) > 0) put(" ");
    put_bytes(buffer, text_length(buffer));
    put("\n");
}

/* A result near the buffer's limit: the count, the length and the bytes
   around the cut (the buffer was filled with 0x55 before). */
static void print_cut(unsigned count, unsigned from, unsigned bytes) {
    put(" ");
    put_dec(count);
    put(" ");
    put_dec(text_length(buffer));
    put(" ");
    put_bytes(buffer + from, bytes);
    put("\n");
}

static unsigned value_of(unsigned v) {
    if (v == STRING_A) return (unsigned)string_a;
    if (v == STRING_B) return (unsigned)string_b;
    return v;
}

void mainCRTStartup(void) {
    put("begin U32FMT\n");
    for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const struct row* r = &rows[i];
        unsigned v[4];
        for (int k = 0; k < 4; ++k) v[k] = value_of(r->values[k]);
        char label[] = "? wsprintfA";
        label[0] = r->kind;
        fill_bytes(buffer, 0, sizeof buffer);
        print_result(label, i, (unsigned)wsprintfA(buffer, r->format, v[0], v[1], v[2], v[3]));
        char list_label[] = "? wvsprintfA";
        list_label[0] = r->kind;
        fill_bytes(buffer, 0, sizeof buffer);
        print_result(list_label, i, (unsigned)wvsprintfA(buffer, r->format, (va_list)v));
    }
    for (unsigned i = 0; i < sizeof long_lengths / sizeof long_lengths[0]; ++i) {
        fill_bytes(string_a, 'a', long_lengths[i]);
        string_a[long_lengths[i]] = 0;
        fill_bytes(buffer, 0x55, sizeof buffer);
        put("W long ");
        put_dec(long_lengths[i]);
        print_cut((unsigned)wsprintfA(buffer, "%s", string_a), 1022, 4);
    }
    fill_bytes(buffer, 0x55, sizeof buffer);
    put("W wide 2000");
    print_cut((unsigned)wsprintfA(buffer, "%2000d", 5), 1020, 6);
    fill_bytes(buffer, 0x55, sizeof buffer);
    put("R wide 2000000000");
    print_cut((unsigned)wsprintfA(buffer, "%2000000000d|", 5), 1020, 6);
    put("end U32FMT\n");
    ExitProcess(0);
}
