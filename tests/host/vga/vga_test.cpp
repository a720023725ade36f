// The video BIOS and VBE services through INT 10h, and the conversion of
// every depth into the 640x480 frame, checked against SDL's own converter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <fmt/format.h>

#include "host/machine_fixture.h"
#include "host/vga/vga.h"
#include "vga_reference.h"

namespace {

using ::testing::HasSubstr;

class VgaTest : public MachineTest {
protected:
    VgaState& vga() { return *c.host->vga; }
    uint16_t pixel(const Rgb565Frame& f, unsigned x, unsigned y) { return f.pixels[y * FRAME_WIDTH + x]; }
    // INT 10h with the buffer at ES:EDI = EDI (flat ES).
    Registers vbe(uint32_t ax, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0, uint32_t di = 0) {
        interrupt(0x10, {ax, bx, cx, dx, 0, di});
        return {c.eax, c.ebx, c.ecx, c.edx, c.esi, c.edi};
    }
    uint32_t frame() { return vga().frame_address; }
};

TEST_F(VgaTest, StartsInTextModeWithAGreyRampAndNoPicture) {
    EXPECT_EQ(vga().mode, 3);
    EXPECT_FALSE(frame_to_rgb565(c).has_value());
    for (unsigned i : {0u, 1u, 4u, 255u}) {
        const uint8_t level = static_cast<uint8_t>(i / 4);
        EXPECT_EQ(vga().dac[i], (std::array<uint8_t, 3>{level, level, level})) << i;
    }
}

TEST_F(VgaTest, ModeSetsChooseSizeDepthAndClearing) {
    struct Case {
        uint32_t ax, bx;
        uint16_t mode;
        uint32_t width, height, bits;
        bool cleared;
    };
    const Case cases[] = {
        {0x0013, 0, 0x13, 320, 200, 8, true},
        {0x4F02, 0x4101, 0x101, 640, 480, 8, true},
        {0x4F02, 0xC101, 0x101, 640, 480, 8, false},
        {0x4F02, 0x0111, 0x111, 640, 480, 16, true},
        {0x4F02, 0x410D, 0x10D, 320, 200, 15, true},
        {0x4F02, 0x4121, 0x121, 640, 480, 32, true},
    };
    testing::internal::CaptureStdout();
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.ax << " " << k.bx);
        vbe(0x4F02, 0x4112);  // a VBE mode first, so every buffer exists
        const uint32_t sentinel_at = k.mode == 0x13 ? VGA_WINDOW + 100 : frame() + 100;
        store_u8(c, sentinel_at, 0x5A);
        vbe(k.ax, k.bx);
        EXPECT_EQ(vga().mode, k.mode);
        EXPECT_EQ(vga().width, k.width);
        EXPECT_EQ(vga().height, k.height);
        EXPECT_EQ(vga().bits_per_pixel, k.bits);
        EXPECT_EQ(load_u8(c, sentinel_at), k.cleared ? 0 : 0x5A);
        if (k.ax == 0x4F02) {
            EXPECT_EQ(c.eax & 0xFFFF, 0x004Fu);
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(VgaTest, VesaModeSetIsAnnouncedAndUnknownModesAreRefused) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x4101);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VESA mode 0x101: 640x480, 8 bits a pixel\n");
    c.eax = 0x12340000;
    interrupt(0x10, {0x12344F02, 0x4102});
    EXPECT_EQ(c.eax, 0x1234014Fu) << "the upper half of EAX is kept";
    EXPECT_EQ(vga().mode, 0x101);
    vbe(0x0093);  // no such BIOS mode: ignored
    EXPECT_EQ(vga().mode, 0x101);
    vbe(0x0003);
    EXPECT_EQ(vga().mode, 3);
    EXPECT_FALSE(frame_to_rgb565(c).has_value());
}

TEST_F(VgaTest, CurrentModeQueries) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x101);
    testing::internal::GetCapturedStdout();
    auto r = vbe(0x0F00, 0x1234);
    EXPECT_EQ(r.eax & 0xFFFF, 0x5001u);
    EXPECT_EQ(r.ebx & 0xFF00, 0x1200u) << "BH unchanged";
    r = vbe(0x4F03);
    EXPECT_EQ(r.ebx & 0xFFFF, 0x101u);
    r = vbe(0x4F08, 0x0800);
    EXPECT_EQ((r.ebx >> 8) & 0xFF, 6u) << "the DAC stays 6 bits wide";
    EXPECT_EQ(vbe(0x4F0A).eax & 0xFFFF, 0x014Fu);
}

TEST_F(VgaTest, ControllerInformationBlockByteForByte) {
    const uint32_t buffer = 0x30000;
    std::memset(c.mem + buffer, 0xEE, 600);
    vbe(0x4F00, 0, 0, 0, buffer);
    EXPECT_EQ(c.eax & 0xFFFF, 0x004Fu);
    uint8_t expected[512] = {'V', 'E', 'S', 'A', 0x00, 0x02};
    const uint32_t oem = buffer + 256, modes = buffer + 288;
    std::memcpy(expected + 6, &oem, 4);
    std::memcpy(expected + 14, &modes, 4);
    expected[18] = 64;
    std::memcpy(expected + 256, "Z-Tarn VBE", 11);
    const uint16_t list[] = {0x100, 0x101, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x120, 0x121, 0xFFFF};
    std::memcpy(expected + 288, list, sizeof list);
    EXPECT_EQ(guest_bytes(buffer, 512), std::string(reinterpret_cast<char*>(expected), 512));
    EXPECT_EQ(load_u8(c, buffer + 512), 0xEE) << "nothing past the block";
}

TEST_F(VgaTest, ModeInformationForEveryMode) {
    struct Case {
        uint16_t mode, pitch, width, height;
        uint8_t bits, model, pages;
        uint8_t masks[8];
    };
    const Case cases[] = {
        {0x100, 640, 640, 400, 8, 4, 15, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x101, 640, 640, 480, 8, 4, 12, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x10D, 640, 320, 200, 15, 6, 31, {5, 10, 5, 5, 5, 0, 1, 15}},
        {0x10E, 640, 320, 200, 16, 6, 31, {5, 11, 6, 5, 5, 0, 0, 0}},
        {0x10F, 960, 320, 200, 24, 6, 20, {8, 16, 8, 8, 8, 0, 0, 0}},
        {0x110, 1280, 640, 480, 15, 6, 5, {5, 10, 5, 5, 5, 0, 1, 15}},
        {0x111, 1280, 640, 480, 16, 6, 5, {5, 11, 6, 5, 5, 0, 0, 0}},
        {0x112, 1920, 640, 480, 24, 6, 3, {8, 16, 8, 8, 8, 0, 0, 0}},
        {0x120, 1280, 320, 200, 32, 6, 15, {8, 16, 8, 8, 8, 0, 8, 24}},
        {0x121, 2560, 640, 480, 32, 6, 2, {8, 16, 8, 8, 8, 0, 8, 24}},
    };
    const uint32_t b = 0x31000;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.mode);
        std::memset(c.mem + b, 0xEE, 256);
        vbe(0x4F01, 0, 0x4000 | k.mode, 0, b);  // the LFB bit of the number is ignored
        EXPECT_EQ(c.eax & 0xFFFF, 0x004Fu);
        EXPECT_EQ(load_u16(c, b), 0x009B);
        EXPECT_EQ(load_u8(c, b + 2), 7);
        EXPECT_EQ(load_u16(c, b + 4), 64);
        EXPECT_EQ(load_u16(c, b + 6), 64);
        EXPECT_EQ(load_u16(c, b + 8), 0xA000);
        EXPECT_EQ(load_u16(c, b + 16), k.pitch);
        EXPECT_EQ(load_u16(c, b + 18), k.width);
        EXPECT_EQ(load_u16(c, b + 20), k.height);
        EXPECT_EQ(load_u8(c, b + 22), 8);
        EXPECT_EQ(load_u8(c, b + 23), 16);
        EXPECT_EQ(load_u8(c, b + 24), 1);
        EXPECT_EQ(load_u8(c, b + 25), k.bits);
        EXPECT_EQ(load_u8(c, b + 26), 1);
        EXPECT_EQ(load_u8(c, b + 27), k.model);
        EXPECT_EQ(load_u8(c, b + 29), k.pages);
        EXPECT_EQ(load_u8(c, b + 30), 1);
        EXPECT_EQ(guest_bytes(b + 31, 8), std::string(reinterpret_cast<const char*>(k.masks), 8));
        EXPECT_EQ(load_u32(c, b + 40), LFB_PHYSICAL);
        EXPECT_EQ(load_u8(c, b + 28), 0) << "the block is cleared first";
    }
    vbe(0x4F01, 0, 0x102, 0, b);
    EXPECT_EQ(c.eax & 0xFFFF, 0x014Fu);
}

TEST_F(VgaTest, ScanLineLengthAlwaysReports) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x111);
    testing::internal::GetCapturedStdout();
    for (uint32_t bl : {0u, 1u, 2u, 3u}) {
        auto r = vbe(0x4F06, bl, 2000);
        EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
        EXPECT_EQ(r.ebx & 0xFFFF, 1280u);
        EXPECT_EQ(r.ecx & 0xFFFF, 640u);
        EXPECT_EQ(r.edx & 0xFFFF, 3276u);
    }
    vbe(0x0003);
    auto r = vbe(0x4F06, 1);
    EXPECT_EQ(r.edx & 0xFFFF, 0xFFFFu) << "pitch 0 counts as 1";
}

TEST_F(VgaTest, DisplayStartIsKeptInsideTheFrameMemory) {
    // Text mode has no frame: a query answers 0, 0 instead of dividing by 0.
    auto r = vbe(0x4F07, 1, 0x1111, 0x2222);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(r.ecx & 0xFFFF, 0u);
    EXPECT_EQ(r.edx & 0xFFFF, 0u);
    EXPECT_EQ(vbe(0x4F07, 0, 0, 0).eax & 0xFFFF, 0x014Fu);

    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x111);
    testing::internal::GetCapturedStdout();
    struct Case {
        uint32_t cx, dx;
        bool accepted;
    };
    const Case cases[] = {
        {10, 480, true},      // the second page
        {0, 2796, true},      // the last line where a whole picture still fits
        {0, 2797, false},
        {0xFFFF, 0xFFFF, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dx);
        const uint32_t before = vga().display_start;
        EXPECT_EQ(vbe(0x4F07, 0x80, k.cx, k.dx).eax & 0xFFFF, k.accepted ? 0x004Fu : 0x014Fu);
        EXPECT_EQ(vga().display_start, k.accepted ? 1280 * k.dx + 2 * k.cx : before);
    }
    vbe(0x4F07, 0, 10, 480);
    r = vbe(0x4F07, 1);
    EXPECT_EQ(r.ecx & 0xFFFF, 10u);
    EXPECT_EQ(r.edx & 0xFFFF, 480u);
}

TEST_F(VgaTest, ModeSetResetsBankAndDisplayStart) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x101);
    vbe(0x4F05, 0, 0, 3);
    vbe(0x4F07, 0, 0, 100);
    ASSERT_EQ(vga().bank, 3u);
    ASSERT_EQ(vga().display_start, 64000u);
    vbe(0x0013);
    EXPECT_EQ(vga().bank, 0u);
    EXPECT_EQ(vga().display_start, 0u);
    vbe(0x4F07, 0, 0, 10);
    vbe(0x4F02, 0x101);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vga().display_start, 0u);
    EXPECT_FALSE(vga().bank_window_used);
}

TEST_F(VgaTest, BanksOutsideTheFrameBufferAreRefused) {
    EXPECT_EQ(vbe(0x4F05, 0, 0, 1).eax & 0xFFFF, 0x014Fu) << "text mode has no banks";
    vbe(0x0013);
    EXPECT_EQ(vbe(0x4F05, 0, 0, 1).eax & 0xFFFF, 0x014Fu) << "nor has mode 13h";
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x112);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vbe(0x4F05, 0, 0, 63).eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(vbe(0x4F05, 0, 0, 64).eax & 0xFFFF, 0x014Fu);
    EXPECT_EQ(vbe(0x4F05, 0, 0, 0xFFFF).eax & 0xFFFF, 0x014Fu);
    EXPECT_EQ(vga().bank, 63u);
    EXPECT_EQ(vbe(0x4F05, 0x100).edx & 0xFFFF, 63u) << "BH=1 reads the bank";
}

TEST_F(VgaTest, BankWindowRoundTrip) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x101);
    testing::internal::GetCapturedStdout();
    store_u8(c, frame() + 2 * 0x10000 + 5, 0x77);
    vbe(0x4F05, 0, 0, 2);
    EXPECT_EQ(load_u8(c, VGA_WINDOW + 5), 0x77) << "the bank appears in the window";
    store_u8(c, VGA_WINDOW + 6, 0x99);  // drawn through the window
    vbe(0x4F05, 0, 0, 3);
    EXPECT_EQ(load_u8(c, frame() + 2 * 0x10000 + 6), 0x99) << "written back on the next switch";
    store_u8(c, VGA_WINDOW + 7, 0x42);
    vga().dac[0x42] = {63, 0, 0};
    auto f = frame_to_rgb565(c);
    ASSERT_TRUE(f);
    // Bank 3 starts at byte 196,608: byte 7 of it is row 307, column 135.
    const uint32_t at = 3 * 0x10000 + 7;
    EXPECT_EQ(pixel(*f, at % 640, at / 640), 0xF800) << "presenting takes the window's drawing";
}

// After a mode set the window shows bank 0, as the card's does: a game that
// draws bank 0 before it ever switches banks keeps that drawing, while a game
// that draws into the linear frame buffer and switches once finds its
// drawing untouched.
TEST_F(VgaTest, TheWindowShowsBankZeroUntilTheFirstSwitch) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0xC101);  // kept memory
    testing::internal::GetCapturedStdout();
    store_u8(c, frame() + 9, 0x33);
    vbe(0x4F02, 0xC101);
    EXPECT_EQ(load_u8(c, VGA_WINDOW + 9), 0x33) << "bank 0 in the window";

    store_u8(c, VGA_WINDOW + 5, 0x42);  // bank 0, drawn through the window
    vbe(0x4F05, 0, 0, 1);
    store_u8(c, VGA_WINDOW + 6, 0x43);  // bank 1
    vbe(0x4F05, 0, 0, 0);
    EXPECT_EQ(load_u8(c, frame() + 5), 0x42) << "bank 0's drawing is kept";
    EXPECT_EQ(load_u8(c, frame() + 0x10000 + 6), 0x43);
    EXPECT_EQ(load_u8(c, VGA_WINDOW + 5), 0x42);

    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x101);
    testing::internal::GetCapturedStdout();
    store_u8(c, frame() + 7, 0x44);  // drawn into the linear frame buffer
    vbe(0x4F05, 0, 0, 1);
    EXPECT_EQ(load_u8(c, frame() + 7), 0x44) << "the stale window is not copied over it";
}

TEST_F(VgaTest, PaletteBlocksNeverPassEntry255) {
    struct Case {
        uint32_t ax, first, count;
        int written_from, written_to;  // entries changed, inclusive; -1: none
    };
    const Case cases[] = {
        {0x1012, 250, 20, 250, 255},
        {0x1012, 256, 5, -1, -1},
        {0x1012, 300, 5, -1, -1},
        {0x4F09, 250, 20, 250, 255},
        {0x4F09, 0x8000, 1, -1, -1},
        {0x4F09, 10, 2, 10, 11},
    };
    const uint32_t buffer = 0x32000;
    for (uint32_t i = 0; i < 4 * 256; ++i) store_u8(c, buffer + i, 0x7F);  // 0x3F once masked
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.ax << " " << k.first);
        VgaState fresh;
        vga().dac = fresh.dac;
        if (k.ax == 0x1012) interrupt(0x10, {k.ax, k.first, k.count, buffer, 0, 0});
        else interrupt(0x10, {k.ax, 0, k.count, k.first, 0, buffer});
        for (int e = 0; e < 256; ++e) {
            const bool written = e >= k.written_from && e <= k.written_to;
            EXPECT_EQ(vga().dac[e], written ? (std::array<uint8_t, 3>{63, 63, 63}) : fresh.dac[e]) << e;
        }
    }
}

TEST_F(VgaTest, VbePaletteIsBlueGreenRed) {
    const uint32_t buffer = 0x33000;
    const uint8_t entry[4] = {1, 2, 3, 0xFF};  // blue, green, red, ignored
    std::memcpy(c.mem + buffer, entry, 4);
    interrupt(0x10, {0x4F09, 0, 1, 7, 0, buffer});
    EXPECT_EQ(vga().dac[7], (std::array<uint8_t, 3>{3, 2, 1}));
    const uint8_t bios[3] = {4, 5, 6};  // red, green, blue at ES:DX
    std::memcpy(c.mem + buffer, bios, 3);
    interrupt(0x10, {0x1012, 9, 1, buffer, 0, 0});
    EXPECT_EQ(vga().dac[9], (std::array<uint8_t, 3>{4, 5, 6}));
}

TEST_F(VgaTest, LinearFrameBufferAddresses) {
    const uint32_t block = lfb_address(c, LFB_PHYSICAL);
    EXPECT_NE(block, LFB_PHYSICAL);
    EXPECT_EQ(block % 16, 0u);
    EXPECT_EQ(lfb_address(c, LFB_PHYSICAL + 0x3FFFFF), block + 0x3FFFFF);
    EXPECT_EQ(lfb_address(c, LFB_PHYSICAL + 0x400000), LFB_PHYSICAL + 0x400000);
    EXPECT_EQ(lfb_address(c, 0xA0000), 0xA0000u);
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x101);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frame(), block) << "the mode draws where the mapping points";
}

TEST_F(VgaTest, SmallModesAreDoubledAndEveryPictureIsCentred) {
    struct Case {
        uint32_t ax, bx;
        unsigned factor, x0, y0, drawn_w, drawn_h;
    };
    const Case cases[] = {
        {0x0013, 0, 2, 0, 40, 640, 400},
        {0x4F02, 0x100, 1, 0, 40, 640, 400},
        {0x4F02, 0x10E, 2, 0, 40, 640, 400},
        {0x4F02, 0x101, 1, 0, 0, 640, 480},
    };
    testing::internal::CaptureStdout();
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.bx);
        vbe(k.ax, k.bx);
        const uint32_t bpp = (vga().bits_per_pixel + 7) / 8, pitch = vga().width * bpp;
        // One marked pixel at source (3, 2), the rest 0.
        for (uint32_t i = 0; i < bpp; ++i) store_u8(c, frame() + 2 * pitch + 3 * bpp + i, 0xFF);
        vga().dac[0xFF] = {63, 63, 63};
        auto f = frame_to_rgb565(c);
        ASSERT_TRUE(f);
        for (unsigned y = 0; y < FRAME_HEIGHT; ++y)
            for (unsigned x = 0; x < FRAME_WIDTH; ++x) {
                const bool inside = x >= k.x0 && x < k.x0 + k.drawn_w && y >= k.y0 && y < k.y0 + k.drawn_h;
                const bool marked = inside && (x - k.x0) / k.factor == 3 && (y - k.y0) / k.factor == 2;
                ASSERT_EQ(pixel(*f, x, y), marked ? 0xFFFF : 0) << x << "," << y;
            }
        for (uint32_t i = 0; i < bpp; ++i) store_u8(c, frame() + 2 * pitch + 3 * bpp + i, 0);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(VgaTest, DisplayStartChoosesTheShownPage) {
    testing::internal::CaptureStdout();
    vbe(0x4F02, 0x101);
    testing::internal::GetCapturedStdout();
    store_u8(c, frame() + 640 * 480, 0x10);  // the first pixel of page 2
    vga().dac[0x10] = {0, 63, 0};
    vbe(0x4F07, 0, 0, 480);
    auto f = frame_to_rgb565(c);
    ASSERT_TRUE(f);
    EXPECT_EQ(pixel(*f, 0, 0), 0x07E0);
}

// SDL's converter is the oracle for every depth: the same bytes through
// SDL_ConvertPixels (or, for the palette, through an 8-bit surface).
class FrameDepthTest : public VgaTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(FrameDepthTest, MatchesSdlsConversion) {
    const uint16_t mode = GetParam();
    testing::internal::CaptureStdout();
    vbe(0x4F02, mode);
    testing::internal::GetCapturedStdout();
    std::mt19937 random(mode);
    for (auto& entry : vga().dac) entry = {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
    const uint32_t bits = vga().bits_per_pixel, bytes = 640 * 480 * ((bits + 7) / 8);
    for (uint32_t i = 0; i < bytes; ++i) store_u8(c, frame() + i, uint8_t(random()));
    auto f = frame_to_rgb565(c);
    ASSERT_TRUE(f);
    auto expected = sdl_rgb565(c.mem + frame(), 640, 480, int(bits), vga().dac);
    // SDL widens 5-bit green with a zero; the frame repeats its top bit, so
    // that full green stays full.
    if (bits == 15)
        for (size_t i = 0; i < expected.size(); ++i) expected[i] |= ((load_u16(c, frame() + 2 * i) >> 9) & 1) << 5;
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(f->pixels[i], expected[i]) << "pixel " << i << " of mode " << std::hex << mode;
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, FrameDepthTest, ::testing::Values(0x101, 0x110, 0x111, 0x112, 0x121),
                         [](const auto& info) { return fmt::format("mode_{:x}", info.param); });

}  // namespace
