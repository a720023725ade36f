// The render-state calls and the per-pixel arithmetic both renderers share.
#include <cmath>
#include <functional>
#include <limits>

#include "glide_fixture.h"
#include "host/glide/pipeline.h"

namespace {

using GlideRenderStateCalls = GlideFixture;

// The braces given for args make a hidden array that lives as long as the case only because this
// is a plain aggregate. With a constructor taking the list, args would be left pointing at an
// array already gone.
struct StateCase {
    std::string_view name;
    std::initializer_list<uint32_t> args;
    // Since it changes a full set of start values, comparing the result also shows that the call
    // left every other setting alone.
    std::function<void(GlideSettings&)> expect;  // applied to the start values
};

TEST_F(GlideRenderStateCalls, EachCallStoresWhatTheGamePasses) {
    // Flags are true for any value but 0, as with 7 for the chroma key and 5 for the depth mask.
    // The alpha reference keeps only its low byte, so 0x1234 gives 0x34, which is 52. Clip edges
    // are read as signed and held to the 640 by 480 screen: -5 becomes 0, 700 becomes 640 and 481
    // becomes 480. The last two blend arguments aren't stored.
    const StateCase cases[] = {
        {"_grColorCombine@20", {3, 8, 1, 2, 2}, [](GlideSettings& s) { s.colour = {3, 8, 1, 2, true}; }},
        {"_grColorCombine@20", {1, 0, 0, 0, 0}, [](GlideSettings& s) { s.colour = {1, 0, 0, 0, false}; }},
        {"_grAlphaCombine@20", {6, 4, 1, 1, 1}, [](GlideSettings& s) { s.alpha = {6, 4, 1, 1, true}; }},
        {"_grAlphaBlendFunction@16", {1, 5, 9, 9}, [](GlideSettings& s) { s.blend = {1, 5}; }},
        {"_grAlphaTestFunction@4", {4}, [](GlideSettings& s) { s.alpha_function = 4; }},
        {"_grAlphaTestReferenceValue@4", {0x1234}, [](GlideSettings& s) { s.alpha_reference = 52.0f; }},
        {"_grAlphaTestReferenceValue@4", {0xFF}, [](GlideSettings& s) { s.alpha_reference = 255.0f; }},
        {"_grChromakeyMode@4", {7}, [](GlideSettings& s) { s.chroma_mode = true; }},
        {"_grChromakeyValue@4", {0xAA123456}, [](GlideSettings& s) { s.chroma_value = 0xAA123456; }},
        {"_grConstantColorValue@4", {0x80402010}, [](GlideSettings& s) { s.constant_colour = 0x80402010; }},
        {"_grCullMode@4", {2}, [](GlideSettings& s) { s.cull_mode = 2; }},
        {"_grDepthBufferMode@4", {3}, [](GlideSettings& s) { s.depth_mode = 3; }},
        {"_grDepthBufferFunction@4", {6}, [](GlideSettings& s) { s.depth_function = 6; }},
        {"_grDepthMask@4", {5}, [](GlideSettings& s) { s.depth_mask = true; }},
        {"_grColorMask@8", {0, 1}, [](GlideSettings& s) { s.colour_mask = false; }},
        {"_grFogMode@4", {6}, [](GlideSettings& s) { s.fog_mode = 6; }},
        {"_grFogColorValue@4", {0x112233}, [](GlideSettings& s) { s.fog_colour = 0x112233; }},
        {"_grClipWindow@16", {10, 20, 300, 400}, [](GlideSettings& s) { s.clip = {10, 20, 300, 400}; }},
        {"_grClipWindow@16", {static_cast<uint32_t>(-5), 10, 700, static_cast<uint32_t>(-1)},
         [](GlideSettings& s) { s.clip = {0, 10, 640, 0}; }},
        {"_grClipWindow@16", {0, 0, static_cast<uint32_t>(-7), 481}, [](GlideSettings& s) { s.clip = {0, 0, 0, 480}; }},
        {"_grTexFilterMode@12", {0, 0, 0}, [](GlideSettings& s) { s.bilinear = false; }},
        {"_grTexFilterMode@12", {0, 0, 1}, [](GlideSettings& s) { s.bilinear = true; }},
        {"_grTexClampMode@12", {0, 1, 0}, [](GlideSettings& s) { s.s_clamp = true; }},
        {"_grTexClampMode@12", {0, 0, 9}, [](GlideSettings& s) { s.t_clamp = true; }},
    };
    open();
    for (const StateCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from the start values, or the settings of the cases before it would
        // show up in the comparison.
        glide().settings = GlideSettings{};
        EXPECT_EQ(call(k.name, k.args), 0u);
        GlideSettings expected;
        k.expect(expected);
        EXPECT_EQ(glide().settings, expected);
    }
}

TEST_F(GlideRenderStateCalls, TheStartValuesAreGlides) {
    open();
    const GlideSettings& s = glide().settings;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(s.clip, (std::array<uint32_t, 4>{0, 0, 640, 480}));
    // Source factor 4 is one and destination factor 0 is zero, so drawing replaces what is there
    // until the game asks for a blend.
    EXPECT_EQ(s.blend, (BlendFactors{4, 0}));
    EXPECT_EQ(s.constant_colour, 0xFFFFFFFFu);
    // By the compare table further down, 1 passes values below the reference, and the 7 of the
    // alpha test passes all of them.
    EXPECT_EQ(s.depth_function, 1u);
    EXPECT_EQ(s.alpha_function, 7u);
    // Function 1 gives the local value unchanged, so both units start by passing it through.
    EXPECT_EQ(s.colour, (CombineUnit{1, 0, 0, 0, false}));
    EXPECT_EQ(s.alpha, (CombineUnit{1, 0, 0, 0, false}));
    EXPECT_TRUE(s.colour_mask);
    EXPECT_TRUE(s.bilinear);
    EXPECT_FALSE(s.depth_mask);
    EXPECT_FALSE(s.chroma_mode);
    EXPECT_EQ(glide().palette, (std::array<uint32_t, 256>{}));
}

TEST_F(GlideRenderStateCalls, ColourCombinePresets) {
    // Presets 4, 7 and 12 and the largest number all give the same unit as preset 3, the other
    // colour times one.
    const std::pair<uint32_t, CombineUnit> cases[] = {
        {0, {0, 0, 0, 0, false}}, {1, {1, 0, 1, 0, false}}, {2, {1, 0, 0, 0, false}}, {3, {3, 8, 0, 1, false}},
        {4, {3, 8, 0, 1, false}}, {5, {3, 1, 1, 1, false}}, {6, {3, 1, 0, 1, false}}, {7, {3, 8, 0, 1, false}},
        {12, {3, 8, 0, 1, false}}, {0xFFFFFFFF, {3, 8, 0, 1, false}},
    };
    open();
    for (const auto& [preset, unit] : cases) {
        // All five fields start with values no preset gives, so a preset that left one unset, or
        // kept the invert, would fail.
        glide().settings.colour = {9, 9, 9, 9, true};
        call("_guColorCombineFunction@4", {preset});
        EXPECT_EQ(glide().settings.colour, unit) << preset;
    }
}

TEST_F(GlideRenderStateCalls, TheFogTableIsCopiedFromGuestMemory) {
    open();
    const uint32_t table = scratch(64);
    // Every entry gets its own value, none of them 0, so a shifted or partial copy would show. The
    // largest is 3 x 63 + 1 = 190, which fits a byte.
    for (uint32_t i = 0; i < 64; ++i) store_u8(c, table + i, static_cast<uint8_t>(3 * i + 1));
    call("_grFogTable@4", {table});
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(glide().settings.fog_table[i], 3 * i + 1) << i;
}

TEST_F(GlideRenderStateCalls, LinearFogTablesAreWrittenOpenOrNot) {
    for (bool opened : {false, true}) {
        if (opened) open();
        const uint32_t table = scratch(64);
        // An entry is (w - near) / (far - near) x 255, held to 0 to 255. The w of entry i is 2 to
        // the power i / 4 (whole division), times 8 / (8 - i % 4). With near 1 and far 2, entry 1
        // gives 1/7 x 255 = 36.4, stored as 36, and from entry 4, where w is 2, all are 255.
        call("_guFogGenerateLinear@12", {table, f32(1), f32(2)});
        EXPECT_EQ(load_u8(c, table + 0), 0);
        EXPECT_EQ(load_u8(c, table + 1), 36);   // w = 8/7
        EXPECT_EQ(load_u8(c, table + 2), 85);   // w = 8/6
        EXPECT_EQ(load_u8(c, table + 3), 153);  // w = 8/5
        for (uint32_t i = 4; i < 64; ++i) EXPECT_EQ(load_u8(c, table + i), 255) << i;

        // Near equal to far: entries below are 0 (a NaN becomes 0) and above 255.
        call("_guFogGenerateLinear@12", {table, f32(2), f32(2)});
        EXPECT_EQ(load_u8(c, table + 0), 0);
        // Here w is exactly 2, so the division is 0 by 0, the NaN case. Entry 0 divides a negative
        // number by zero and entry 5 a positive one, and the two infinities clamp to 0 and 255.
        EXPECT_EQ(load_u8(c, table + 4), 0);
        EXPECT_EQ(load_u8(c, table + 5), 255);
        // Far below near clamps the other way round.
        call("_guFogGenerateLinear@12", {table, f32(100), f32(10)});
        // (1 - 100) / (10 - 100) is 1.1, which clamps to 255. At the far end w is 52428.8, so the
        // quotient is negative and gives 0.
        EXPECT_EQ(load_u8(c, table + 0), 255);
        EXPECT_EQ(load_u8(c, table + 63), 0);  // w = 2^18 / 5
    }
    // The call writes only to guest memory. Glide's own table stays zero until the game hands one
    // over with _grFogTable@4.
    EXPECT_EQ(glide().settings.fog_table, (std::array<uint8_t, 64>{}));
}

struct CombineCase {
    CombineUnit unit;
    CombineInputs in;
    float expected;
};

TEST(GlidePipeline, CombineUnitArithmetic) {
    // local 100, local alpha 50, other 200, other alpha 150, texel alpha 20.
    const CombineInputs in{100, 50, 200, 150, 20};
    // A unit's first number is its function, the second its factor and the last the invert, which
    // takes the result from 255. In these rows factors 8 to 12 are the complements of 0 to 4: 4 is
    // the texel alpha and 12 is 255 less it, just as 0 is nothing and 8 is one. Factors count as a
    // part of 255, so an alpha of 51 scales by 0.2.
    const CombineCase cases[] = {
        {{0, 0, 0, 0, false}, in, 0},
        {{1, 0, 0, 0, false}, in, 100},
        {{2, 0, 0, 0, false}, in, 50},
        {{3, 8, 0, 0, false}, in, 200},                          // other x 1
        {{3, 0, 0, 0, false}, in, 0},                            // other x 0
        {{3, 4, 0, 0, false}, {100, 50, 255, 150, 51}, 51},      // other x texel alpha
        {{4, 9, 0, 0, false}, {100, 50, 255, 150, 20}, 255},     // 255 x 155/255 + 100, clamped
        {{5, 2, 0, 0, false}, {0, 30, 255, 51, 0}, 81},          // 255 x 51/255 + 30
        {{6, 8, 0, 0, false}, in, 100},                          // other - local
        {{6, 8, 0, 0, false}, {200, 0, 100, 0, 0}, 0},           // negative clamps to 0
        {{7, 3, 0, 0, false}, {0, 255, 80, 0, 0}, 80},           // (other - local) x local alpha + local
        {{8, 8, 0, 0, false}, {10, 5, 20, 0, 0}, 15},            // other - local + local alpha
        {{9, 8, 0, 0, false}, in, 0},                            // -local
        {{16, 11, 0, 0, false}, {200, 255, 0, 0, 0}, 200},       // local - local x 0
        {{17, 1, 0, 0, false}, {255, 100, 0, 0, 0}, 0},          // local alpha - 255, clamped
        {{10, 8, 0, 0, false}, in, 100},                         // unknown function: local
        {{1, 0, 0, 0, true}, in, 155},                           // inverted
        {{3, 12, 0, 0, false}, {0, 0, 255, 0, 255}, 0},          // 255 - texel alpha
        {{3, 10, 0, 0, false}, {0, 0, 255, 255, 0}, 0},          // 255 - other alpha
        {{3, 13, 0, 0, false}, in, 200},                         // unknown factor: 255
    };
    for (const CombineCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << "function " << k.unit.function << " factor " << k.unit.factor);
        // Scaling by parts of 255 can round, so the comparison allows the few last-place units
        // that EXPECT_FLOAT_EQ does.
        EXPECT_FLOAT_EQ(combine_channel(k.unit, k.in), k.expected);
    }
}

TEST(GlidePipeline, CompareFunctions) {
    // The function number is a set of three bits: 1 passes a value below the reference, 2 an equal
    // one and 4 one above. So 5 is 4 + 1 and passes everything but equal.
    const bool table[8][3] = {
        // value below, equal, above the reference
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, false},
        {false, false, true},  {true, false, true},  {false, true, true},  {true, true, true},
    };
    for (uint32_t f = 0; f < 8; ++f) {
        EXPECT_EQ(glide_compare(f, 1, 2), table[f][0]) << f;
        EXPECT_EQ(glide_compare(f, 2, 2), table[f][1]) << f;
        EXPECT_EQ(glide_compare(f, 3, 2), table[f][2]) << f;
    }
    // A number past the table passes, as 7 does.
    EXPECT_TRUE(glide_compare(99, 0, 1));
    // An infinite reference must compare as farther than any finite value.
    EXPECT_TRUE(glide_compare(1, 5.0f, std::numeric_limits<float>::infinity()));
}

TEST(GlidePipeline, FogTableLookupInterpolatesBetweenItsEntries) {
    std::array<uint8_t, 64> table{};
    // Entries rise by 4, so a result divided by 4 is the position in the table. The last is 252,
    // which still fits a byte.
    for (unsigned i = 0; i < 64; ++i) table[i] = static_cast<uint8_t>(4 * i);
    // The position between two entries is linear in w. For w = 2.5 it is (2.5 - 16/7) / (16/6 -
    // 16/7) = 0.5625, which gives 20 + 2.25 = 22.25. Infinity has to end at the last entry and not
    // turn into a NaN on the way.
    const std::pair<float, float> cases[] = {
        {0.5f, 0},                 // below 1 counts as 1
        {1.0f, 0},                 // entry 0
        {8.0f / 7, 4},             // entry 1
        {2.0f, 16},                // entry 4
        {2.5f, 20 + 4 * 0.5625f},  // between entries 5 (16/7) and 6 (16/6)
        {3.0f, 24 + 4 * 0.625f},   // between entries 6 (16/6) and 7 (16/5)
        {1.0e30f, 252},            // beyond the table: entry 63 at the top
        {std::numeric_limits<float>::infinity(), 252},
    };
    for (const auto& [w, expected] : cases) EXPECT_NEAR(fog_table_value(table, w), expected, 1e-4) << w;
}

TEST(GlidePipeline, BlendFactors) {
    // Blend (1, 5): source 100 at alpha 51 over destination 200.
    const float src = 100, dst = 200, alpha = 51.0f / 255;
    // Each side's factor is handed the colour of the other side, as a part of 1. Factor 1 gives
    // the source its alpha of 0.2 and factor 5 gives the destination the remaining 0.8, so the sum
    // is 20 + 160 = 180.
    const float v = dst * blend_factor(5, false, alpha, src / 255) + src * blend_factor(1, true, alpha, dst / 255);
    // The cast cuts off the fraction, so a sum that fell just short of 180 would fail as 179.
    EXPECT_EQ(static_cast<int>(v), 180);
    // By number: source factor (with destination 0.2), destination factor
    // (with source 0.2), source alpha 0.2 throughout.
    const std::tuple<uint32_t, float, float> cases[] = {
        {0, 0, 0},          {1, 0.2f, 0.2f},     {2, 0.2f, 0.2f}, {3, 1, 1},  {4, 1, 1},
        {5, 0.8f, 0.8f},    {6, 0.8f, 0.8f},     {7, 0, 0},       {8, 1, 1},  {14, 1, 1},
        {15, 1, 0.2f},      {16, 1, 1},
    };
    // In this table only factor 15 depends on the side, being 1 for the source and 0.2 for the
    // destination. That is why each number is tried both ways. 8, 14 and 16 count as one on either
    // side.
    for (const auto& [factor, as_source, as_destination] : cases) {
        EXPECT_NEAR(blend_factor(factor, true, 0.2f, 0.2f), as_source, 1e-6) << factor;
        EXPECT_NEAR(blend_factor(factor, false, 0.2f, 0.2f), as_destination, 1e-6) << factor;
    }
}

}  // namespace
