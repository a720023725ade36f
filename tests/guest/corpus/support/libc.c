/* The corpus programs' C library: the part of the standard C library that
   the corpus code bases use, written for them, the same in every build. */
#include <ctype.h>
#include <errno.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform.h"

/* Loops must stay loops: GCC would turn them into calls of these very
   functions. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")

void* memcpy(void* d, const void* s, size_t n) {
    unsigned char* o = d;
    const unsigned char* i = s;
    while (n--) *o++ = *i++;
    return d;
}

void* memmove(void* d, const void* s, size_t n) {
    unsigned char* o = d;
    const unsigned char* i = s;
    if (o < i) {
        while (n--) *o++ = *i++;
    } else {
        while (n--) o[n] = i[n];
    }
    return d;
}

void* memset(void* d, int c, size_t n) {
    unsigned char* o = d;
    while (n--) *o++ = (unsigned char)c;
    return d;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char *x = a, *y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

void* memchr(const void* s, int c, size_t n) {
    const unsigned char* p = s;
    for (; n; --n, ++p)
        if (*p == (unsigned char)c) return (void*)p;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char* a, const char* b, size_t n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
        if (!*a) return 0;
    }
    return 0;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

char* strrchr(const char* s, int c) {
    const char* last = 0;
    for (;; ++s) {
        if (*s == (char)c) last = s;
        if (!*s) return (char*)last;
    }
}

char* strcpy(char* d, const char* s) {
    char* o = d;
    while ((*o++ = *s++)) {}
    return d;
}

char* strncpy(char* d, const char* s, size_t n) {
    size_t i = 0;
    for (; i < n && s[i]; ++i) d[i] = s[i];
    for (; i < n; ++i) d[i] = 0;
    return d;
}

char* strcat(char* d, const char* s) {
    strcpy(d + strlen(d), s);
    return d;
}

char* strstr(const char* h, const char* n) {
    size_t len = strlen(n);
    for (; *h; ++h)
        if (strncmp(h, n, len) == 0) return (char*)h;
    return len == 0 ? (char*)h : 0;
}

char* strerror(int e) {
    (void)e;
    return "error";
}

int isdigit(int c) { return c >= '0' && c <= '9'; }
int isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int isupper(int c) { return c >= 'A' && c <= 'Z'; }
int islower(int c) { return c >= 'a' && c <= 'z'; }
int isalpha(int c) { return isupper(c) || islower(c); }
int isalnum(int c) { return isalpha(c) || isdigit(c); }
int isxdigit(int c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int isprint(int c) { return c >= 0x20 && c < 0x7F; }
int toupper(int c) { return islower(c) ? c - 32 : c; }
int tolower(int c) { return isupper(c) ? c + 32 : c; }

static int error_number;
int* __errno(void) { return &error_number; }

/* newlib's math library keeps lgamma's sign in its per-thread record
   (1,084 bytes on the i386), which is all it asks of it: through a call
   where newlib is built for Linux, through a pointer elsewhere. */
static unsigned reent_record[1024];
void* __getreent(void) { return reent_record; }
void* _impure_ptr = reent_record;

/* Memory: blocks with a 16-byte header holding their capacity, from chunks
   the platform gives; freed blocks wait on a list of their capacity (16-byte
   steps up to 4 KiB, powers of two above) for the next request of it. */
#define SMALL_LIMIT 4096u
#define CHUNK (4u << 20)

struct block {
    size_t capacity;
    struct block* next_free;
    size_t pad[2];
};

static struct block* small_free[SMALL_LIMIT / 16 + 1];
static struct block* large_free[32];
static unsigned char* chunk_next;
static size_t chunk_left;

static size_t capacity_for(size_t n, struct block*** list) {
    if (n <= SMALL_LIMIT) {
        size_t c = (n + 15) & ~(size_t)15;
        if (c == 0) c = 16;
        *list = &small_free[c / 16];
        return c;
    }
    unsigned k = 13;
    while (((size_t)1 << k) < n) ++k;
    *list = &large_free[k];
    return (size_t)1 << k;
}

void* malloc(size_t n) {
    struct block** list;
    if (n > ((size_t)1 << 30)) return 0;
    size_t capacity = capacity_for(n, &list);
    struct block* b = *list;
    if (b) {
        *list = b->next_free;
        return b + 1;
    }
    size_t need = capacity + sizeof(struct block);
    if (need > chunk_left) {
        size_t size = need > CHUNK ? need : CHUNK;
        chunk_next = platform_memory(size);
        if (!chunk_next) return 0;
        chunk_left = size;
    }
    b = (struct block*)chunk_next;
    chunk_next += need;
    chunk_left -= need;
    b->capacity = capacity;
    return b + 1;
}

void free(void* p) {
    if (!p) return;
    struct block* b = (struct block*)p - 1;
    struct block** list;
    capacity_for(b->capacity, &list);
    b->next_free = *list;
    *list = b;
}

void* calloc(size_t n, size_t size) {
    if (size && n > (size_t)-1 / size) return 0;
    void* p = malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}

void* realloc(void* p, size_t n) {
    if (!p) return malloc(n);
    struct block* b = (struct block*)p - 1;
    if (n <= b->capacity) return p;
    void* q = malloc(n);
    if (!q) return 0;
    memcpy(q, p, b->capacity);
    free(p);
    return q;
}

void exit(int code) { platform_exit(code); }

void abort(void) {
    static const char text[] = "abort\n";
    platform_write(text, sizeof text - 1);
    platform_exit(134);
}

int abs(int v) { return v < 0 ? -v : v; }
long labs(long v) { return v < 0 ? -v : v; }

unsigned long strtoul(const char* s, char** end, int base) {
    unsigned long v = 0;
    while (isspace(*s)) ++s;
    if (*s == '+') ++s;
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        base = 16;
    } else if (base == 0) {
        base = s[0] == '0' ? 8 : 10;
    }
    for (;; ++s) {
        int d = isdigit(*s) ? *s - '0' : isalpha(*s) ? tolower(*s) - 'a' + 10 : 99;
        if (d >= base) break;
        v = v * (unsigned long)base + (unsigned long)d;
    }
    if (end) *end = (char*)s;
    return v;
}

long strtol(const char* s, char** end, int base) {
    while (isspace(*s)) ++s;
    if (*s == '-') return -(long)strtoul(s + 1, end, base);
    return (long)strtoul(s, end, base);
}

int atoi(const char* s) { return (int)strtol(s, 0, 10); }

/* A heap sort: no recursion, no memory. */
static void swap_bytes(unsigned char* a, unsigned char* b, size_t n) {
    while (n--) {
        unsigned char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

static void sift(unsigned char* base, size_t start, size_t n, size_t size, int (*compare)(const void*, const void*)) {
    size_t root = start;
    while (2 * root + 1 < n) {
        size_t child = 2 * root + 1;
        if (child + 1 < n && compare(base + child * size, base + (child + 1) * size) < 0) ++child;
        if (compare(base + root * size, base + child * size) >= 0) return;
        swap_bytes(base + root * size, base + child * size, size);
        root = child;
    }
}

void qsort(void* base, size_t n, size_t size, int (*compare)(const void*, const void*)) {
    unsigned char* b = base;
    if (n < 2) return;
    for (size_t i = n / 2; i-- > 0;) sift(b, i, n, size, compare);
    for (size_t end = n - 1; end > 0; --end) {
        swap_bytes(b, b + end * size, size);
        sift(b, 0, end, size, compare);
    }
}

/* Formatting: %d %i %u %x %X %o %c %s %p %% with flags "-0+ #", width,
   precision and the length modifiers hh h l ll z j t.  Floating-point
   conversions print their argument's bits in hexadecimal between "<" and
   ">": the corpus programs format numbers themselves. */
struct sink {
    char* out;
    size_t size, length;
};

static void put(struct sink* s, char c) {
    if (s->length + 1 < s->size) s->out[s->length] = c;
    ++s->length;
}

static void put_padded(struct sink* s, const char* text, size_t n, int width, int left, char pad) {
    int fill = width > (int)n ? width - (int)n : 0;
    if (!left && pad == '0' && n && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        put(s, *text++);
        --n;
    }
    if (!left)
        while (fill-- > 0) put(s, pad);
    while (n--) put(s, *text++);
    if (left)
        while (fill-- > 0) put(s, ' ');
}

int vsnprintf(char* out, size_t size, const char* f, va_list ap) {
    struct sink s = {out, size, 0};
    for (; *f; ++f) {
        if (*f != '%') {
            put(&s, *f);
            continue;
        }
        int left = 0, plus = 0, space = 0, alt = 0, width = 0, precision = -1, length = 0;
        char pad = ' ';
        for (;; ++f) {
            if (f[1] == '-') left = 1;
            else if (f[1] == '0') pad = '0';
            else if (f[1] == '+') plus = 1;
            else if (f[1] == ' ') space = 1;
            else if (f[1] == '#') alt = 1;
            else break;
        }
        ++f;
        if (*f == '*') {
            width = va_arg(ap, int);
            if (width < 0) left = 1, width = -width;
            ++f;
        } else {
            while (isdigit(*f)) width = width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(ap, int);
                ++f;
            } else {
                while (isdigit(*f)) precision = precision * 10 + (*f++ - '0');
            }
        }
        for (;; ++f) {
            if (*f == 'h') length = length == -1 ? -2 : -1;
            else if (*f == 'l') ++length;
            else if (*f == 'z' || *f == 'j' || *f == 't') length = *f == 'j' ? 2 : 1;
            else if (*f == 'L') length = 2;
            else break;
        }
        char buffer[72];
        char* end = buffer + sizeof buffer;
        char* p = end;
        unsigned long long u = 0;
        int negative = 0;
        switch (*f) {
            case 'd': case 'i': {
                long long v = length >= 2 ? va_arg(ap, long long) : length == 1 ? va_arg(ap, long) : va_arg(ap, int);
                if (length == -1) v = (short)v;
                if (length == -2) v = (signed char)v;
                negative = v < 0;
                u = negative ? 0ull - (unsigned long long)v : (unsigned long long)v;
                goto number;
            }
            case 'u': case 'x': case 'X': case 'o': case 'p':
                if (*f == 'p') {
                    u = (uintptr_t)va_arg(ap, void*);
                    alt = 1;
                } else {
                    u = length >= 2 ? va_arg(ap, unsigned long long)
                        : length == 1 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
                    if (length == -1) u = (unsigned short)u;
                    if (length == -2) u = (unsigned char)u;
                }
            number: {
                const unsigned base = *f == 'o' ? 8 : (*f == 'x' || *f == 'X' || *f == 'p') ? 16 : 10;
                const char* digits = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                int n = 0;
                do {
                    *--p = digits[u % base];
                    u /= base;
                    ++n;
                } while (u);
                if (precision == 0 && n == 1 && *p == '0') ++p, n = 0;
                while (n < precision) *--p = '0', ++n;
                if (precision >= 0) pad = ' ';
                if (alt && base == 16 && (*f == 'p' || n)) {
                    *--p = *f == 'X' ? 'X' : 'x';
                    *--p = '0';
                }
                if (negative) *--p = '-';
                else if (plus && base == 10 && *f != 'u') *--p = '+';
                else if (space && base == 10 && *f != 'u') *--p = ' ';
                put_padded(&s, p, (size_t)(end - p), width, left, pad);
                break;
            }
            case 'c':
                buffer[0] = (char)va_arg(ap, int);
                put_padded(&s, buffer, 1, width, left, ' ');
                break;
            case 's': {
                const char* t = va_arg(ap, const char*);
                if (!t) t = "(null)";
                size_t n = 0;
                while (t[n] && (precision < 0 || n < (size_t)precision)) ++n;
                put_padded(&s, t, n, width, left, ' ');
                break;
            }
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
                union {
                    double d;
                    unsigned long long u;
                } v;
                v.d = va_arg(ap, double);
                *--p = '>';
                for (int i = 0; i < 16; ++i, v.u >>= 4) *--p = "0123456789abcdef"[v.u & 15];
                *--p = '<';
                put_padded(&s, p, (size_t)(end - p), width, left, ' ');
                break;
            }
            case '%': put(&s, '%'); break;
            case 0: --f; break;
            default: put(&s, *f); break;
        }
    }
    if (size) out[s.length < size ? s.length : size - 1] = 0;
    return (int)s.length;
}

int snprintf(char* out, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(out, size, format, ap);
    va_end(ap);
    return n;
}

int sprintf(char* out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(out, (size_t)1 << 30, format, ap);
    va_end(ap);
    return n;
}

int printf(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    platform_write(text, n < (int)sizeof text ? (unsigned)n : sizeof text - 1);
    return n;
}

int puts(const char* s) {
    platform_write(s, strlen(s));
    platform_write("\n", 1);
    return 0;
}

int sscanf(const char* s, const char* format, ...) {
    (void)s;
    (void)format;
    return 0;
}

FILE* stdin;

char* fgets(char* s, int size, FILE* stream) {
    (void)s;
    (void)size;
    (void)stream;
    return 0;
}

/* Time: the clock always reads 2001-09-09 01:46:40 UTC. */
time_t time(time_t* out) {
    time_t t = 1000000000;
    if (out) *out = t;
    return t;
}

static long long days_from_civil(long long y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct tm* gmtime(const time_t* t) {
    static struct tm tm;
    long long s = *t, days = s / 86400, rest = s % 86400;
    if (rest < 0) rest += 86400, --days;
    tm.tm_hour = (int)(rest / 3600);
    tm.tm_min = (int)(rest / 60 % 60);
    tm.tm_sec = (int)(rest % 60);
    tm.tm_wday = (int)(((days % 7) + 11) % 7);
    long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = (int)(doy - (153 * mp + 2) / 5 + 1);
    const int m = (int)(mp < 10 ? mp + 3 : mp - 9);
    const long long y = yoe + era * 400 + (m <= 2);
    tm.tm_year = (int)(y - 1900);
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_yday = (int)(days - days_from_civil(y, 1, 1));
    tm.tm_isdst = 0;
    return &tm;
}

struct tm* localtime(const time_t* t) { return gmtime(t); }

time_t mktime(struct tm* tm) {
    long long y = tm->tm_year + 1900LL + tm->tm_mon / 12;
    int m = tm->tm_mon % 12;
    if (m < 0) m += 12, --y;
    return days_from_civil(y, m + 1, 1) * 86400 + (tm->tm_mday - 1) * 86400LL + tm->tm_hour * 3600LL +
           tm->tm_min * 60LL + tm->tm_sec;
}

double difftime(time_t a, time_t b) { return (double)(a - b); }
