// Vertices, the batch and its snapshots, clears and the buffer swap.
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "glide_fixture.h"
#include "host/glide/glide_calls.h"

namespace {

using GlideTriangles = GlideFixture;
using Clock = std::chrono::steady_clock;

// The colour of front-buffer render pixel (x, y).
uint32_t front_pixel(GuestContext& c, uint32_t x, uint32_t y) {
    const auto picture = glide_front_buffer(c);
    return picture->pixels[std::size_t{y} * picture->width + x];
}

TEST_F(GlideTriangles, VertexPositionsSnapToASixteenthOfAPixel) {
    const std::pair<float, float> cases[] = {
        {786444.0f, 12.0f},  // the float nearest 786432 + 12.03, with the bias
        {12.03f, 12.0f},     // 192.48 rounds to 192
        {12.03125f, 12.0625f},  // 192.5 rounds away from zero
        {-12.03125f, -12.0625f},
        {393215.5f, 393215.5f},  // below the bias threshold
        {393216.0f, -393216.0f},
        {0.0f, 0.0f},
    };
    for (const auto& [in, out] : cases) {
        const GlideVertex v = read_gr_vertex(c, vertex(in, in));
        EXPECT_EQ(v.x, out) << in;
        EXPECT_EQ(v.y, out) << in;
    }
    const GlideVertex v = read_gr_vertex(c, vertex(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(v.r, 3);
    EXPECT_EQ(v.g, 4);
    EXPECT_EQ(v.b, 5);
    EXPECT_EQ(v.a, 6);
    EXPECT_EQ(v.oow, 7);
    EXPECT_EQ(v.sow, 8);
    EXPECT_EQ(v.tow, 9);
}

TEST_F(GlideTriangles, PolygonsAreDrawnAsFansAroundTheirFirstVertex) {
    open();
    const uint32_t array = scratch(60 * 6);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t v = vertex(static_cast<float>(i), static_cast<float>(10 * i));
        for (uint32_t k = 0; k < 60; k += 4) store_u32(c, array + 60 * i + k, load_u32(c, v + k));
    }
    const uint32_t list = scratch(16);
    const uint32_t order[4] = {5, 1, 3, 2};
    for (uint32_t i = 0; i < 4; ++i) store_u32(c, list + 4 * i, order[i]);

    struct FanCase {
        std::string_view name;
        uint32_t count;
        std::vector<std::array<float, 3>> triangles;  // x of each vertex
    };
    const FanCase cases[] = {
        {"_grDrawPolygonVertexList@8", 2, {}},
        {"_grDrawPolygonVertexList@8", 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"_grDrawPlanarPolygonVertexList@8", 3, {{0, 1, 2}}},
        {"_grAADrawPolygonVertexList@8", 4, {{0, 1, 2}, {0, 2, 3}}},
        {"_grDrawPolygon@12", 4, {{5, 1, 3}, {5, 3, 2}}},
        {"_grAADrawPolygon@12", 0, {}},
    };
    for (const FanCase& k : cases) {
        SCOPED_TRACE(k.name);
        glide().batch.clear();
        if (k.name.starts_with("_grDrawPolygon@") || k.name.starts_with("_grAADrawPolygon@"))
            call(k.name, {k.count, list, array});
        else
            call(k.name, {k.count, array});
        const auto& tris = glide().batch.triangles;
        ASSERT_EQ(tris.size(), k.triangles.size());
        for (std::size_t t = 0; t < tris.size(); ++t)
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(tris[t].v[i].x, k.triangles[t][i]);
                EXPECT_EQ(tris[t].v[i].y, 10 * k.triangles[t][i]);
            }
    }
}

TEST_F(GlideTriangles, AGuestVertexCountIsBoundedBeforeItLoops) {
    open();
    call("_grDrawPolygonVertexList@8", {0xFFFFFFFFu, scratch(60)});
    EXPECT_EQ(glide().batch.triangles.size(), MAX_POLYGON_VERTICES - 2);
}

TEST_F(GlideTriangles, TrianglesShareASnapshotWhileTheirStateIsEqual) {
    open();
    const uint32_t a = vertex(0, 0), b = vertex(10, 0), d = vertex(0, 10);
    auto draw = [&] { call("_grDrawTriangle@12", {a, b, d}); };
    draw();
    call("_grAlphaBlendFunction@16", {4, 0});  // the same state again
    call("_grCullMode@4", {0});
    draw();
    call("_grAlphaBlendFunction@16", {1, 5});
    draw();
    call("_grAADrawTriangle@24", {a, b, d, 1, 1, 1});
    glide().textures[0x1000] = std::make_shared<GlideTexture>(GlideTexture{{{1, 1, {0xFF00FF00}}}});
    call("_grTexSource@16", {0, 0x1000, 3, 0});
    draw();
    call("_grTexSource@16", {0, 0x2000, 3, 0});  // a key that holds nothing: untextured again
    draw();
    const GlideBatch& batch = glide().batch;
    ASSERT_EQ(batch.triangles.size(), 6u);
    const uint32_t states[] = {0, 0, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(batch.triangles[i].state, states[i]) << i;
    ASSERT_EQ(batch.states.size(), 4u);
    EXPECT_EQ(batch.states[1].settings.blend, (BlendFactors{1, 5}));
    EXPECT_EQ(batch.states[2].texture, glide().textures[0x1000]);
    EXPECT_EQ(batch.states[3].texture, nullptr);
}

TEST_F(GlideTriangles, OpaqueDepthTestedTrianglesGrowByHalfARenderPixel) {
    struct PushCase {
        uint32_t blend_source, blend_destination, depth_mode;
        unsigned scale;
        bool pushed;
    };
    const PushCase cases[] = {{4, 0, 1, 1, true}, {4, 0, 1, 4, true}, {4, 0, 0, 1, false}, {1, 5, 1, 1, false}};
    for (const PushCase& k : cases) {
        open(k.scale);
        call("_grAlphaBlendFunction@16", {k.blend_source, k.blend_destination});
        call("_grDepthBufferMode@4", {k.depth_mode});
        // A right triangle whose centroid is (10, 10).
        call("_grDrawTriangle@12", {vertex(0, 0), vertex(30, 0), vertex(0, 30)});
        const GlideTriangle& t = glide().batch.triangles.at(0);
        const float step = k.pushed ? 0.5f / static_cast<float>(k.scale) : 0.0f;
        const float diagonal = step / std::sqrt(2.0f);
        EXPECT_FLOAT_EQ(t.v[0].x, -diagonal);
        EXPECT_FLOAT_EQ(t.v[0].y, -diagonal);
        const float along = 20.0f / std::sqrt(500.0f) * step, across = 10.0f / std::sqrt(500.0f) * step;
        EXPECT_FLOAT_EQ(t.v[1].x, 30 + along);
        EXPECT_FLOAT_EQ(t.v[1].y, -across);
        EXPECT_FLOAT_EQ(t.v[2].x, -across);
        EXPECT_FLOAT_EQ(t.v[2].y, 30 + along);
    }
}

TEST_F(GlideTriangles, AClearFlushesFirstThenFillsWhatTheMasksAllow) {
    open();
    call("_grConstantColorValue@4", {0xFF102030});
    call("_guColorCombineFunction@4", {1});
    call("_grDrawTriangle@12", {vertex(0, 0), vertex(100, 0), vertex(0, 100)});
    call("_grBufferClear@12", {0xAB445566, 0, 0});
    EXPECT_TRUE(glide().batch.triangles.empty());
    call("_grBufferSwap@4");
    EXPECT_EQ(front_pixel(c, 5, 5), 0x445566u);
    EXPECT_EQ(front_pixel(c, 600, 400), 0x445566u);

    // With the colour mask off, the clear leaves the colour alone.
    call("_grColorMask@8", {0, 0});
    call("_grBufferClear@12", {0x112233, 0, 0});
    call("_grColorMask@8", {1, 0});
    call("_grBufferSwap@4");
    EXPECT_EQ(front_pixel(c, 5, 5), 0u);  // the other buffer, never cleared
}

TEST_F(GlideTriangles, DepthClearedToTheFarthestLetsTheFirstTrianglePassOnly) {
    open();
    call("_grDepthBufferMode@4", {1});
    call("_grDepthBufferFunction@4", {1});  // less
    call("_grDepthMask@4", {1});
    call("_grBufferClear@12", {0, 0, 0xFFFF});
    call("_guColorCombineFunction@4", {1});
    call("_grConstantColorValue@4", {0xFF0000FF});
    call("_grDrawTriangle@12", {vertex(0, 0, 0, 0, 0, 255, 0.001f), vertex(50, 0, 0, 0, 0, 255, 0.001f),
                                vertex(0, 50, 0, 0, 0, 255, 0.001f)});
    call("_grConstantColorValue@4", {0xFF00FF00});
    call("_grDrawTriangle@12", {vertex(0, 0, 0, 0, 0, 255, 0.001f), vertex(50, 0, 0, 0, 0, 255, 0.001f),
                                vertex(0, 50, 0, 0, 0, 255, 0.001f)});
    call("_grBufferSwap@4");
    EXPECT_EQ(front_pixel(c, 10, 10), 0x0000FFu);

    // A clear to a depth value as a number: w 100 is nearer than 200 only.
    call("_grBufferClear@12", {0, 0, 150});
    call("_grDrawTriangle@12", {vertex(0, 0, 0, 0, 0, 255, 0.01f), vertex(50, 0, 0, 0, 0, 255, 0.01f),
                                vertex(0, 50, 0, 0, 0, 255, 0.01f)});
    call("_grConstantColorValue@4", {0xFFFF0000});
    call("_grDrawTriangle@12", {vertex(60, 0, 0, 0, 0, 255, 0.005f), vertex(110, 0, 0, 0, 0, 255, 0.005f),
                                vertex(60, 50, 0, 0, 0, 255, 0.005f)});
    call("_grBufferSwap@4");
    EXPECT_EQ(front_pixel(c, 10, 10), 0x00FF00u);
    EXPECT_EQ(front_pixel(c, 70, 10), 0u);
}

TEST_F(GlideTriangles, IteratedColoursOutsideAByteClampAndNotANumberIsZero) {
    struct ChannelCase {
        float red;
        uint32_t expected;
    };
    const ChannelCase cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0}, {-5, 0}, {1e30f, 255}, {100.5f, 100}};
    for (const ChannelCase& k : cases) {
        open();
        call("_guColorCombineFunction@4", {2});  // the iterated colour
        call("_grDrawTriangle@12", {vertex(0, 0, k.red, 200, 0), vertex(100, 0, k.red, 200, 0),
                                    vertex(0, 100, k.red, 200, 0)});
        call("_grBufferSwap@4");
        EXPECT_EQ(front_pixel(c, 5, 5), k.expected << 16 | 200u << 8) << k.red;
    }
}

TEST_F(GlideTriangles, TheSwapFlipsTheBuffersAndCountsTheFrame) {
    open();
    EXPECT_EQ(glide().back, 0u);
    glide().blended_this = 7;
    glide().copied_this = 9;
    glide().drawn_this_frame = true;
    call("_grBufferSwap@4");
    const GlideState& g = glide();
    EXPECT_EQ(g.back, 1u);
    EXPECT_EQ(g.swaps, 1u);
    EXPECT_EQ(g.blended_last, 7u);
    EXPECT_EQ(g.copied_last, 9u);
    EXPECT_EQ(g.blended_this, 0u);
    EXPECT_FALSE(g.drawn_this_frame);
    call("_grBufferSwap@4");
    EXPECT_EQ(glide().back, 0u);
    EXPECT_EQ(glide().blended_last, 0u);
}

TEST_F(GlideTriangles, ASwapWaitsForTheIntervalSinceTheLastOne) {
    open();
    struct IntervalCase {
        uint32_t interval;
        double at_least_ms;
    };
    const IntervalCase cases[] = {{0, 0}, {1, 1000.0 / 60}, {2, 2000.0 / 60}, {9, 4000.0 / 60}};
    for (const IntervalCase& k : cases) {
        call("_grBufferSwap@4");
        const auto start = glide().last_swap;
        call("_grBufferSwap@4", {k.interval});
        const double ms = std::chrono::duration<double, std::milli>(glide().last_swap - start).count();
        EXPECT_GE(ms, k.at_least_ms - 0.01) << k.interval;
    }
}

TEST_F(GlideTriangles, ASwapWhileClosedChangesNothing) {
    EXPECT_EQ(call("_grBufferSwap@4", {1}), 0u);
    EXPECT_EQ(c.host->glide, nullptr);
}

TEST_F(GlideTriangles, TheTallyCountsTrianglesByStateAtEverySwap) {
    c.import_trace_filter = "tally";
    open();
    const uint32_t a = vertex(0, 0), b = vertex(10, 0), d = vertex(0, 10);
    // Counting starts after the first swap in this mode.
    EXPECT_EQ(stdout_of([&] {
                  call("_grDrawTriangle@12", {a, b, d});
                  call("_grBufferSwap@4");
              }),
              "");
    const std::string printed = stdout_of([&] {
        call("_grDrawTriangle@12", {a, b, d});
        call("_grDrawTriangle@12", {a, b, d});
        call("_grAlphaBlendFunction@16", {1, 5});
        call("_grDepthMask@4", {1});
        call("_grClipWindow@16", {1, 2, 300, 400});
        call("_grDrawTriangle@12", {a, b, d});
        call("_grBufferClear@12", {0x123456, 0, 0xFFFF});
        call("_grBufferSwap@4");
    });
    EXPECT_EQ(printed,
              "frame 1 clear colour 0x123456 (true) depth 0xffff (true)\n"
              "frame 1 1 triangles: blend [1, 5] color 1/0/0/0 alpha 1/0/0/0 constant 0xffffffff depth 0/1 write "
              "true/true clip [1, 2, 300, 400]\n"
              "frame 1 2 triangles: blend [4, 0] color 1/0/0/0 alpha 1/0/0/0 constant 0xffffffff depth 0/1 write "
              "true/false clip [0, 0, 640, 480]\n");
}

TEST_F(GlideTriangles, TheLfbTraceNamesEverySwap) {
    c.import_trace_filter = "lfb";
    const std::string closed = stdout_of([&] { call("_grBufferSwap@4", {3}); });
    EXPECT_EQ(closed, fmt::format("swap interval 3 from {:#x}, its caller 0x0, 0.0 ms since the last\n",
                                  kReturnAddress));
    open();
    const std::string printed = stdout_of([&] { call("_grBufferSwap@4", {7}); });
    EXPECT_TRUE(printed.starts_with(fmt::format("swap interval 4 from {:#x}, its caller", kReturnAddress))) << printed;
}

}  // namespace
