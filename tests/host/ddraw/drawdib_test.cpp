// DIBs drawn into the GDI frame: strides, row order, colour tables, the
// kinds refused; DrawDib's answers; and the small DLLs' answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "host/ddraw/ddraw.h"
#include "support/com_fixture.h"
#include "host/mod/imports.h"

namespace {

// Drops the low 3, 2 and 3 bits of red, green and blue without rounding, to give the 16-bit value
// the frame holds. rgb565(0x10, 0x04, 0x08) is 2 << 11 | 1 << 5 | 1 = 0x1021.
uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// Builds pictures in guest memory as a program would, then reads the drawn result straight from
// the host's frame.
class Dib : public ComFixture {
protected:
    DdrawState& dd() { return *c.host->ddraw; }

    // A BITMAPINFOHEADER (40 bytes) and its colour table of (blue, green,
    // red, 0) quads; gives the header's address.
    uint32_t header(int32_t width, int32_t height, uint16_t bits, uint32_t colours_used,
                    const std::vector<std::array<uint8_t, 3>>& table = {}) {
        // The 64 spare bytes leave room for a few pixels straight after the colour table, for
        // tests that pass no bits address.
        const uint32_t at = scratch(40 + 4 * uint32_t(table.size()) + 64);
        store_u32(c, at, 40);
        store_u32(c, at + 4, uint32_t(width));
        store_u32(c, at + 8, uint32_t(height));
        store_u16(c, at + 12, 1);
        store_u16(c, at + 14, bits);
        store_u32(c, at + 32, colours_used);
        // The table is given as red, green, blue and stored reversed: {0x30, 0x20, 0x10} becomes
        // the bytes 10 20 30. The fourth byte of a quad isn't written.
        for (size_t i = 0; i < table.size(); ++i)
            for (unsigned k = 0; k < 3; ++k) store_u8(c, at + 40 + 4 * uint32_t(i) + k, table[i][2 - k]);
        return at;
    }
    // Copies host bytes into fresh guest memory and gives their guest address, which serves as the
    // bits address of a draw.
    uint32_t bytes_at(const std::vector<uint8_t>& bytes) {
        const uint32_t at = scratch(uint32_t(bytes.size()));
        std::memcpy(c.mem + at, bytes.data(), bytes.size());
        return at;
    }
    // Needs a frame to exist, so a draw must have succeeded first. There is no range check: an x
    // of FRAME_WIDTH or more reads from a later row.
    uint16_t pixel(unsigned x, unsigned y) { return dd().gdi_frame->pixels[y * FRAME_WIDTH + x]; }
};

// 8 bits, 3 wide: rows 4 bytes apart; a positive height stores the bottom
// row first, a negative one the top row; without a bits address the pixels
// follow the colour table.
TEST_F(Dib, EightBitStridesAndRowOrder) {
    const std::vector<std::array<uint8_t, 3>> table = {{0x30, 0x20, 0x10}, {0xFF, 0, 0}, {0, 0xFF, 0}};
    // Each 0xEE is padding. A reader that took rows as 3 bytes apart would use it as a pixel, and
    // it lies outside the three-colour table.
    const std::vector<uint8_t> rows = {0, 1, 2, 0xEE, 2, 1, 0, 0xEE};
    for (int32_t height : {2, -2}) {
        const uint32_t info = header(3, height, 8, 3, table);
        // The pixels start after the 40-byte header and three 4-byte colours, where a bits address
        // of 0 makes the draw look for them.
        std::memcpy(c.mem + info + 40 + 12, rows.data(), rows.size());
        const uint64_t frames = dd().frame_count;
        ASSERT_TRUE(dib_to_frame(c, info, 0));
        EXPECT_EQ(dd().frame_count, frames + 1);
        const bool bottom_up = height > 0;
        // The stored rows are 0 1 2 and then 2 1 0. Bottom-up puts the second on top, so the top
        // row reads 2 1 0; top-down leaves 0 1 2 there.
        const uint8_t top[3] = {uint8_t(bottom_up ? 2 : 0), 1, uint8_t(bottom_up ? 0 : 2)};
        for (unsigned x = 0; x < 3; ++x) {
            const auto& rgb = table[top[x]];
            EXPECT_EQ(pixel(x, 0), rgb565(rgb[0], rgb[1], rgb[2])) << height << " x " << x;
            // The two rows mirror each other, so the lower one is the upper one read backwards.
            const auto& below = table[top[2 - x]];
            EXPECT_EQ(pixel(x, 1), rgb565(below[0], below[1], below[2])) << height << " x " << x;
        }
        EXPECT_EQ(pixel(3, 0), 0) << "the rest of the frame is black";
        EXPECT_EQ(pixel(0, 2), 0);
    }
    // 0 colours used means 256, more than 256 counts as 256: the pixels
    // start 1,024 bytes after the header.
    for (uint32_t used : {0u, 300u}) {
        std::vector<std::array<uint8_t, 3>> full(256, {0, 0, 0});
        // One white entry among 255 black ones: a table or pixel looked up at the wrong place
        // would most likely give black. The three values keep all their 5, 6 and 5 bits, hence
        // 0xFFFF.
        full[5] = {0xF8, 0xFC, 0xF8};
        const uint32_t info = header(1, 1, 8, used, full);
        store_u8(c, info + 40 + 1024, 5);
        ASSERT_TRUE(dib_to_frame(c, info, 0));
        EXPECT_EQ(pixel(0, 0), 0xFFFF) << used;
    }
}

TEST_F(Dib, TwentyFourBitRowsArePaddedToFourBytes) {
    // Two pixels a row: 6 bytes, 8 apart.
    const std::vector<uint8_t> rows = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xAA, 0xAA,
                                       0x08, 0x04, 0x10, 0x00, 0xFF, 0x00, 0xAA, 0xAA};
    const uint32_t bits = bytes_at(rows);
    ASSERT_TRUE(dib_to_frame(c, header(2, -2, 24, 0), bits));
    // Pixels are stored blue, green, red, so 00 00 FF is pure red. The 0xAA padding would show up
    // in the second row if rows were taken as 6 bytes apart.
    EXPECT_EQ(pixel(0, 0), 0xF800);
    EXPECT_EQ(pixel(1, 0), 0x001F);
    EXPECT_EQ(pixel(0, 1), rgb565(0x10, 0x04, 0x08));
    EXPECT_EQ(pixel(1, 1), 0x07E0);
}

// An 800x600 bottom-up picture fills the frame from its top-left corner.
TEST_F(Dib, LargePictureIsCutToTheFrame) {
    std::vector<std::array<uint8_t, 3>> table(256);
    for (unsigned i = 0; i < 256; ++i) table[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    const uint32_t info = header(800, 600, 8, 256, table);
    std::vector<uint8_t> stored(800 * 600);
    // Each row is shifted by 3 from the one before and wraps at 256, so a picture drawn a row or a
    // column off gives different colours. 800 is a multiple of 4, so no padding is needed.
    for (unsigned row = 0; row < 600; ++row)
        for (unsigned x = 0; x < 800; ++x) stored[row * 800 + x] = uint8_t(x + 3 * row);
    ASSERT_TRUE(dib_to_frame(c, info, bytes_at(stored)));
    for (unsigned y = 0; y < FRAME_HEIGHT; ++y)
        for (unsigned x = 0; x < FRAME_WIDTH; ++x) {
            // Frame row 0 comes from stored row 599, the last one. Cutting must therefore drop the
            // rows stored first, not the last ones.
            const auto& rgb = table[stored[(599 - y) * 800 + x]];
            ASSERT_EQ(pixel(x, y), rgb565(rgb[0], rgb[1], rgb[2])) << x << "," << y;
        }
}

TEST_F(Dib, OtherPicturesAreRefusedAndChangeNothing) {
    // Only 8 and 24 bits are drawn, with a width of 1 to 4096 and a height of 1 to 4096 in either
    // direction. INT_MIN is a case of its own because its negation doesn't fit in an int32_t.
    struct Case {
        int32_t width, height;
        uint16_t bits;
        bool drawn;
    } cases[] = {
        {16, 16, 16, false}, {16, 16, 32, false},    {16, 16, 4, false},     {0, 16, 8, false},
        {-1, 16, 8, false},  {4097, 1, 8, false},    {1, 0, 8, false},       {1, 4097, 24, false},
        {1, -4097, 8, false}, {1, INT_MIN, 8, false}, {1, INT_MAX, 8, false}, {4096, -4096, 8, true},
        {1, 1, 24, true},
    };
    for (const Case& k : cases) {
        // Without the reset, a frame left by an earlier case would hide whether this one made its
        // own.
        dd().gdi_frame.reset();
        const uint64_t frames = dd().frame_count;
        EXPECT_EQ(dib_to_frame(c, header(k.width, k.height, k.bits, 0), 0x100000), k.drawn)
            << k.width << "x" << k.height << " at " << k.bits;
        EXPECT_EQ(dd().gdi_frame != nullptr, k.drawn);
        EXPECT_EQ(dd().frame_count, frames + (k.drawn ? 1 : 0));
    }
}

// Rows at the top of guest memory are read up to it; what lies beyond stays
// black.
TEST_F(Dib, RowsStopAtTheTopOfGuestMemory) {
    const uint32_t info = header(640, -3, 24, 0);
    // This is 2,220 bytes below 4 GiB. Row 0 takes 1,920 of them, which leaves 300 bytes, or 100
    // pixels of 3 bytes, for row 1.
    const uint32_t bits = 0xFFFFFFFFu - 640 * 3 + 1 - 300;  // row 0 whole, row 1 the first 100 pixels
    for (uint32_t i = 0; i < 640 * 3 + 300; ++i) store_u8(c, bits + i, 0xFF);
    ASSERT_TRUE(dib_to_frame(c, info, bits));
    EXPECT_EQ(pixel(639, 0), 0xFFFF);
    EXPECT_EQ(pixel(99, 1), 0xFFFF);
    // This pixel's address would wrap round to 0, so it must not be read. Row 2 lies wholly beyond
    // the top.
    EXPECT_EQ(pixel(100, 1), 0);
    EXPECT_EQ(pixel(0, 2), 0);
}

TEST_F(Dib, DrawDibAnswers) {
    const uint32_t handle = call(resolve_msvfw32("DrawDibOpen"), {});
    EXPECT_EQ(handle, 0x104u);
    EXPECT_EQ(call(resolve_msvfw32("DrawDibBegin"), {handle, 32, 640, 480, 0, 640, 480, 0}), 1u);
    const uint32_t pixels = scratch(4);
    // Stored little-endian, the bytes are 00 00 FF 00, which a 24-bit picture reads as one red
    // pixel.
    store_u32(c, pixels, 0x00FF0000);
    struct Case {
        uint16_t bits;
        uint32_t result;
    } cases[] = {{16, 0}, {24, 1}};
    for (const Case& k : cases) {
        // Cleared for each case, so that the check below shows this very draw set it, even when
        // the answer is 0.
        c.host->menu_pending = false;
        const uint32_t info = header(1, 1, k.bits, 0);
        EXPECT_EQ(call(resolve_msvfw32("DrawDibDraw"), {handle, 32, 0, 0, 640, 480, info, pixels, 0, 0, 1, 1, 0}),
                  k.result)
            << k.bits;
        EXPECT_TRUE(c.host->menu_pending) << "set whether or not the picture is drawn";
    }
    EXPECT_EQ(pixel(0, 0), 0xF800);
    EXPECT_EQ(call(resolve_msvfw32("DrawDibClose"), {handle}), 1u);
    // A name without a handler resolves to null.
    EXPECT_EQ(resolve_msvfw32("DrawDibSetPalette"), nullptr);
}

TEST_F(ComFixture, CommonControlsAndLobbyAnswers) {
    auto handler = [](std::string_view dll, std::string_view name) { return resolve_import(dll, name); };
    EXPECT_EQ(call(handler("comctl32.dll", "#17"), {}), 0u);
    // Handles go up by 4 from 0x104, so the two lists get different ones.
    EXPECT_EQ(call(handler("comctl32.dll", "ImageList_Create"), {16, 16, 0, 1, 1}), 0x104u);
    EXPECT_EQ(call(handler("comctl32.dll", "ImageList_Create"), {16, 16, 0, 1, 1}), 0x108u);
    EXPECT_EQ(call(handler("comctl32.dll", "ImageList_ReplaceIcon"), {0x104, 0xFFFFFFFF, 20}), 0u);
    EXPECT_EQ(handler("comctl32.dll", "InitCommonControls"), nullptr);
    EXPECT_EQ(call(handler("dplayx.dll", "#1"), {0, 0, 0}), 0x80004005u);
    EXPECT_EQ(call(handler("dplayx.dll", "#2"), {0, 0}), 0x80004005u);
    EXPECT_EQ(handler("dplayx.dll", "#3"), nullptr);
    EXPECT_EQ(handler("dplayx.dll", "DirectPlayLobbyCreateA"), nullptr);

    // Every lobby made gets a vtable of its own; it answers that the program
    // wasn't started by a lobby.
    const uint32_t out = scratch(8);
    // The second argument is the guest address that receives the new object's pointer; out and out
    // + 4 keep the two apart.
    EXPECT_EQ(call(handler("dplayx.dll", "#4"), {0, out, 0, 0, 0}), 0u);
    EXPECT_EQ(call(handler("dplayx.dll", "#4"), {0, out + 4, 0, 0, 0}), 0u);
    const uint32_t lobby = load_u32(c, out), other = load_u32(c, out + 4);
    // A COM object's first word is the address of its vtable, so this compares vtables and not
    // objects.
    EXPECT_NE(load_u32(c, lobby), load_u32(c, other));
    // Methods are named by their byte offset in the vtable, 4 bytes a slot. By the COM layout 0x04
    // is AddRef and 0x08 is Release.
    EXPECT_EQ(method(lobby, 0x04, {}), 1u);
    EXPECT_EQ(method(lobby, 0x08, {}), 0u);
    EXPECT_EQ(method(lobby, 0x18, {0x500000, 0, 0, 0}), 0u);
    EXPECT_EQ(method(lobby, 0x20, {0, 0, scratch(4)}), 0x8877042Eu);
    // A slot may exist without a handler, as the first one, QueryInterface, does here.
    EXPECT_EQ(handler_at(lobby, 0x00), nullptr);
    EXPECT_EQ(handler_at(lobby, 0x3C), nullptr);
}

}  // namespace
