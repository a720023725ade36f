/* What the DOS test programs share: their types, the register record of
   their interrupt helpers, the memory functions freestanding code needs,
   output through INT 21h 40h and the file calls. */
#pragma once

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

struct regs {
    u32 eax, ebx, ecx, edx, esi, edi, carry;
};

void int21(struct regs* r);

/* ---- What freestanding code needs ---- */

/* Kept as loops: the compiler would otherwise make them calls of themselves. */
#define PLAIN_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))

PLAIN_LOOPS void* memset(void* to, int value, unsigned long n) {
    u8* p = to;
    while (n--) *p++ = (u8)value;
    return to;
}

PLAIN_LOOPS void* memcpy(void* to, const void* from, unsigned long n) {
    u8* p = to;
    const u8* q = from;
    while (n--) *p++ = *q++;
    return to;
}

static inline u32 length(const char* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

static inline int same(const char* a, const char* b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

/* ---- Output through INT 21h 40h ---- */

static char line[256];
static u32 line_length;

static inline void put(const char* s) {
    while (*s && line_length < sizeof line - 1) line[line_length++] = *s++;
}

static inline void put_hex(u32 v, int digits) {
    char text[9];
    for (int i = digits - 1; i >= 0; --i, v >>= 4) text[i] = "0123456789abcdef"[v & 15];
    text[digits] = 0;
    put(text);
}

static inline void put_dec(u32 v) {
    char text[11];
    int i = 10;
    text[i] = 0;
    do {
        text[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    put(text + i);
}

static inline void end_line(void) {
    line[line_length++] = '\n';
    struct regs r = {0x4000, 1, line_length, (u32)line};
    int21(&r);
    line_length = 0;
}

static inline void say(const char* s) {
    put(s);
    end_line();
}

/* ---- Files ---- */

static inline u32 open_file(const char* path, u32 service) {
    struct regs r = {service, 0, 0, (u32)path};
    int21(&r);
    return r.carry ? 0xFFFFFFFF : (r.eax & 0xFFFF);
}

static inline u32 read_file(u32 handle, void* buffer, u32 n) {
    struct regs r = {0x3F00, handle, n, (u32)buffer};
    int21(&r);
    return r.carry ? 0 : r.eax;
}

static inline void write_file(u32 handle, const char* text) {
    struct regs r = {0x4000, handle, length(text), (u32)text};
    int21(&r);
}

static inline u32 seek_file(u32 handle, u32 origin, u32 offset) {
    struct regs r = {0x4200 | origin, handle, offset >> 16, offset & 0xFFFF};
    int21(&r);
    return (r.edx & 0xFFFF) << 16 | (r.eax & 0xFFFF);
}

static inline void close_file(u32 handle) {
    struct regs r = {0x3E00, handle};
    int21(&r);
}
