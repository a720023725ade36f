/* More of the stb libraries, for the large program: stb_image_resize
   scales pictures of our own with each filter, edge mode and colour
   space; stb_perlin samples its noises; stb_rect_pack packs rectangles.
   Each prints a checksum of what it made. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "stb_image_resize.h"
#define STB_PERLIN_IMPLEMENTATION
#include "stb_perlin.h"
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"

static unsigned fnv(const void* bytes, size_t n) {
    const unsigned char* p = bytes;
    unsigned h = 2166136261u;
    while (n--) h = (h ^ *p++) * 16777619u;
    return h;
}

static void resize(void) {
    enum { W = 97, H = 61 };
    static unsigned char rgba[W * H * 4];
    static float floats[W * H * 4];
    for (int i = 0; i < W * H * 4; ++i) {
        rgba[i] = (unsigned char)((i * 7) ^ (i >> 5));
        floats[i] = (float)((i * 37) % 1000) / 999.0f;
    }
    static const int sizes[][2] = {{40, 25}, {200, 130}, {97, 30}, {13, 121}};
    static unsigned char out[200 * 130 * 4];
    static float fout[200 * 130 * 4];
    static unsigned short wout[200 * 130 * 4];
    for (int s = 0; s < 4; ++s) {
        const int w = sizes[s][0], h = sizes[s][1];
        unsigned sums = 0;
        for (int filter = STBIR_FILTER_BOX; filter <= STBIR_FILTER_MITCHELL; ++filter)
            for (int edge = STBIR_EDGE_CLAMP; edge <= STBIR_EDGE_ZERO; ++edge)
                for (int space = STBIR_COLORSPACE_LINEAR; space <= STBIR_COLORSPACE_SRGB; ++space) {
                    if (!stbir_resize_uint8_generic(rgba, W, H, 0, out, w, h, 0, 4, 3, 0, (stbir_edge)edge,
                                                    (stbir_filter)filter, (stbir_colorspace)space, 0))
                        printf("resize failed\n");
                    sums = sums * 31 + fnv(out, (size_t)(w * h * 4));
                }
        stbir_resize_float(floats, W, H, 0, fout, w, h, 0, 4);
        unsigned f = fnv(fout, (size_t)(w * h * 4) * sizeof(float));
        stbir_resize_uint16_generic((unsigned short*)rgba, W / 2, H, 0, wout, w, h, 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                    STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, 0);
        unsigned u16 = fnv(wout, (size_t)(w * h * 4) * sizeof(unsigned short));
        stbir_resize_subpixel(rgba, W, H, 0, out, w, h, 0, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_REFLECT,
                              STBIR_EDGE_CLAMP, STBIR_FILTER_CUBICBSPLINE, STBIR_FILTER_TRIANGLE,
                              STBIR_COLORSPACE_SRGB, 0, 1.3f, 0.9f, 0.25f, 0.5f);
        printf("resize %dx%d %08x %08x %08x %08x\n", w, h, sums, f, u16, fnv(out, (size_t)(w * h * 4)));
    }
}

static void noise(void) {
    double sum = 0, ridge = 0, fbm = 0, turbulence = 0;
    for (int i = 0; i < 4000; ++i) {
        const float x = (float)i * 0.173f, y = (float)(i % 37) * 0.31f, z = (float)(i % 11) * 0.57f;
        sum += stb_perlin_noise3(x, y, z, 0, 0, 0);
        sum += stb_perlin_noise3_seed(x, y, z, 16, 16, 16, i & 7);
        ridge += stb_perlin_ridge_noise3(x, y, z, 2.0f, 0.5f, 1.0f, 4);
        fbm += stb_perlin_fbm_noise3(x, y, z, 2.0f, 0.5f, 5);
        turbulence += stb_perlin_turbulence_noise3(x, y, z, 2.0f, 0.5f, 5);
    }
    printf("perlin %.6f %.6f %.6f %.6f\n", sum, ridge, fbm, turbulence);
}

static void pack(void) {
    enum { N = 300 };
    static stbrp_rect rects[N];
    static stbrp_node nodes[512];
    unsigned s = 99;
    for (int heuristic = STBRP_HEURISTIC_Skyline_BL_sortHeight; heuristic <= STBRP_HEURISTIC_Skyline_BF_sortHeight;
         ++heuristic) {
        for (int i = 0; i < N; ++i) {
            s = s * 1103515245u + 12345u;
            rects[i].id = i;
            rects[i].w = (int)(4 + (s >> 16) % 40);
            rects[i].h = (int)(4 + (s >> 8) % 30);
        }
        stbrp_context context;
        stbrp_init_target(&context, 512, 512, nodes, 512);
        stbrp_setup_heuristic(&context, heuristic);
        const int all = stbrp_pack_rects(&context, rects, N);
        int packed = 0;
        unsigned h = 0;
        for (int i = 0; i < N; ++i)
            if (rects[i].was_packed) {
                ++packed;
                h = h * 131 + (unsigned)(rects[i].x * 512 + rects[i].y);
            }
        printf("pack %d %d %d %08x\n", heuristic, all, packed, h);
    }
}

int main(void) {
    unsigned short cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    resize();
    noise();
    pack();
    return 0;
}
