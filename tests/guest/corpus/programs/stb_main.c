/* The stb libraries on pictures of our own: each is drawn, written as PNG,
   BMP, TGA and JPEG into memory by stb_image_write, read back by
   stb_image, compressed into DXT blocks by stb_dxt; stb_ds keeps a table
   of what was seen and stb_sprintf formats the report. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STBI_NO_STDIO
#define STBI_NO_SIMD
#define STBI_NO_THREAD_LOCALS
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#define STB_DXT_IMPLEMENTATION
#include "stb_dxt.h"
#define STB_DS_IMPLEMENTATION
#include "stb_ds.h"
#define STB_SPRINTF_IMPLEMENTATION
#include "stb_sprintf.h"

#define SIDE 160

struct buffer {
    unsigned char* bytes;
    int length;
};

static void append(void* context, void* data, int size) {
    struct buffer* b = context;
    b->bytes = realloc(b->bytes, (size_t)(b->length + size));
    memcpy(b->bytes + b->length, data, (size_t)size);
    b->length += size;
}

static unsigned fnv(const unsigned char* p, size_t n) {
    unsigned h = 2166136261u;
    while (n--) h = (h ^ *p++) * 16777619u;
    return h;
}

static void say(const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    stbsp_vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    printf("%s", line);
}

static void draw(unsigned char* rgba, int picture) {
    unsigned s = 1234567u * (unsigned)(picture + 1);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            unsigned char* p = rgba + 4 * (y * SIDE + x);
            s = s * 1664525u + 1013904223u;
            int cx = x - SIDE / 2, cy = y - SIDE / 2;
            p[0] = (unsigned char)((x * 3 + picture * 40) ^ (y >> 2));
            p[1] = (unsigned char)(((cx * cx + cy * cy) >> (4 + picture % 3)) + (s >> 29));
            p[2] = (unsigned char)((x + y) * (picture + 1));
            p[3] = (unsigned char)(255 - ((x * y) >> 6));
        }
}

int main(void) {
    /* 53-bit precision, which translated code computes at. */
    unsigned short cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    struct {
        char* key;
        int value;
    }* seen = NULL;
    unsigned char* rgba = malloc(SIDE * SIDE * 4);
    for (int picture = 0; picture < 6; ++picture) {
        draw(rgba, picture);
        struct buffer png = {0, 0}, bmp = {0, 0}, tga = {0, 0}, jpg = {0, 0};
        stbi_write_png_compression_level = 6 + picture % 3;
        stbi_write_png_to_func(append, &png, SIDE, SIDE, 4, rgba, SIDE * 4);
        stbi_write_bmp_to_func(append, &bmp, SIDE, SIDE, 3, rgba);
        stbi_write_tga_to_func(append, &tga, SIDE, SIDE, 4, rgba);
        stbi_write_jpg_to_func(append, &jpg, SIDE, SIDE, 3, rgba, 70 + picture * 5);
        say("picture %d: png %d bytes %08x, bmp %d %08x, tga %d %08x, jpg %d %08x\n", picture, png.length,
            fnv(png.bytes, (size_t)png.length), bmp.length, fnv(bmp.bytes, (size_t)bmp.length), tga.length,
            fnv(tga.bytes, (size_t)tga.length), jpg.length, fnv(jpg.bytes, (size_t)jpg.length));
        struct buffer* files[] = {&png, &bmp, &tga, &jpg};
        const char* names[] = {"png", "bmp", "tga", "jpg"};
        for (int f = 0; f < 4; ++f) {
            int w = 0, h = 0, n = 0;
            unsigned char* back = stbi_load_from_memory(files[f]->bytes, files[f]->length, &w, &h, &n, 4);
            if (!back) {
                say("  %s: %s\n", names[f], stbi_failure_reason());
                continue;
            }
            char key[32];
            stbsp_snprintf(key, sizeof key, "%s/%08x", names[f], fnv(back, (size_t)(w * h * 4)));
            shput(seen, key, picture);
            say("  %s: %dx%d, %d channels, pixels %08x, same as drawn: %s\n", names[f], w, h, n,
                fnv(back, (size_t)(w * h * 4)), memcmp(back, rgba, SIDE * SIDE * 4) == 0 ? "yes" : "no");
            stbi_image_free(back);
            free(files[f]->bytes);
        }
        unsigned dxt = 2166136261u;
        for (int by = 0; by < SIDE; by += 4)
            for (int bx = 0; bx < SIDE; bx += 4) {
                unsigned char block[64], out[16];
                for (int y = 0; y < 4; ++y) memcpy(block + 16 * y, rgba + 4 * ((by + y) * SIDE + bx), 16);
                stb_compress_dxt_block(out, block, 1, (bx + by) % 8 ? STB_DXT_NORMAL : STB_DXT_HIGHQUAL);
                dxt = (dxt ^ fnv(out, 16)) * 16777619u;
            }
        say("  dxt5 %08x\n", dxt);
    }
    say("distinct pictures read: %d\n", (int)shlen(seen));
    say("formats: %d %u %x %.3f %g %e %s\n", -12345, 4000000000u, 0xBEEF, 3.14159265, 1e-7, 6.02214076e23, "end");
    shfree(seen);
    free(rgba);
    return 0;
}
