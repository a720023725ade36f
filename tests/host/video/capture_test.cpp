// Pixel conversions of the screen read-back, and the read-back of a run that
// has drawn nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/video/capture.h"
#include "sys/guest_memory.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

struct Rgb565Case {
    uint16_t pixel;
    Rgb rgb;
};

TEST(Capture, Rgb565WidensByExactIntegerDivision) {
    const Rgb565Case cases[] = {
        {0x0000, {0, 0, 0}},       {0xFFFF, {255, 255, 255}}, {0x8410, {131, 129, 131}},
        {0xF800, {255, 0, 0}},     {0x07E0, {0, 255, 0}},     {0x001F, {0, 0, 255}},
        {0x0821, {8, 4, 8}},       {0xF81F, {255, 0, 255}},   {0x7BEF, {123, 125, 123}},
    };
    for (const auto& [pixel, rgb] : cases) {
        const uint16_t one[] = {pixel};
        EXPECT_EQ(rgb565_to_rgb888(one), std::vector<uint8_t>(rgb.begin(), rgb.end())) << std::hex << pixel;
    }
}

TEST(Capture, Rgb565ChannelsRiseFromBlackToFullBrightness) {
    // Every step of each channel gives a brighter byte; the ends are 0 and 255.
    for (auto [shift, levels, channel] : {std::array{11, 32, 0}, std::array{5, 64, 1}, std::array{0, 32, 2}}) {
        std::vector<uint16_t> ramp;
        for (int v = 0; v < levels; ++v) ramp.push_back(static_cast<uint16_t>(v << shift));
        const std::vector<uint8_t> rgb = rgb565_to_rgb888(ramp);
        ASSERT_EQ(rgb.size(), ramp.size() * 3);
        EXPECT_EQ(rgb[channel], 0);
        EXPECT_EQ(rgb[rgb.size() - 3 + channel], 255);
        for (int v = 1; v < levels; ++v) {
            EXPECT_GT(rgb[3 * v + channel], rgb[3 * (v - 1) + channel]) << "channel " << channel << " level " << v;
            for (int other = 0; other < 3; ++other) {
                if (other != channel) {
                    EXPECT_EQ(rgb[3 * v + other], 0);
                }
            }
        }
    }
}

TEST(Capture, Xrgb8888DropsTheTopByteAndReadsBgraBytes) {
    const uint32_t words[] = {0xAABBCCDDu, 0x00000000u, 0xFF010203u};
    EXPECT_EQ(xrgb8888_to_rgb888(words), (std::vector<uint8_t>{0xBB, 0xCC, 0xDD, 0, 0, 0, 1, 2, 3}));

    // The OpenGL renderer's bytes in memory order blue, green, red, alpha.
    const uint8_t bgra[] = {0x10, 0x20, 0x30, 0x40};
    uint32_t word;
    std::memcpy(&word, bgra, 4);
    EXPECT_EQ(xrgb8888_to_rgb888({&word, 1}), (std::vector<uint8_t>{0x30, 0x20, 0x10}));
}

TEST(Capture, IndexedPixelsTakeTheirPaletteEntry) {
    std::vector<uint8_t> palette(256 * 3);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    const uint8_t indices[] = {0, 255, 7};
    EXPECT_EQ(indexed_to_rgb888(indices, palette), (std::vector<uint8_t>{0, 255, 0, 255, 0, 127, 7, 248, 3}));

    // A palette shorter than an index reads as black for that index.
    const uint8_t two_entries[] = {1, 2, 3, 4, 5, 6};
    const uint8_t mixed[] = {1, 2, 0};
    EXPECT_EQ(indexed_to_rgb888(mixed, two_entries), (std::vector<uint8_t>{4, 5, 6, 0, 0, 0, 1, 2, 3}));
}

TEST(Capture, NothingDrawnGivesNoPicture) {
    GuestContext c;
    c.mem = reserve_guest_memory();
    c.host.reset(new Host("."));
    EXPECT_FALSE(capture_screen_rgb(c).has_value());
}

}  // namespace
