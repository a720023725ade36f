// Texture memory queries, mipmap downloads and the texel formats.
#include "glide_fixture.h"
#include "host/glide/glide_calls.h"

namespace {

using GlideTextures = GlideFixture;

// Feeds texture descriptions and texels from guest memory to the Glide calls, then checks the
// sizes returned or the decoded pixels held in glide().textures. A description is five 32-bit
// words: smallest LOD, largest LOD, aspect, format and data address. LOD 0 has a longest side of
// 256 texels and LOD 8 is a single texel, so the smallest level has the larger number. Decoding
// happens at download, which is why later changes to a palette or to the guest's texels leave a
// stored texture as it was.
struct BytesCase {
    uint32_t smallest, largest, aspect, format, bytes;
};

TEST_F(GlideTextures, BytesNeededForAMipmap) {
    const BytesCase cases[] = {
        {8, 0, 3, 10, 174768},  // 2 x 87,381 rounded up to a multiple of 8
        {0, 0, 0, 3, 8192},     // 256 x 32
        {8, 8, 6, 0, 8},        // one texel
        {2, 4, 3, 10, 0},       // smallest below largest
        {8, 0, 3, 5, 87384},
        {1, 1, 4, 13, 2 * 64 * 128},
        {3, 3, 2, 7, 32 * 16},  // format 7 is a one-byte format
        {3, 3, 2, 8, 2 * 32 * 16},
        // Guest numbers beyond Glide's range are held to it before they loop.
        {0xFFFFFFFF, 0, 3, 0, 87384},
        {0xFFFFFFFF, 0xFFFFFFF0, 3, 0, 8},
        {0, 0, 0xFFFFFFFF, 0, 256 * 32},
    };
    // Both calls must agree on the size, one taking the four values as arguments and the other
    // reading them from a description in guest memory. The fifth word, the data address, is not
    // filled in because the size doesn't depend on it.
    for (const BytesCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.smallest << " " << k.largest << " " << k.aspect << " " << k.format);
        EXPECT_EQ(call("_grTexCalcMemRequired@16", {k.smallest, k.largest, k.aspect, k.format}), k.bytes);
        const uint32_t info = scratch(20);
        store_u32(c, info, k.smallest);
        store_u32(c, info + 4, k.largest);
        store_u32(c, info + 8, k.aspect);
        store_u32(c, info + 12, k.format);
        EXPECT_EQ(call("_grTexTextureMemRequired@8", {1, info}), k.bytes);
    }
}

TEST(GlideTextureLevels, SizesByLodAndAspect) {
    // The longer side is 256 >> lod and the aspect shortens the other, from 8:1 at 0 through
    // square at 3 to 1:8 at 6. No side drops below one texel: LOD 6 at aspect 0 is 4 wide, and 4 /
    // 8 is held to 1. An LOD of 40 gives the same size as LOD 8.
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        {0, 0, 256, 32}, {0, 1, 256, 64}, {0, 2, 256, 128}, {0, 3, 256, 256}, {0, 4, 128, 256}, {0, 5, 64, 256},
        {0, 6, 32, 256}, {6, 0, 4, 1},    {6, 6, 1, 4},     {8, 3, 1, 1},     {8, 0, 1, 1},     {40, 3, 1, 1},
    };
    for (const auto& [lod, aspect, width, height] : cases) {
        const LevelSize s = texture_level_size(lod, aspect);
        EXPECT_EQ(s.width, width) << lod << " " << aspect;
        EXPECT_EQ(s.height, height) << lod << " " << aspect;
    }
}

class GlideTexelFormats : public GlideTextures {
protected:
    // Downloads one texel (LOD 8) of a format at a key and gives it decoded.
    uint32_t decoded(uint32_t format, uint32_t texel, uint32_t key = 0x1000) {
        const uint32_t data = scratch(4), info = scratch(20);
        // Two bytes are stored whatever the format; a one-byte format reads just the first, which
        // holds the low byte of texel.
        store_u16(c, data, static_cast<uint16_t>(texel));
        const uint32_t fields[5] = {8, 8, 3, format, data};
        for (int i = 0; i < 5; ++i) store_u32(c, info + 4 * i, fields[i]);
        call("_grTexDownloadMipMap@16", {0, key, 3, info});
        const auto& texture = glide().textures.at(key);
        EXPECT_EQ(texture->levels.size(), 1u);
        return texture->levels.at(0).pixels.at(0);
    }
};

TEST_F(GlideTexelFormats, EveryFormatDecodesToArgb) {
    open();
    // A palette whose entries carry a top byte that decoding must drop.
    const uint32_t palette = scratch(1024);
    // The multiplication can carry into the top byte too: entry 255 is 0x010100FD before the OR
    // and 0xEF0100FD after it, and must still decode to 0xFF0100FD.
    for (uint32_t i = 0; i < 256; ++i) store_u32(c, palette + 4 * i, 0xEE000000u | i * 0x010203u);
    call("_grTexDownloadTable@12", {0, 2, palette});

    // Narrow channels are scaled to 255 with the fraction dropped, not by repeating their bits. In
    // 0x8410 red is 16 of 31, and 16 * 255 / 31 gives 131, or 0x83, where repeated bits would give
    // 0x84.
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {0, 0xE3, 0xFFFF00FF},   // RGB_332: red 7, green 0, blue 3
        {0, 0x25, 0xFF242455},   // red 1 -> 36, green 1 -> 36, blue 1 -> 85
        {0, 0x00, 0xFF000000},
        {2, 0x7F, 0x7F000000},   // ALPHA_8
        {3, 0x40, 0xFF404040},   // INTENSITY_8
        {4, 0xA5, 0xAA555555},   // ALPHA_INTENSITY_44
        {4, 0x0F, 0x00FFFFFF},
        {5, 0x03, 0xFF030609},   // P_8
        {5, 0xFF, 0xFF0100FD},   // the entry's top byte dropped
        {8, 0x80E3, 0x80FF00FF},  // ARGB_8332
        {10, 0x8410, 0xFF838183},  // RGB_565
        {10, 0xFFFF, 0xFFFFFFFF},
        {10, 0xF800, 0xFFFF0000},
        {10, 0x07E0, 0xFF00FF00},
        {11, 0xFC00, 0xFFFF0000},  // ARGB_1555
        {11, 0x7FFF, 0x00FFFFFF},
        {11, 0x0421, 0x00080808},
        {12, 0x1234, 0x11223344},  // ARGB_4444
        {13, 0x3456, 0x34565656},  // ALPHA_INTENSITY_88
        {14, 0x7F03, 0x7F030609},  // AP_88
        {1, 0x12, 0xFFFF00FF},     // YIQ_422 and reserved formats: magenta
        {6, 0x12, 0xFFFF00FF},
        {7, 0x12, 0xFFFF00FF},
        {9, 0x1234, 0xFFFF00FF},
        {15, 0x1234, 0xFFFF00FF},
        {16, 0x1234, 0xFFFF00FF},
        {0xFFFFFFFF, 0x1234, 0xFFFF00FF},
    };
    for (const auto& [format, texel, argb] : cases)
        EXPECT_EQ(decoded(format, texel), argb) << "format " << format << " texel " << std::hex << texel;
}

TEST_F(GlideTexelFormats, APaletteReachesOnlyTexturesDecodedAfterIt) {
    open();
    EXPECT_EQ(decoded(5, 7, 0x10), 0xFF000000u);  // no table yet: opaque black
    const uint32_t palette = scratch(1024);
    store_u32(c, palette + 4 * 7, 0x00123456);
    // Table type 1 is ignored as a palette, so the next texture still decodes to black; the same
    // data sent as type 2 takes effect.
    call("_grTexDownloadTable@12", {0, 1, palette});  // not a palette
    EXPECT_EQ(decoded(5, 7, 0x20), 0xFF000000u);
    call("_grTexDownloadTable@12", {0, 2, palette});
    EXPECT_EQ(decoded(5, 7, 0x30), 0xFF123456u);
    // The first texture was decoded before the palette arrived and stays black, as its stored
    // pixels are ARGB and not palette indices.
    EXPECT_EQ(glide().textures.at(0x10)->levels[0].pixels[0], 0xFF000000u);
}

TEST_F(GlideTextures, AMipmapDecodesEveryLevelFromConsecutiveTexels) {
    open();
    // LODs 6 to 8 of a 2x1 texture in INTENSITY_8: 4x2, 2x1 and 1x1 texels.
    const uint32_t data = scratch(16), info = scratch(20);
    // The levels take 8 + 2 + 1 = 11 texels with no padding between them. Counting from 1 gives
    // each texel its own value, so a level read from the wrong offset shows up: the 2x1 level must
    // hold 9 and 10, and the last texel 11.
    for (uint32_t i = 0; i < 11; ++i) store_u8(c, data + i, static_cast<uint8_t>(i + 1));
    const uint32_t fields[5] = {8, 6, 2, 3, data};
    for (int i = 0; i < 5; ++i) store_u32(c, info + 4 * i, fields[i]);
    call("_grTexDownloadMipMap@16", {0, 0x4000, 3, info});
    const GlideTexture& t = *glide().textures.at(0x4000);
    ASSERT_EQ(t.levels.size(), 3u);
    const std::pair<uint64_t, uint64_t> sizes[] = {{4, 2}, {2, 1}, {1, 1}};
    uint32_t next = 1;
    for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_EQ(t.levels[l].width, sizes[l].first);
        EXPECT_EQ(t.levels[l].height, sizes[l].second);
        for (uint32_t p : t.levels[l].pixels) EXPECT_EQ(p, 0xFF000000u | next++ * 0x010101u);
    }
    // The scales are each side's share of the longer one: a 4x2 texture covers the full range in s
    // and half of it in t.
    EXPECT_EQ(t.s_scale, 1.0f);
    EXPECT_EQ(t.t_scale, 0.5f);

    // Smallest below largest: no levels, so the key holds no texture.
    store_u32(c, info, 2);
    // The key still holds the mipmap from above, so this download has to remove it, not just
    // decline to add one.
    store_u32(c, info + 4, 4);
    call("_grTexDownloadMipMap@16", {0, 0x4000, 3, info});
    EXPECT_FALSE(glide().textures.contains(0x4000));
}

TEST_F(GlideTextures, TexelsPastTheTopOfGuestMemoryReadAsZero) {
    open();
    const uint32_t info = scratch(20);
    // The data starts 16 bytes below the 4 GB limit, room for eight RGB_565 texels of the 65536.
    // Texel 8 is the first one past the end and must read as 0, which decodes to opaque black, and
    // not wrap round to address 0.
    const uint32_t fields[5] = {0, 0, 3, 10, 0xFFFFFFF0u};
    for (int i = 0; i < 5; ++i) store_u32(c, info + 4 * i, fields[i]);
    store_u16(c, 0xFFFFFFF0u, 0xFFFF);
    call("_grTexDownloadMipMap@16", {0, 0x10, 3, info});
    const auto& pixels = glide().textures.at(0x10)->levels.at(0).pixels;
    ASSERT_EQ(pixels.size(), 65536u);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[8], 0xFF000000u);
    EXPECT_EQ(pixels.back(), 0xFF000000u);
}

TEST_F(GlideTextures, AllocationsOfTheUtilityCalls) {
    // Before opening: 0 and nothing recorded.
    EXPECT_EQ(call("_guTexAllocateMemory@60", {0, 3, 64, 64, 3, 0, 8, 0, 3}), 0u);
    open();
    auto allocate = [&](uint32_t format, uint32_t s_clamp, uint32_t t_clamp, uint32_t min_filter,
                        uint32_t mag_filter) {
        return call("_guTexAllocateMemory@60",
                    {0, 3, 1, 1, format, 0, 8, 8, 3, s_clamp, t_clamp, min_filter, mag_filter, 0, 0});
    };
    EXPECT_EQ(allocate(3, 0, 0, 0, 0), 0u);
    EXPECT_EQ(allocate(10, 1, 0, 0, 1), 1u);
    EXPECT_EQ(allocate(2, 0, 1, 1, 0), 2u);
    ASSERT_EQ(glide().allocations.size(), 3u);
    // Allocation 1 was made with a minification filter of 0 and a magnification filter of 1, and
    // that is enough to make it bilinear.
    const TextureAllocation& a = glide().allocations[1];
    EXPECT_EQ(a.format, 10u);
    EXPECT_TRUE(a.s_clamp);
    EXPECT_FALSE(a.t_clamp);
    EXPECT_TRUE(a.bilinear);

    const uint32_t data = scratch(4);
    store_u16(c, data, 0xF800);
    call("_guTexDownloadMipMap@12", {1, data, 0});
    // Utility textures are kept under 0x80000000 plus the allocation number, here 1.
    EXPECT_EQ(glide().textures.at(0x80000001u)->levels[0].pixels[0], 0xFFFF0000u);
    call("_guTexDownloadMipMap@12", {3, data, 0});  // no allocation 3: nothing
    EXPECT_EQ(glide().textures.size(), 1u);

    // Bilinear is turned off first, so that finding it on below proves that selecting the source
    // applied the allocation's own setting.
    glide().settings.bilinear = false;
    call("_guTexSource@4", {1});
    EXPECT_EQ(glide().texture_source, 0x80000001u);
    EXPECT_TRUE(glide().settings.s_clamp);
    EXPECT_FALSE(glide().settings.t_clamp);
    EXPECT_TRUE(glide().settings.bilinear);
    call("_guTexSource@4", {9});  // out of range: nothing
    EXPECT_EQ(glide().texture_source, 0x80000001u);

    // After a reset the allocations count from 0 again and reuse the keys.
    call("_guTexMemReset@0");
    // The reset clears the allocations but leaves the downloaded texture of allocation 1 in the
    // map. Numbering restarts at 0, so the next download goes under 0x80000000.
    EXPECT_EQ(glide().textures.size(), 1u);
    EXPECT_EQ(allocate(3, 0, 0, 0, 0), 0u);
    store_u8(c, data, 0x80);
    call("_guTexDownloadMipMap@12", {0, data, 0});
    EXPECT_EQ(glide().textures.at(0x80000000u)->levels[0].pixels[0], 0xFF808080u);
}

TEST_F(GlideTextures, AQueuedTriangleKeepsTheTextureItWasQueuedWith) {
    open();
    const uint32_t data = scratch(4), info = scratch(20);
    const uint32_t fields[5] = {8, 8, 3, 3, data};
    for (int i = 0; i < 5; ++i) store_u32(c, info + 4 * i, fields[i]);
    store_u8(c, data, 0x11);
    call("_grTexDownloadMipMap@16", {0, 0x100, 3, info});
    call("_grTexSource@16", {0, 0x100, 3, info});
    call("_grDrawTriangle@12", {vertex(0, 0), vertex(1, 0), vertex(0, 1)});
    store_u8(c, data, 0x22);
    call("_grTexDownloadMipMap@16", {0, 0x100, 3, info});
    // The queued state must hold on to the old texture while the map gets a new one. If the
    // download overwrote the pixels in place, the waiting triangle would be drawn with 0x22 texels
    // instead of the 0x11 ones that were current when it was queued.
    const auto& held = glide().batch.states.at(0).texture;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->levels[0].pixels[0], 0xFF111111u);
    EXPECT_EQ(glide().textures.at(0x100)->levels[0].pixels[0], 0xFF222222u);
    // A texture under another key that overlaps it in memory is not touched.
    call("_grTexDownloadMipMap@16", {0, 0x101, 3, info});
    EXPECT_EQ(glide().textures.at(0x100)->levels[0].pixels[0], 0xFF222222u);
}

}  // namespace
