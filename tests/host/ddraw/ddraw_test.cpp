// The DirectDraw objects: copies and fills by their pixel rules, palettes,
// the records written for the game, the flip chain, the interfaces and the
// stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/ddraw/ddraw.h"
#include "support/com_fixture.h"
#include "host/mod/heap.h"
#include "sys/fatal.h"

namespace {

constexpr uint32_t E_FAIL = 0x80004005u;

class DirectDraw : public ComFixture {
protected:
    DdrawState& dd() { return *c.host->ddraw; }

    uint32_t create_ddraw() {
        const uint32_t out = scratch(4);
        EXPECT_EQ(call(resolve_ddraw("DirectDrawCreate"), {0, out, 0}), 0u);
        return load_u32(c, out);
    }

    // CreateSurface with a description of the size (and the caps and flags).
    uint32_t create_surface(uint32_t ddraw, uint32_t width, uint32_t height, uint32_t caps = 0,
                            uint32_t flags = 0) {
        const uint32_t desc = scratch(108), out = scratch(4);
        store_u32(c, desc, 108);
        store_u32(c, desc + 4, flags);
        store_u32(c, desc + 8, height);
        store_u32(c, desc + 12, width);
        store_u32(c, desc + 104, caps);
        EXPECT_EQ(method(ddraw, 0x18, {desc, out, 0}), 0u);
        return load_u32(c, out);
    }

    uint32_t create_palette(uint32_t ddraw, uint32_t table = 0) {
        const uint32_t out = scratch(4);
        EXPECT_EQ(method(ddraw, 0x14, {0x44, table, out, 0}), 0u);
        return load_u32(c, out);
    }

    // A surface over scratch memory, filled with the bytes.
    SurfaceInfo surface(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, std::vector<uint8_t> bytes) {
        const uint32_t memory = scratch(width * height * bytes_per_pixel);
        bytes.resize(size_t(width) * height * bytes_per_pixel, 0xEE);
        std::memcpy(c.mem + memory, bytes.data(), bytes.size());
        return SurfaceInfo{width, height, memory, 0, bytes_per_pixel, 0};
    }

    std::vector<uint8_t> bytes(uint32_t address, uint32_t n) { return {c.mem + address, c.mem + address + n}; }
    // The primary's top-left pixel as the captures see it.
    std::vector<uint8_t> first_rgb() {
        auto picture = ddraw_primary_rgb(c);
        EXPECT_TRUE(picture.has_value());
        if (!picture) return {};
        return {picture->rgb.begin(), picture->rgb.begin() + 3};
    }
    std::vector<uint8_t> bytes(const SurfaceInfo& s) {
        return bytes(s.memory, s.width * s.height * s.bytes_per_pixel);
    }
};

// Source rows 00 01 02 03 / 10 11 12 13, copied into a 4x3 8-bit surface of
// 0xEE bytes.
TEST_F(DirectDraw, BlitRectCopiesByThePixelRules) {
    struct Case {
        const char* what;
        uint32_t x, y;
        DdrawRect rect;
        bool keyed;
        uint16_t key;
        std::vector<uint8_t> wanted;
    } cases[] = {
        {"whole, key 0 skips the zero byte", 0, 0, {0, 0, 4, 2}, true, 0,
         {0xEE, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"key 0x100 skips nothing at 8 bits", 0, 0, {0, 0, 4, 2}, true, 0x100,
         {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"no key", 0, 1, {0, 0, 4, 2}, false, 0,
         {0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13}},
        {"cut at the destination's right edge", 2, 0, {1, 0, 4, 2}, false, 0,
         {0xEE, 0xEE, 0x01, 0x02, 0xEE, 0xEE, 0x11, 0x12, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"cut at the source's right edge", 0, 0, {2, 1, 9, 2}, false, 0,
         {0x12, 0x13, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"rows cut at the destination's bottom", 0, 2, {0, 0, 4, 2}, false, 0,
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x01, 0x02, 0x03}},
        {"rows cut at the source's bottom", 0, 0, {0, 1, 4, 7}, false, 0,
         {0x10, 0x11, 0x12, 0x13, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"y past the surface copies no rows", 0, 3, {0, 0, 4, 2}, false, 0, std::vector<uint8_t>(12, 0xEE)},
        {"x past the surface", 4, 0, {0, 0, 4, 2}, false, 0, std::vector<uint8_t>(12, 0xEE)},
        {"right at left", 0, 0, {2, 0, 2, 2}, false, 0, std::vector<uint8_t>(12, 0xEE)},
        {"right before left", 0, 0, {3, 0, 1, 2}, false, 0, std::vector<uint8_t>(12, 0xEE)},
        {"bottom before top", 0, 0, {0, 2, 4, 1}, false, 0, std::vector<uint8_t>(12, 0xEE)},
        {"left past the source", 0, 0, {5, 0, 9, 2}, false, 0, std::vector<uint8_t>(12, 0xEE)},
    };
    for (const Case& k : cases) {
        const SurfaceInfo s = surface(4, 2, 1, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13});
        const SurfaceInfo d = surface(4, 3, 1, {});
        blit_rect(c, d, k.x, k.y, s, k.rect, k.keyed, k.key);
        EXPECT_EQ(bytes(d), k.wanted) << k.what;
    }
}

TEST_F(DirectDraw, BlitRectWidensAndNarrows) {
    // 8 to 16 bits: the index itself, no palette lookup; the key compares
    // the widened value.
    const SurfaceInfo s8 = surface(3, 1, 1, {0x80, 0x05, 0xFF});
    SurfaceInfo d16 = surface(3, 1, 2, {});
    blit_rect(c, d16, 0, 0, s8, {0, 0, 3, 1}, true, 0x05);
    EXPECT_EQ(bytes(d16), (std::vector<uint8_t>{0x80, 0x00, 0xEE, 0xEE, 0xFF, 0x00}));
    // 16 to 8 bits: the low byte; a 16-bit key.
    const SurfaceInfo s16 = surface(3, 1, 2, {0x34, 0x12, 0x1F, 0xF8, 0xCD, 0xAB});
    const SurfaceInfo d8 = surface(3, 1, 1, {});
    blit_rect(c, d8, 0, 0, s16, {0, 0, 3, 1}, true, 0xF81F);
    EXPECT_EQ(bytes(d8), (std::vector<uint8_t>{0x34, 0xEE, 0xCD}));
    // 16 to 16 with the key: whole words skipped.
    d16 = surface(3, 1, 2, {});
    blit_rect(c, d16, 0, 0, s16, {0, 0, 3, 1}, true, 0x1234);
    EXPECT_EQ(bytes(d16), (std::vector<uint8_t>{0xEE, 0xEE, 0x1F, 0xF8, 0xCD, 0xAB}));
}

// Within one surface, rows go first to last and pixels left to right, with
// no care for overlap: a copy one row down repeats the first row, one pixel
// right repeats the first pixel.
TEST_F(DirectDraw, BlitRectRowOrderWithinOneSurface) {
    const SurfaceInfo s = surface(4, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    blit_rect(c, s, 0, 1, s, {0, 0, 4, 2}, false, 0);
    EXPECT_EQ(bytes(s), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    const SurfaceInfo t = surface(4, 1, 2, {1, 0, 2, 0, 3, 0, 4, 0});
    blit_rect(c, t, 1, 0, t, {0, 0, 3, 1}, false, 0);
    EXPECT_EQ(bytes(t), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    // Backwards within a row is an ordinary copy.
    const SurfaceInfo u = surface(4, 1, 1, {1, 2, 3, 4});
    blit_rect(c, u, 0, 0, u, {1, 0, 4, 1}, false, 0);
    EXPECT_EQ(bytes(u), (std::vector<uint8_t>{2, 3, 4, 4}));
}

// Surfaces at the top of guest memory: nothing is written past it, and
// nothing wraps to address 0.
TEST_F(DirectDraw, CopiesAndFillsStopAtTheTopOfGuestMemory) {
    const SurfaceInfo top{640, 480, 0xFFFFF000u, 0, 2, 0};
    const SurfaceInfo src = surface(640, 2, 2, std::vector<uint8_t>(640 * 2 * 2, 0x77));
    fill_rect(c, top, {0, 0, 640, 480}, 0xABCD);
    // Rows 2 and 3: row 3 has room for its first 128 pixels only.
    blit_rect(c, top, 0, 2, src, {0, 0, 640, 2}, false, 0);
    blit_rect(c, src, 0, 0, top, {0, 0, 640, 480}, true, 0x1111);
    EXPECT_EQ(load_u16(c, 0xFFFFF000u), 0xABCD);
    EXPECT_EQ(load_u16(c, 0xFFFFF000u + 2 * 1280 - 2), 0xABCD);
    EXPECT_EQ(load_u16(c, 0xFFFFF000u + 2 * 1280), 0x7777);
    EXPECT_EQ(load_u16(c, 0xFFFFFFFEu), 0x7777);
    EXPECT_EQ(bytes(0, 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(load_u16(c, src.memory), 0xABCD);
}

TEST_F(DirectDraw, ColourFillsAtBothDepths) {
    struct Case {
        uint32_t depth;
        bool whole;
        std::vector<uint8_t> wanted;  // a 4x3 surface
    } cases[] = {
        {8, false, {0, 0, 0, 0, 0, 0x34, 0x34, 0x34, 0, 0x34, 0x34, 0x34}},
        {8, true, std::vector<uint8_t>(12, 0x34)},
        {16, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12,
                     0, 0, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
    };
    for (const Case& k : cases) {
        const uint32_t ddraw = create_ddraw();
        EXPECT_EQ(method(ddraw, 0x54, {640, 480, k.depth}), 0u);
        const uint32_t s = create_surface(ddraw, 4, 3);
        // The rectangle runs past the right and bottom edges.
        const uint32_t rect = scratch(16), fx = scratch(100);
        store_u32(c, rect, 1);
        store_u32(c, rect + 4, 1);
        store_u32(c, rect + 8, 9);
        store_u32(c, rect + 12, 9);
        store_u32(c, fx + 80, 0x00561234);
        EXPECT_EQ(method(s, 0x14, {k.whole ? 0 : rect, 0, 0, 0x400, fx}), 0u);
        EXPECT_EQ(bytes(surface_info(dd(), s)), k.wanted) << k.depth << (k.whole ? " whole" : "");
    }
}

TEST_F(DirectDraw, BltAndBltFastUseTheSourceKeyOnlyWhenAsked) {
    const uint32_t ddraw = create_ddraw();
    method(ddraw, 0x54, {640, 480, 8});
    const uint32_t src = create_surface(ddraw, 2, 1), dst = create_surface(ddraw, 2, 1);
    store_u8(c, surface_info(dd(), src).memory, 7);
    store_u8(c, surface_info(dd(), src).memory + 1, 9);
    const uint32_t key = scratch(8);
    store_u32(c, key, 0xFFFF0007);
    EXPECT_EQ(method(src, 0x74, {8, key}), 0u);
    EXPECT_EQ(surface_info(dd(), src).colour_key, 7);
    EXPECT_EQ(method(src, 0x74, {8, 0}), 0u) << "a null key changes nothing";
    EXPECT_EQ(surface_info(dd(), src).colour_key, 7);

    const uint32_t memory = surface_info(dd(), dst).memory;
    EXPECT_EQ(method(dst, 0x1C, {0, 0, src, 0, 1}), 0u);
    EXPECT_EQ(bytes(memory, 2), (std::vector<uint8_t>{0, 9}));
    EXPECT_EQ(method(dst, 0x1C, {0, 0, src, 0, 0}), 0u);
    EXPECT_EQ(bytes(memory, 2), (std::vector<uint8_t>{7, 9}));
    // Blt: the destination rectangle places the copy and never stretches.
    guest_memset(c, memory, 2, 0);
    const uint32_t rect = scratch(16);
    store_u32(c, rect, 1);
    store_u32(c, rect + 8, 2);
    store_u32(c, rect + 12, 1);
    EXPECT_EQ(method(dst, 0x14, {rect, src, 0, 0x8000, 0}), 0u);
    EXPECT_EQ(bytes(memory, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(method(dst, 0x14, {0, src, 0, 0, 0}), 0u);
    EXPECT_EQ(bytes(memory, 2), (std::vector<uint8_t>{7, 9}));
    EXPECT_EQ(method(dst, 0x14, {0, 0, 0, 0, 0}), 0u) << "no source, no fill: nothing";
}

TEST_F(DirectDraw, PaletteEntryRanges) {
    const uint32_t ddraw = create_ddraw();
    const uint32_t table = scratch(1024);
    for (uint32_t i = 0; i < 256; ++i) store_u32(c, table + 4 * i, 0xFF000000u | i << 16 | (255 - i) << 8 | i);
    const uint32_t palette = create_palette(ddraw, table);
    EXPECT_EQ(dd().palettes.at(palette).entries[3], (std::array<uint8_t, 3>{3, 252, 3}));

    const uint32_t entries = scratch(40);
    for (uint32_t i = 0; i < 10; ++i) store_u32(c, entries + 4 * i, 0x00010203u * (i + 1));
    struct Case {
        uint32_t start, count;
        unsigned first_changed, changed;
    } cases[] = {{250, 10, 250, 6}, {0, 2, 0, 2}, {255, 1, 255, 1}, {256, 5, 0, 0}, {300, 5, 0, 0},
                 {10, 0, 0, 0}};
    for (const Case& k : cases) {
        const uint32_t p = create_palette(ddraw);
        EXPECT_EQ(method(p, 0x18, {0, k.start, k.count, entries}), 0u);
        for (unsigned i = 0; i < 256; ++i) {
            const bool changed = i >= k.first_changed && i < k.first_changed + k.changed;
            const uint8_t n = uint8_t(i - k.first_changed + 1);
            const std::array<uint8_t, 3> wanted = changed ? std::array<uint8_t, 3>{uint8_t(3 * n), uint8_t(2 * n), n}
                                                          : std::array<uint8_t, 3>{0, 0, 0};
            EXPECT_EQ(dd().palettes.at(p).entries[i], wanted) << "start " << k.start << " entry " << i;
        }
    }
    // Entries read back as red + green x 256 + blue x 65536, flags 0; never
    // past entry 255.
    const uint32_t out = scratch(32);
    guest_memset(c, out, 32, 0xAA);
    EXPECT_EQ(method(palette, 0x10, {0, 254, 5, out}), 0u);
    EXPECT_EQ(load_u32(c, out), 254u | 1u << 8 | 254u << 16);
    EXPECT_EQ(load_u32(c, out + 4), 255u | 0u << 8 | 255u << 16);
    EXPECT_EQ(load_u32(c, out + 8), 0xAAAAAAAAu);
    EXPECT_EQ(method(palette, 0x10, {0, 300, 5, out}), 0u);
    EXPECT_EQ(load_u32(c, out + 8), 0xAAAAAAAAu);
    // A palette that isn't known: nothing.
    set_palette_entries(dd(), c, 0x1234, 0, 10, entries);
    EXPECT_FALSE(dd().palettes.contains(0x1234));

    // An 8-bit primary is seen through the current palette, the grey ramp
    // until one is set.
    method(ddraw, 0x54, {640, 480, 8});
    const uint32_t primary = create_surface(ddraw, 0, 0, 0x200);
    store_u8(c, surface_info(dd(), primary).memory, 3);
    EXPECT_EQ(first_rgb(), (std::vector<uint8_t>{3, 3, 3}));
    EXPECT_EQ(method(primary, 0x7C, {palette}), 0u);
    EXPECT_EQ(method(primary, 0x7C, {0}), 0u) << "a null palette changes nothing";
    EXPECT_EQ(dd().current_palette, palette);
    EXPECT_EQ(first_rgb(), (std::vector<uint8_t>{3, 252, 3}));
}

// The DDPIXELFORMAT bytes at each depth.
const std::vector<uint8_t> FORMAT_8 = {32, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                                       0,  0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> FORMAT_16 = {32, 0, 0, 0, 0x40, 0,    0, 0, 0,    0, 0, 0, 16, 0, 0, 0,
                                        0,  0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0,  0, 0, 0};

TEST_F(DirectDraw, SurfaceDescriptionAndPixelFormatBytes) {
    for (uint32_t depth : {8u, 16u}) {
        const uint32_t ddraw = create_ddraw();
        method(ddraw, 0x54, {640, 480, depth});
        const uint32_t s = create_surface(ddraw, 100, 7, 0, 0);
        const SurfaceInfo& info = surface_info(dd(), s);
        EXPECT_EQ(info.bytes_per_pixel, depth / 8);
        const uint32_t desc = scratch(120);
        guest_memset(c, desc, 120, 0xAA);
        store_u32(c, desc, 4);  // the whole record is written whatever size the game gives
        EXPECT_EQ(method(s, 0x64, {0, desc, 1, 0}), 0u);
        std::vector<uint8_t> wanted(108, 0);
        auto put = [&](unsigned at, uint32_t v) { std::memcpy(wanted.data() + at, &v, 4); };
        put(0, 108);
        put(4, 0x100F);
        put(8, 7);
        put(12, 100);
        put(16, 100 * depth / 8);
        put(36, info.memory);
        const auto& format = depth == 8 ? FORMAT_8 : FORMAT_16;
        std::copy(format.begin(), format.end(), wanted.begin() + 72);
        wanted.insert(wanted.end(), 12, 0xAA);
        EXPECT_EQ(bytes(desc, 120), wanted) << depth;
        guest_memset(c, desc, 120, 0xAA);
        EXPECT_EQ(method(s, 0x58, {desc}), 0u);
        EXPECT_EQ(bytes(desc, 120), wanted) << depth;
        const uint32_t format_at = scratch(36);
        guest_memset(c, format_at, 36, 0xAA);
        EXPECT_EQ(method(s, 0x54, {format_at}), 0u);
        std::vector<uint8_t> format_wanted = format;
        format_wanted.insert(format_wanted.end(), 4, 0xAA);
        EXPECT_EQ(bytes(format_at, 36), format_wanted);
    }
}

TEST_F(DirectDraw, FlipSwapsTheChainAndCountsAFrame) {
    const uint32_t ddraw = create_ddraw();
    const uint32_t primary = create_surface(ddraw, 1, 1, 0x200, 0x20);
    EXPECT_EQ(dd().primary, primary);
    const SurfaceInfo& front = surface_info(dd(), primary);
    EXPECT_EQ(front.width, 640u);
    EXPECT_EQ(front.height, 480u);
    const uint32_t out = scratch(4);
    EXPECT_EQ(method(primary, 0x30, {0, out}), 0u);
    const uint32_t back = load_u32(c, out);
    EXPECT_NE(back, 0u);
    const uint32_t shown = front.memory, drawn = surface_info(dd(), back).memory;

    // Lock the back buffer, draw, Flip: the primary shows the drawn memory.
    const uint32_t desc = scratch(108);
    method(back, 0x64, {0, desc, 1, 0});
    EXPECT_EQ(load_u32(c, desc + 36), drawn);
    store_u16(c, drawn, 0xF800);
    dd().gdi_frame = std::make_unique<Rgb565Frame>();
    const uint64_t frames = dd().frame_count;
    EXPECT_EQ(method(primary, 0x2C, {0, 1}), 0u);
    EXPECT_EQ(dd().frame_count, frames + 1);
    EXPECT_EQ(dd().gdi_frame, nullptr);
    EXPECT_EQ(surface_info(dd(), primary).memory, drawn);
    EXPECT_EQ(first_rgb()[1], 0);
    EXPECT_GE(first_rgb()[0], 0xF8);
    method(back, 0x64, {0, desc, 1, 0});
    EXPECT_EQ(load_u32(c, desc + 36), shown);

    // A surface without a back buffer: no attachment, E_FAIL, out gets 0.
    const uint32_t plain = create_surface(ddraw, 2, 2);
    store_u32(c, out, 0x55);
    EXPECT_EQ(method(plain, 0x30, {0, out}), E_FAIL);
    EXPECT_EQ(load_u32(c, out), 0u);
    EXPECT_EQ(method(plain, 0x2C, {0, 1}), 0u) << "flipping a lone surface only counts a frame";
    EXPECT_EQ(dd().frame_count, frames + 2);
}

TEST_F(DirectDraw, QueryInterfaceAndDisplayModes) {
    const uint32_t ddraw = create_ddraw();
    const uint32_t iid = scratch(16), out = scratch(4);
    store_u32(c, iid, 0x6C14DB80);
    EXPECT_EQ(method(ddraw, 0x00, {iid, out}), 0u);
    EXPECT_EQ(load_u32(c, out), ddraw);
    store_u32(c, iid, 0xB3A6F3E0);  // any other id: a new IDirectDraw2 each time
    method(ddraw, 0x00, {iid, out});
    const uint32_t first = load_u32(c, out);
    method(ddraw, 0x00, {iid, out});
    const uint32_t second = load_u32(c, out);
    EXPECT_NE(first, ddraw);
    EXPECT_NE(first, second);
    EXPECT_EQ(load_u32(c, first), dd().vtables[4]);
    EXPECT_EQ(load_u32(c, second), dd().vtables[4]);

    // IDirectDraw2's SetDisplayMode takes six arguments, IDirectDraw's four.
    EXPECT_EQ(method(first, 0x54, {320, 200, 8, 70, 0}), 0u);
    EXPECT_EQ(dd().bits_per_pixel, 8u);
    EXPECT_EQ(c.host->display_size[0], 320u);
    EXPECT_EQ(c.host->display_size[1], 200u);
    for (uint32_t depth : {0u, 4u, 15u, 24u, 32u}) {
        EXPECT_EQ(method(ddraw, 0x54, {640, 480, depth}), E_FAIL) << depth;
        EXPECT_EQ(method(first, 0x54, {640, 480, depth, 60, 0}), E_FAIL) << depth;
    }
    EXPECT_EQ(dd().bits_per_pixel, 8u);
    EXPECT_EQ(c.host->display_size[0], 320u);
    const uint32_t primary = create_surface(first, 0, 0, 0x200);
    EXPECT_EQ(surface_info(dd(), primary).width, 320u);
    EXPECT_EQ(surface_info(dd(), primary).bytes_per_pixel, 1u);

    // The other objects answer QueryInterface with themselves; the vtables
    // are made once.
    const uint32_t vtables_before = dd().vtables[0];
    const uint32_t clipper_out = scratch(4);
    EXPECT_EQ(call(resolve_ddraw("DirectDrawCreateClipper"), {0, clipper_out, 0}), 0u);
    const uint32_t clipper = load_u32(c, clipper_out);
    EXPECT_EQ(load_u32(c, clipper), dd().vtables[2]);
    EXPECT_EQ(dd().vtables[0], vtables_before);
    EXPECT_EQ(method(ddraw, 0x10, {0, out, 0}), 0u);
    EXPECT_EQ(load_u32(c, load_u32(c, out)), dd().vtables[2]);
    for (uint32_t object : {clipper, primary, create_palette(ddraw)}) {
        EXPECT_EQ(method(object, 0x00, {iid, out}), 0u);
        EXPECT_EQ(load_u32(c, out), object);
        EXPECT_EQ(method(object, 0x04, {}), 1u);
        EXPECT_EQ(method(object, 0x08, {}), 0u);
    }
    EXPECT_EQ(method(clipper, 0x20, {0, 0x104}), 0u);
    EXPECT_EQ(resolve_ddraw("DirectDrawEnumerateA"), nullptr);
}

// The answers that only report success, each removing its arguments.
TEST_F(DirectDraw, FixedAnswers) {
    const uint32_t ddraw = create_ddraw();
    const uint32_t s = create_surface(ddraw, 2, 2);
    struct Case {
        uint32_t object, offset;
        std::vector<uint32_t> args;
        uint32_t result;
    } cases[] = {
        {ddraw, 0x04, {}, 1},          {ddraw, 0x08, {}, 0},         {ddraw, 0x28, {}, 0},
        {ddraw, 0x4C, {}, 0},          {ddraw, 0x50, {0x104, 0x13}, 0}, {ddraw, 0x58, {1, 0}, 0},
        {s, 0x34, {1}, 0},             {s, 0x48, {1}, 0},            {s, 0x60, {}, 0},
        {s, 0x6C, {}, 0},              {s, 0x70, {0}, 0},            {s, 0x80, {0}, 0},
    };
    for (const Case& k : cases) {
        HleHandler h = handler_at(k.object, k.offset);
        ASSERT_NE(h, nullptr) << std::hex << k.offset;
        std::vector<uint32_t> all{k.object};
        all.insert(all.end(), k.args.begin(), k.args.end());
        const uint32_t esp = c.esp;
        for (auto it = all.rbegin(); it != all.rend(); ++it) guest_push(c, *it);
        guest_push(c, kReturn);
        h(c);
        EXPECT_EQ(c.eax, k.result) << std::hex << k.offset;
        EXPECT_EQ(c.esp, esp) << std::hex << k.offset;
        c.esp = esp;
    }
}

uint32_t mode_answer = 1;
std::vector<std::array<uint32_t, 5>> modes_seen;
// A guest callback: records (desc, bits, pitch, lpSurface, context) and
// answers mode_answer.
void record_mode(GuestContext& c) {
    const uint32_t desc = stack_arg(c, 1);
    modes_seen.push_back({desc, load_u32(c, desc + 72 + 12), load_u32(c, desc + 16), load_u32(c, desc + 36),
                          stack_arg(c, 2)});
    c.ebx = c.esi = c.edi = c.ebp = 0x0BADu;
    hle_return(c, mode_answer, 2);
}

TEST_F(DirectDraw, EnumDisplayModesStopsWhenTheCallbackSaysSo) {
    add_routine(c, 0x500000, record_mode);
    const uint32_t ddraw = create_ddraw();
    for (uint32_t answer : {1u, 0u}) {
        mode_answer = answer;
        modes_seen.clear();
        c.ebx = 1, c.esi = 2, c.edi = 3, c.ebp = 4;
        EXPECT_EQ(method(ddraw, 0x20, {0, 0, 0xC0FFEE, 0x500000}), 0u);
        ASSERT_EQ(modes_seen.size(), answer ? 2u : 1u);
        EXPECT_EQ(modes_seen[0][1], 8u);
        EXPECT_EQ(modes_seen[0][2], 640u);
        EXPECT_EQ(modes_seen[0][3], 0u);
        EXPECT_EQ(modes_seen[0][4], 0xC0FFEEu);
        if (answer) {
            EXPECT_EQ(modes_seen[1][1], 16u);
            EXPECT_EQ(modes_seen[1][2], 1280u);
        }
        const std::array<uint32_t, 4> kept{c.ebx, c.esi, c.edi, c.ebp};
        EXPECT_EQ(kept, (std::array<uint32_t, 4>{1, 2, 3, 4}));
    }
    // The block goes back to the heap: the next block of its size is it.
    EXPECT_EQ(guest_alloc(c, 108), modes_seen[0][0]);
}

// dwSize is read; bytes 4 to dwSize - 1 are zeroed (none below 4 and never
// past the top of guest memory); dwCaps says blits and colour fills.
TEST_F(DirectDraw, GetCapsZeroesWhatTheSizeSays) {
    const uint32_t ddraw = create_ddraw();
    struct Case {
        uint32_t size;
        unsigned zeroed_to;  // bytes 8..zeroed_to-1 are zero, the rest of 32 stay 0xAA
    } cases[] = {{0, 8}, {2, 8}, {4, 8}, {12, 12}, {20, 20}, {32, 32}};
    for (const Case& k : cases) {
        const uint32_t caps = scratch(32), hel = scratch(32);
        guest_memset(c, caps, 32, 0xAA);
        guest_memset(c, hel, 32, 0xAA);
        store_u32(c, caps, k.size);
        store_u32(c, hel, k.size);
        EXPECT_EQ(method(ddraw, 0x2C, {caps, k.size >= 12 ? hel : 0}), 0u);
        EXPECT_EQ(load_u32(c, caps), k.size);
        EXPECT_EQ(load_u32(c, caps + 4), 0x04000040u);
        for (unsigned i = 8; i < 32; ++i) EXPECT_EQ(c.mem[caps + i], i < k.zeroed_to ? 0 : 0xAA) << k.size << " " << i;
        EXPECT_EQ(load_u32(c, hel + 4), k.size >= 12 ? 0x04000040u : 0xAAAAAAAAu);
    }
    // A huge size at the top of guest memory stops there.
    const uint32_t top = 0xFFFFFF00u;
    store_u32(c, top, 0xFFFFFFFFu);
    store_u32(c, 0, 0x12345678u);
    EXPECT_EQ(method(ddraw, 0x2C, {top, 0}), 0u);
    EXPECT_EQ(load_u32(c, 0), 0x12345678u);
    EXPECT_EQ(c.mem[0xFFFFFFFFu], 0);
}

TEST_F(DirectDraw, StopsWithTheirMessages) {
    FatalErrorsThrow throws;
    const uint32_t ddraw = create_ddraw();
    const uint32_t s = create_surface(ddraw, 2, 2);
    auto message_of = [&](auto&& what) -> std::string {
        try {
            what();
        } catch (const FatalError& e) {
            return e.what();
        }
        return "no stop";
    };
    const uint32_t key = scratch(4);
    EXPECT_EQ(message_of([&] { method(s, 0x1C, {0, 0, 0, 0, 0}); }), "no surface at 0x0");
    // Surface methods called on the DirectDraw object.
    EXPECT_EQ(message_of([&] { call(handler_at(s, 0x64), {ddraw, 0, scratch(108), 0, 0}); }),
              fmt::format("no surface at {:#x}", ddraw));
    EXPECT_EQ(message_of([&] { call(handler_at(s, 0x74), {ddraw, 8, key}); }),
              fmt::format("no surface at {:#x}", ddraw));
    EXPECT_EQ(message_of([&] { call(handler_at(s, 0x74), {ddraw, 8, 0}); }), "no stop") << "no key, no look";
    // Sizes that wrap at 32 bits, or that the heap can't hold.
    EXPECT_EQ(message_of([&] { create_surface(ddraw, 0x10000, 0x10000); }), "the game's heap is full");
    EXPECT_EQ(message_of([&] { create_surface(ddraw, 0x8000, 0x8000); }), "the game's heap is full");
    // A slot without a handler.
    const uint32_t slot = load_u32(c, load_u32(c, s) + 0x0C);
    EXPECT_EQ(message_of([&] { dispatch_guest_call(c, slot); }),
              "the runtime doesn't have IDirectDrawSurface method 0xc yet");
}

}  // namespace
