// What the OpenGL renderer hands to OpenGL, without OpenGL: the mirrored
// depth functions, the blend factor tables, scissor rectangles from clip
// windows, the runs a batch is cut into, the rows of a 2D layer that are
// uploaded, the levels a texture can give, and the clear depths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/glide_gl/glide_gl.h"

namespace {

// Each test walks a table of inputs with hand-worked answers through one conversion helper, and
// prints the input of the case that fails. The depth buffer holds oow, which is 1/w, so a nearer
// surface has the larger number; this is why comparisons come out swapped and why a clear depth is
// a reciprocal. The tests share no state, but the batch test passes one pair of vectors to several
// split_runs calls and so relies on each call replacing what they held.
TEST(GlideGlTables, DepthFunctionsAreMirroredBecauseTheBufferHoldsOow) {
    // Less on w turns into greater on oow: w 2 is nearer than w 4, and 0.5 is greater than 0.25.
    // Equal and not equal keep their sense, and numbers past 7 compare as always.
    const std::pair<uint32_t, GLenum> cases[] = {
        {0, GL_NEVER},   {1, GL_GREATER}, {2, GL_EQUAL},  {3, GL_GEQUAL},      {4, GL_LESS},
        {5, GL_NOTEQUAL}, {6, GL_LEQUAL}, {7, GL_ALWAYS}, {8, GL_ALWAYS}, {0xFFFFFFFF, GL_ALWAYS},
    };
    for (const auto& [glide, gl] : cases) EXPECT_EQ(gl_depth_function(glide), gl) << glide;
}

// The two tables part at 2, 6 and 15. At 2 and 6 the colour meant is that of the opposite side,
// and 15 is the source colour as a destination factor but plain one as a source factor. Numbers
// without an entry of their own, such as 8 or 0x80000000, must give one, while 7 gives zero.
TEST(GlideGlTables, BlendFactorsFollowBothTables) {
    struct Case {
        uint32_t glide;
        GLenum source, destination;
    } cases[] = {
        {0, GL_ZERO, GL_ZERO},
        {1, GL_SRC_ALPHA, GL_SRC_ALPHA},
        {2, GL_DST_COLOR, GL_SRC_COLOR},
        {3, GL_ONE, GL_ONE},
        {4, GL_ONE, GL_ONE},
        {5, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {6, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {7, GL_ZERO, GL_ZERO},
        {8, GL_ONE, GL_ONE},
        {14, GL_ONE, GL_ONE},
        {15, GL_ONE, GL_SRC_COLOR},
        {16, GL_ONE, GL_ONE},
        {0x80000000, GL_ONE, GL_ONE},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(gl_source_factor(k.glide), k.source) << k.glide;
        EXPECT_EQ(gl_destination_factor(k.glide), k.destination) << k.glide;
    }
}

// The clip is min x, min y, max x, max y with the maxima exclusive, and y is scaled without being
// flipped. At scale 3 the window 333, 17, 601, 250 starts at 999, 51 and is 268 * 3 = 804 wide and
// 233 * 3 = 699 high. An inverted window must give a size of 0, not a negative one. The 0x7FFFFFFF
// case expects the corner limited to 640 by 480 before it shows in the product, hence 3840, 2880.
TEST(GlideGlTables, TheScissorIsTheClipWindowAtTheScaleFromGuestRowZero) {
    struct Case {
        std::array<uint32_t, 4> clip;
        unsigned scale;
        GlRect rect;
    } cases[] = {
        {{0, 0, 640, 240}, 2, {0, 0, 1280, 480}},  // the upper half of the guest screen
        {{0, 0, 640, 480}, 1, {0, 0, 640, 480}},
        {{0, 0, 640, 480}, 6, {0, 0, 3840, 2880}},
        {{333, 17, 601, 250}, 3, {999, 51, 804, 699}},
        {{50, 300, 51, 470}, 4, {200, 1200, 4, 680}},
        {{10, 20, 30, 40}, 5, {50, 100, 100, 100}},
        {{0, 10, 640, 0}, 1, {0, 10, 640, 0}},         // max y below min y: nothing
        {{700, 0, 640, 480}, 2, {1280, 0, 0, 960}},    // min x past the screen
        {{0x7FFFFFFF, 0x7FFFFFFF, 640, 480}, 6, {3840, 2880, 0, 0}},  // no overflow
    };
    for (const Case& k : cases) {
        const GlRect r = gl_scissor(k.clip, k.scale);
        EXPECT_EQ(r, k.rect) << k.clip[0] << "," << k.clip[1] << "," << k.clip[2] << "," << k.clip[3] << " at "
                             << k.scale << ": " << r.x << "," << r.y << "," << r.width << "," << r.height;
    }
    for (unsigned scale = 1; scale <= 6; ++scale)
        EXPECT_EQ(gl_scissor({0, 0, 640, 480}, scale), (GlRect{0, 0, GLsizei(640 * scale), GLsizei(480 * scale)}));
}

// The initialisers run x, y, r, g, b, a, oow, sow, tow, so 0.5, 0.25 and 0.125 are the oow values.
// The numbers differ from field to field and from vertex to vertex, so a field copied to the wrong
// place shows.
GlideTriangle triangle(uint32_t state, float x0, float y0, float x1, float y1, float x2, float y2) {
    GlideTriangle t;
    t.state = state;
    t.v[0] = {x0, y0, 1, 2, 3, 4, 0.5f, 6, 7};
    t.v[1] = {x1, y1, 11, 12, 13, 14, 0.25f, 16, 17};
    t.v[2] = {x2, y2, 21, 22, 23, 24, 0.125f, 26, 27};
    return t;
}

TEST(GlideGlTables, ABatchIsCutIntoRunsOfOneSnapshotLeavingCulledTrianglesOut) {
    GlideBatch batch;
    batch.states.resize(3);
    batch.states[1].settings.cull_mode = 1;  // skips negative area
    batch.states[2].settings.cull_mode = 2;  // skips positive area
    // Doubled area 10 * 10 - 0 * 0 = 100.
    const GlideTriangle clockwise = triangle(0, 0, 0, 10, 0, 0, 10);  // area > 0, y down
    auto with = [](GlideTriangle t, uint32_t state) {
        t.state = state;
        return t;
    };
    // Swapping two vertices keeps the outline and turns the area from 100 to -100, which is all
    // that culling looks at.
    auto mirrored = [](GlideTriangle t) {
        std::swap(t.v[1], t.v[2]);
        return t;
    };
    struct Case {
        const char* what;
        std::vector<GlideTriangle> triangles;
        // A run is snapshot index, first vertex, vertex count: {1, 3, 6} is snapshot 1, from
        // vertex 3 on, for two triangles. Because a culled triangle leaves no vertices behind, the
        // runs on both sides of it touch and must be joined when they use the same snapshot.
        std::vector<GlRun> runs;
    } cases[] = {
        {"one snapshot", {clockwise, clockwise, clockwise}, {{0, 0, 9}}},
        {"snapshots change", {clockwise, with(clockwise, 1), with(clockwise, 1), clockwise},
         {{0, 0, 3}, {1, 3, 6}, {0, 9, 3}}},
        {"cull 1 skips the mirrored one", {with(clockwise, 1), with(mirrored(clockwise), 1)}, {{1, 0, 3}}},
        {"cull 2 skips the clockwise one", {with(clockwise, 2), with(mirrored(clockwise), 2)}, {{2, 0, 3}}},
        {"a culled triangle between two of one snapshot", {clockwise, with(mirrored(clockwise), 1), clockwise},
         {{0, 0, 6}}},
        {"area 0 and not finite", {triangle(0, 0, 0, 5, 5, 10, 10), triangle(0, 0, 0, NAN, 0, 0, 10),
                                   triangle(0, 0, 0, INFINITY, 0, 0, 10), clockwise},
         {{0, 0, 3}}},
        {"nothing left", {triangle(0, 1, 1, 1, 1, 1, 1)}, {}},
    };
    std::vector<float> vertices;
    std::vector<GlRun> runs;
    for (const Case& k : cases) {
        batch.triangles = k.triangles;
        split_runs(batch, 0, batch.triangles.size(), vertices, runs);
        EXPECT_EQ(runs, k.runs) << k.what;
        // Checks that the vertices written are the ones the runs cover, so a skipped triangle
        // can't leave its floats in the buffer and shift the later runs.
        std::size_t count = 0;
        for (const GlRun& r : runs) count += r.count;
        EXPECT_EQ(vertices.size(), count * GL_VERTEX_FLOATS) << k.what;
    }
    // The vertex layout: x, y, oow, r, g, b, a, sow, tow.
    batch.triangles = {clockwise};
    split_runs(batch, 0, 1, vertices, runs);
    const std::vector<float> first(vertices.begin(), vertices.begin() + GL_VERTEX_FLOATS);
    // oow moves from seventh place in the Glide vertex to third here, next to x and y.
    EXPECT_EQ(first, (std::vector<float>{0, 0, 0.5f, 1, 2, 3, 4, 6, 7}));
    // A piece of a batch.
    batch.triangles = {clockwise, with(clockwise, 1), clockwise};
    split_runs(batch, 1, 3, vertices, runs);
    // First vertices count from the start of the piece, not of the batch: triangle 1 of the batch
    // begins at vertex 0.
    EXPECT_EQ(runs, (std::vector<GlRun>{{1, 0, 3}, {0, 3, 3}}));
}

// The rows come back as an inclusive pair, first and last, and an image holding nothing but
// LFB_KEY gives no pair at all. Rows between the two count even if they are untouched: pixels in
// rows 200, 17 and 340 give 17 to 340.
TEST(GlideGlTables, ALayerUploadsTheRowsFromItsFirstToItsLast2dPixel) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> pixels;  // (x, y) written
        std::optional<std::pair<uint32_t, uint32_t>> rows;
    } cases[] = {
        {{}, std::nullopt},
        {{{0, 0}}, std::pair{0u, 0u}},
        {{{639, 479}}, std::pair{479u, 479u}},
        {{{5, 200}, {600, 17}, {320, 340}}, std::pair{17u, 340u}},
        {{{0, 0}, {639, 479}}, std::pair{0u, 479u}},
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> image(LFB_PIXELS, LFB_KEY);
        for (const auto& [x, y] : k.pixels) image[y * 640 + x] = 0;
        EXPECT_EQ(layer_rows(image), k.rows);
    }
    // The inverted key is a pixel.
    std::vector<uint16_t> image(LFB_PIXELS, LFB_KEY);
    // This pixel lies in row 100, beyond the 50 rows that the shortened span further down covers,
    // which is why that call finds nothing.
    image[100 * 640 + 7] = 0xF81E;
    EXPECT_EQ(layer_rows(image), (std::pair{100u, 100u}));
    // A short image is read only as far as it goes.
    EXPECT_EQ(layer_rows(std::span<const uint16_t>(image.data(), 640 * 50)), std::nullopt);
}

// Gives each level exactly w * h pixels, so that a case fails on its sizes alone and not on its
// pixel count.
GlideTexture texture_of(std::vector<std::pair<uint64_t, uint64_t>> sizes) {
    GlideTexture t;
    for (const auto& [w, h] : sizes) t.levels.push_back({w, h, std::vector<uint32_t>(w * h)});
    return t;
}

// Levels are counted from the largest down until one doesn't halve the one before, where a side of
// 1 stays 1: 8x1 is followed by 4x1. After 64x64 comes 16x16 instead of 32x32, so one level is
// usable. A bad first level leaves 0.
TEST(GlideGlTables, OnlyAWholeMipmapChainReachesOpenGL) {
    struct Case {
        const char* what;
        GlideTexture texture;
        std::size_t levels;
    } cases[] = {
        {"no levels", texture_of({}), 0},
        {"a full chain 8:1", texture_of({{256, 32}, {128, 16}, {64, 8}, {32, 4}, {16, 2}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}), 9},
        {"a chain that stops early", texture_of({{64, 64}, {32, 32}, {16, 16}}), 3},
        {"a level of the wrong size", texture_of({{64, 64}, {16, 16}, {8, 8}}), 1},
        {"too wide", texture_of({{512, 512}}), 0},
        {"not a power of two", texture_of({{48, 48}}), 0},
        {"empty level", texture_of({{0, 1}}), 0},
        {"ten levels", texture_of({{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2},
                                   {1, 1}, {1, 1}}), 9},
    };
    for (const Case& k : cases) EXPECT_EQ(usable_levels(k.texture), k.levels) << k.what;
    GlideTexture short_pixels = texture_of({{8, 8}, {4, 4}});
    // A 4x4 level needs 16 pixels; with 15 it must be refused, or an upload would read past the
    // end.
    short_pixels.levels[1].pixels.resize(15);
    EXPECT_EQ(usable_levels(short_pixels), 1u);
}

// Depth 4 is stored as 1/4. 0xFFFF is a special case that gives exactly 0, the smallest oow, and
// not 1/65535.
TEST(GlideGlTables, AClearOfDepthDStoresOneOverDAnd0xFFFFTheFarthest) {
    EXPECT_EQ(gl_clear_depth(0xFFFF), 0.0f);
    EXPECT_EQ(gl_clear_depth(1), 1.0f);
    EXPECT_EQ(gl_clear_depth(4), 0.25f);
    EXPECT_EQ(gl_clear_depth(0), std::numeric_limits<float>::infinity());  // the clear limits it to 1
}

}  // namespace
