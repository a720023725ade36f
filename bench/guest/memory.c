/* Memory work: byte, word and string-instruction copies and fills, and a
   strided checksum, over buffers larger than the first-level cache. */
#include "../../tests/guest/programs/print.h"

#define SIZE (1 << 20)
static unsigned char src[SIZE], dst[SIZE];

static void copy_bytes(unsigned char* d, const unsigned char* s, unsigned n) {
    while (n--) *d++ = *s++;
}

static void copy_words(unsigned* d, const unsigned* s, unsigned n) {
    unsigned i;
    for (i = 0; i < n; ++i) d[i] = s[i];
}

static void copy_string(void* d, const void* s, unsigned n) {
    __asm__ volatile("cld; rep movsl" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

static void fill_string(void* d, unsigned value, unsigned n) {
    __asm__ volatile("cld; rep stosl" : "+D"(d), "+c"(n) : "a"(value) : "memory");
}

static unsigned strided(const unsigned char* p, unsigned stride) {
    unsigned i, sum = 0;
    for (i = 0; i < SIZE; i += stride) sum = sum * 33 + p[i];
    return sum;
}

int program_main(void) {
    unsigned r, i, sum = 0;
    for (i = 0; i < SIZE; ++i) src[i] = (unsigned char)(i * 7 + (i >> 9));
    for (r = 0; r < 240; ++r) {
        copy_bytes(dst, src, SIZE);
        sum += dst[r * 4099 % SIZE];
        copy_words((unsigned*)src, (const unsigned*)dst, SIZE / 4);
        copy_string(dst, src + 4, SIZE / 4 - 1);
        sum += dst[r * 7919 % SIZE];
        fill_string(dst, r * 0x01010101u, SIZE / 4);
        sum += strided(src, 64 + r);
    }
    print_str("memory ");
    print_hex(sum, 8);
    print_str("\n");
    return 0;
}
