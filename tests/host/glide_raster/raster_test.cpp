// The processor rasteriser against the reference renderer: coverage of shared
// edges, degenerate and culled triangles, clipping at every scale, mipmap
// choice, and the same bytes whatever the number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "host/glide/glide_state.h"
#include "host/glide_raster/raster.h"
#include "host/glide_raster/reference.h"
#include "host/pool/pool.h"
#include "raster_fixture.h"

namespace {

// Draws the same triangles with raster_batch and with ref::Frame and compares the colour buffers;
// the band plan and the mipmap choice are also checked directly. Constant colours leave nothing to
// round, so those pictures must match exactly, while the random scene is allowed a small
// tolerance. Drawing uses a batch up, so the loops build or copy a batch for each picture. Target
// clears depth to infinity and Frame to 0 by default, which makes no difference until a state has
// a depth mode.
TEST(RasterBands, SmallBatchesStayOnTheCallerLargeOnesSpreadOverThePool) {
    struct BandCase {
        std::size_t triangles;
        uint64_t workers;
        uint32_t height;
        uint64_t participants;
        uint32_t rows;
    };
    // The caller takes part beside the workers, so 3 workers make 4 participants, but below 64
    // triangles it works alone. The rows allow four bands per participant: 1440 / (4 * 4) = 90 and
    // 480 / (15 * 4) = 8. The last two cases check the lower limit: 480 / 256 rounds down to 1,
    // and 2 / 16 would be 0 and is raised to 1, since a band of no rows would make no progress.
    const BandCase cases[] = {
        {63, 3, 1440, 1, 360}, {64, 3, 1440, 4, 90}, {1000, 0, 480, 1, 120}, {0, 7, 480, 1, 120},
        {64, 14, 480, 15, 8},  {64, 63, 480, 64, 1}, {64, 3, 2, 4, 1},
    };
    for (const BandCase& k : cases) {
        const BandPlan plan = plan_bands(k.triangles, k.workers, k.height);
        EXPECT_EQ(plan.participants, k.participants) << k.triangles << " " << k.workers;
        EXPECT_EQ(plan.rows_per_band, k.rows) << k.triangles << " " << k.workers;
    }
}

struct Mesh {
    const char* name;
    std::vector<std::array<ref::Vertex, 3>> triangles;
};

// Neighbouring triangles get bit-identical end points for the edge they share, so any gap or
// double pixel comes from the coverage rule and not from the positions.
std::vector<Mesh> shared_edge_meshes() {
    std::vector<Mesh> meshes;
    // Must stay the first entry: the test of pixel centres on the diagonal takes element 0.
    meshes.push_back({"square cut on its diagonal",
                      {{{{10, 10}, {74, 10}, {74, 74}}}, {{{10, 10}, {74, 74}, {10, 74}}}}});
    Mesh fan{"fan of eight around a centre", {}};
    // At scale 1 an x of 200.5 puts the two upright spokes exactly on the pixel centres of column
    // 200, where the rule for edges decides.
    const float cx = 200.5f, cy = 150.25f;
    // The ninth point repeats the first, so that triangle 7 can close the ring by reading ring[8].
    const float ring[9][2] = {{260, 150.25f}, {242.4375f, 192.6875f}, {200.5f, 210}, {158.5625f, 192.6875f},
                              {140, 150.25f}, {158.5625f, 107.8125f}, {200.5f, 90},  {242.4375f, 107.8125f},
                              {260, 150.25f}};
    for (int i = 0; i < 8; ++i)
        fan.triangles.push_back({{{cx, cy}, {ring[i][0], ring[i][1]}, {ring[i + 1][0], ring[i + 1][1]}}});
    meshes.push_back(fan);
    // A grid of quads with corners off the pixel grid by sixteenths.
    Mesh grid{"grid of uneven quads", {}};
    // The offset depends on i and j alone, so quads that meet work out the same corner: corner(1,
    // 1) is 323 + 10/16 = 323.625 across and 59 + 0/16 = 59 down.
    auto corner = [](int i, int j) {
        return ref::Vertex{300.0f + 23 * i + ((i * 7 + j * 3) % 16) / 16.0f,
                           40.0f + 19 * j + ((i * 5 + j * 11) % 16) / 16.0f};
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Both halves of a quad use the diagonal from corner (i, j) to corner (i + 1, j + 1).
            grid.triangles.push_back({{corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)}});
            grid.triangles.push_back({{corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)}});
        }
    meshes.push_back(grid);
    return meshes;
}

TEST_F(RasterFixture, OpaqueNeighboursBothDrawTheirSharedEdgeAndLeaveNoGap) {
    for (const Mesh& mesh : shared_edge_meshes())
        for (unsigned scale : {1u, 2u, 5u}) {
            SCOPED_TRACE(::testing::Message() << mesh.name << " at scale " << scale);
            Target target(scale);
            ref::Frame expected(scale);
            GlideBatch batch;
            // Neighbours get different colours, so it shows which triangle wrote a shared pixel
            // last. No colour in the sequence has its low 24 bits all 0, which would look like an
            // undrawn pixel.
            uint32_t colour = 0x101010;
            for (const auto& t : mesh.triangles) {
                ref::State st = flat(colour);
                add(batch, st, t);
                expected.draw(st, t);
                colour += 0x0F0F0F;
            }
            draw(batch, target);
            EXPECT_EQ(differing(target.colour, expected.colour), 0u);
            // Every pixel whose centre lies inside the outline is drawn.
            ref::Frame outline(scale);
            // The same triangles in white serve as a mask of the whole mesh, free of the colours
            // under test.
            for (const auto& t : mesh.triangles) outline.draw(flat(0xFFFFFF), t);
            for (std::size_t i = 0; i < outline.colour.size(); ++i)
                if (outline.colour[i] != 0) {
                    ASSERT_NE(target.colour[i], 0u) << i;
                }
        }
}

TEST_F(RasterFixture, APixelCentreOnASharedEdgeBelongsToBothOpaqueTriangles) {
    // The diagonal of the square passes through pixel centres.
    const Mesh square = shared_edge_meshes()[0];
    // Each half is drawn alone on a fresh target; together, the second would hide a diagonal the
    // first had left out.
    for (int which = 0; which < 2; ++which) {
        Target target(1);
        GlideBatch batch;
        add(batch, flat(0xFFFFFF), square.triangles[which]);
        draw(batch, target);
        // The centre of pixel (d, d) is at d + 0.5 in both directions, right on the edge. The
        // range stops short of the square's corners at 10 and 74.
        for (uint32_t d = 11; d < 73; ++d) EXPECT_EQ(target.colour[d * 640 + d], 0xFFFFFFu) << which << " " << d;
    }
}

TEST_F(RasterFixture, BlendedNeighboursBlendEachPixelOnce) {
    for (const Mesh& mesh : shared_edge_meshes())
        for (unsigned scale : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << mesh.name << " at scale " << scale);
            Target target(scale);
            ref::Frame expected(scale);
            GlideBatch batch;
            for (const auto& t : mesh.triangles) {
                ref::State st = flat(0x101010);
                // With one and one the colour is added to the black target, so a pixel drawn once
                // holds 0x101010 and one drawn twice would hold 0x202020.
                st.blend_source = 4;  // one
                st.blend_destination = 4;  // one: added to what is there
                add(batch, st, t);
                expected.draw(st, t);
            }
            draw(batch, target);
            EXPECT_EQ(differing(target.colour, expected.colour), 0u);
            ref::Frame outline(scale);
            for (const auto& t : mesh.triangles) outline.draw(flat(0xFFFFFF), t);
            std::size_t inside = 0;
            for (std::size_t i = 0; i < target.colour.size(); ++i) {
                ASSERT_TRUE(target.colour[i] == 0 || target.colour[i] == 0x101010u) << "blended twice at " << i;
                inside += target.colour[i] != 0;
                // Only pixels on the outline itself may be left to a neighbour.
                if (outline.colour[i] != 0 && target.colour[i] == 0) {
                    const std::size_t x = i % target.width, y = i / target.width;
                    EXPECT_TRUE(outline.colour[i - 1] == 0 || outline.colour[i + 1] == 0 ||
                                outline.colour[i - target.width] == 0 || outline.colour[i + target.width] == 0)
                        << "gap at " << x << ", " << y;
                }
            }
            // Without this, a target left wholly black could get through the checks on single
            // pixels.
            EXPECT_GT(inside, 0u);
        }
}

TEST_F(RasterFixture, DegenerateTrianglesDrawNothingWhateverTheCullMode) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::array<ref::Vertex, 3> cases[] = {
        {{{10, 10}, {50, 50}, {90, 90}}},    // on one line
        {{{10, 10}, {10, 10}, {90, 40}}},    // two vertices the same
        {{{30, 30}, {30, 30}, {30, 30}}},    // a point
        {{{10, 10}, {90, 10}, {nan, 40}}},   // not a number
        {{{10, 10}, {inf, 10}, {40, 40}}},   // infinitely far
        {{{0, 0}, {640, 480}, {320, 240}}},  // the screen's diagonal
    };
    // Neither area < 0 nor area > 0 holds for 0 or for NaN, so the cull modes let such triangles
    // through, and the rasteriser has to refuse them by a check of its own. The screen's diagonal
    // has area 640 * 240 - 320 * 480 = 0.
    for (uint32_t cull : {0u, 1u, 2u})
        for (const auto& t : cases) {
            Target target(2);
            GlideBatch batch;
            ref::State st = flat(0xFFFFFF);
            st.cull = cull;
            add(batch, st, t);
            draw(batch, target);
            EXPECT_EQ(differing(target.colour, std::vector<uint32_t>(target.colour.size(), 0)), 0u)
                << "cull " << cull << " first x " << t[0].x << " second " << t[1].x;
        }
}

TEST_F(RasterFixture, CullingGoesByTheSignOfTheArea) {
    const std::array<ref::Vertex, 3> clockwise = {{{0, 0}, {10, 0}, {0, 10}}};  // area > 0 with y down
    const std::array<ref::Vertex, 3> mirrored = {{{0, 0}, {0, 10}, {10, 0}}};
    // Cull mode, then whether the clockwise and the mirrored triangle are drawn: mode 1 drops a
    // negative area and mode 2 a positive one.
    const std::tuple<uint32_t, bool, bool> cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (const auto& [cull, clockwise_drawn, mirrored_drawn] : cases) {
        for (const auto& [t, drawn] : {std::pair{clockwise, clockwise_drawn}, std::pair{mirrored, mirrored_drawn}}) {
            Target target(1);
            GlideBatch batch;
            ref::State st = flat(0xFFFFFF);
            st.cull = cull;
            add(batch, st, t);
            draw(batch, target);
            // The centre of pixel (2, 2) is well inside both triangles, since 2.5 + 2.5 is less
            // than 10, so no edge rule affects the answer.
            EXPECT_EQ(target.colour[2 * 640 + 2] != 0, drawn) << "cull " << cull;
        }
    }
}

TEST_F(RasterFixture, TheClipWindowHoldsAtEveryScale) {
    for (unsigned scale = 1; scale <= 6; ++scale) {
        SCOPED_TRACE(scale);
        Target target(scale);
        ref::Frame expected(scale);
        GlideBatch batch;
        ref::State st = flat(0xC08040);
        // Minima are inclusive and maxima exclusive: at scale 2 the columns drawn are 74 to 601.
        st.clip = {37, 21, 301, 199};
        const std::array<ref::Vertex, 3> over_everything = {{{-100, -100}, {1500, -100}, {-100, 1500}}};
        add(batch, st, over_everything);
        expected.draw(st, over_everything);
        // The second window is the lower right quarter of the screen, with a triangle that reaches
        // past both the right and the bottom edge, so the screen's limits are tested along with
        // the clip.
        st.clip = {320, 240, 640, 480};
        const std::array<ref::Vertex, 3> past_the_corner = {{{500, 300}, {700.5f, 350}, {560, 520}}};
        add(batch, st, past_the_corner);
        expected.draw(st, past_the_corner);
        draw(batch, target);
        EXPECT_EQ(differing(target.colour, expected.colour), 0u);
        for (uint32_t y = 0; y < target.height; y += 7)
            for (uint32_t x = 0; x < target.width; x += 5) {
                // Pixels that may belong to the second window are left out, and whatever lies
                // outside both windows must still be black. This holds without the reference, so
                // an error common to both renderers would show.
                const bool in_first = x >= 37 * scale && x < 301 * scale && y >= 21 * scale && y < 199 * scale;
                if (!in_first && (x < 320 * scale || y < 240 * scale)) {
                    ASSERT_EQ(target.colour[std::size_t{y} * target.width + x], 0u) << x << ", " << y;
                }
            }
        // The first and the last pixel of the window must both be drawn, which catches a window
        // that is one pixel too small at either end.
        EXPECT_EQ(target.colour[std::size_t{21 * scale} * target.width + 37 * scale], 0xC08040u);
        EXPECT_EQ(target.colour[std::size_t{199 * scale - 1} * target.width + 301 * scale - 1], 0xC08040u);
    }
}

TEST_F(RasterFixture, OneMipmapLevelServesATriangleAndDoesNotDependOnTheScale) {
    // A 64x64 texture whose levels are solid colours of their own.
    GlideTexture texture;
    // Level l is filled with 0x10 * (l + 1) in blue, so the colour of a drawn pixel tells which
    // level was read: 0x40 is level 3.
    const uint32_t colours[] = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040, 0xFF000050, 0xFF000060, 0xFF000070};
    for (uint32_t l = 0, side = 64; side >= 1; ++l, side /= 2)
        texture.levels.push_back({side, side, std::vector<uint32_t>(std::size_t{side} * side, colours[l])});
    // s runs from 0 to 256 over 8 units of x: q = 8 texels a pixel, level 3.
    const GlideTriangle tri{0, {{100, 100, 0, 0, 0, 255, 1, 0, 0}, {108, 100, 0, 0, 0, 255, 1, 256, 0},
                                {100, 140, 0, 0, 0, 255, 1, 0, 0}}};
    const TextureLevelChoice choice = choose_texture_level(texture, tri);
    EXPECT_EQ(choice.level, 3u);
    // The longer side of a texture spans 256 units of s, so 64 texels make 0.25 texels a unit.
    // Level 3 is 8 wide, which brings that to 0.25 * 8 / 64 = 0.03125, and s = 256 lands on texel
    // 8.
    EXPECT_FLOAT_EQ(choice.s_scale, 0.25f * 8 / 64);
    // The gradient is measured in 640x480 pixels, so drawing six times as large must not switch to
    // a finer level.
    for (unsigned scale : {1u, 3u, 6u}) {
        Target target(scale);
        GlideBatch batch;
        GlideRenderState rs{std::make_shared<const GlideTexture>(texture), decal()};
        batch.states.push_back(rs);
        batch.triangles.push_back(tri);
        draw(batch, target);
        EXPECT_EQ(target.colour[std::size_t{101 * scale} * target.width + 101 * scale], 0x000040u) << scale;
    }
    // Far more texels a pixel than levels: the smallest level.
    GlideTriangle shrunk = tri;
    // 256000 * 0.25 / 8 = 8000 texels a pixel would ask for level 13; the choice stops at the last
    // level, 6.
    shrunk.v[1].sow = 256 * 1000;
    EXPECT_EQ(choose_texture_level(texture, shrunk).level, 6u);
    // Fewer than one texel a pixel: level 0.
    shrunk.v[1].sow = 2;
    // 2 * 0.25 / 8 is 0.0625 texels a pixel, whose logarithm is negative and must not become an
    // index.
    EXPECT_EQ(choose_texture_level(texture, shrunk).level, 0u);
}

TEST_F(RasterFixture, TheSameBatchGivesTheSameBytesWithOneThreadOrFifteen) {
    // 400 triangles are well above the 64 at which the band plan brings in the workers; a small
    // batch would stay on the caller and show nothing about threads.
    Scene scene = random_scene(2024, 400);
    std::vector<std::vector<uint32_t>> colours;
    std::vector<std::vector<float>> depths;
    for (uint64_t threads : {1u, 15u, 4u}) {
        WorkerPool pool(threads);
        Target target(2);
        // A copy, because drawing empties the batch, as the two checks after the call confirm, and
        // the next pool needs the same triangles.
        GlideBatch batch = scene.batch;
        raster_batch(batch, target.raster(), pool);
        EXPECT_TRUE(batch.triangles.empty());
        EXPECT_TRUE(batch.states.empty());
        colours.push_back(target.colour);
        depths.push_back(target.depth);
    }
    for (std::size_t i = 1; i < colours.size(); ++i) {
        // Comparing bytes is stricter than comparing floats: it tells 0 from -0 and accepts NaN
        // when the bits agree.
        EXPECT_EQ(std::memcmp(colours[0].data(), colours[i].data(), colours[0].size() * 4), 0) << i;
        EXPECT_EQ(std::memcmp(depths[0].data(), depths[i].data(), depths[0].size() * 4), 0) << i;
    }
    // And the picture is the reference's within rounding.
    ref::Frame expected(2, 0, std::numeric_limits<float>::infinity());
    // Blending and depth tests depend on what is already there, so the triangles go in the order
    // in which they entered the batch.
    for (const auto& [state, triangle] : scene.reference) expected.draw(state, triangle);
    // Stepping along spans rounds differently from working each pixel out:
    // a few pixels are a little off, hardly any by more than 3.
    EXPECT_LT(close_fraction_missed(colours[0], expected.colour, 0), 0.002);
    // At scale 2 there are 1280 * 960 = 1228800 pixels, so at most 2457 may differ at all and at
    // most 122 by more than 3.
    EXPECT_LT(close_fraction_missed(colours[0], expected.colour, 3), 1e-4);
}

}  // namespace
