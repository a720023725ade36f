/*
 * Answers video BIOS and VBE calls and the palette ports, and turns the current picture into
 * RGB565. A mode set by set_video_mode fixes the geometry and frame address in the shared
 * VgaState; bank switches, display starts and the conversion all work from these. Banked drawing
 * goes through a 64 KiB window that is copied, not mapped, so its contents must be written back to
 * the frame before the bank changes or the picture is read. Palette blocks and port writes end in
 * the same table, which frame_to_rgb565 reads afresh for each picture.
 */
#include "host/vga/vga.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/pc/guest_bytes.h"
#include "host/pc/registers.h"

namespace {

// Number, width, height and bits per pixel. Numbers must lie in 0x100..0x1FF: above 255 marks a
// VBE mode throughout, and find_vbe_mode compares nine bits. A new depth also needs a mask row in
// mode_information and a case in convert_row.
constexpr VbeMode VBE_MODES[] = {
    {0x100, 640, 400, 8},  {0x101, 640, 480, 8},  {0x10D, 320, 200, 15}, {0x10E, 320, 200, 16},
    {0x10F, 320, 200, 24}, {0x110, 640, 480, 15}, {0x111, 640, 480, 16}, {0x112, 640, 480, 24},
    {0x120, 320, 200, 32}, {0x121, 640, 480, 32},
};

constexpr uint32_t MODE13_SIZE = 320 * 200;
// AL = 4Fh says the function is supported; AH is 0 for success and 1 for failure.
constexpr uint32_t VBE_OK = 0x004F, VBE_FAILED = 0x014F;

// Rounds up to whole bytes: 15 bits give (15 + 7) / 8 = 2.
uint32_t bytes_per_pixel(uint32_t bits) { return (bits + 7) / 8; }
// Rows have no padding. Text mode has width 0 and so pitch 0, which callers must test before
// dividing.
uint32_t pitch_of(const VgaState& v) { return v.width * bytes_per_pixel(v.bits_per_pixel); }

// The memory the current mode displays from: the 4 MiB of a VBE mode, the
// 64 KiB window of mode 13h, nothing in text mode.
uint32_t frame_memory_size(const VgaState& v) {
    if (v.width == 0) return 0;
    return v.mode > 255 ? LFB_SIZE : VGA_BANK_SIZE;
}

// memcpy because fields such as the pointer at offset 6 aren't aligned.
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Allocated and cleared on first need, then kept for later modes. A game may ask for the linear
// address before it sets a mode and still gets the block that mode will draw in.
uint32_t ensure_lfb_block(GuestContext& c) {
    VgaState& v = *c.host->vga;
    if (v.lfb_block == 0) {
        v.lfb_block = guest_alloc(c, LFB_SIZE);
        guest_memset(c, v.lfb_block, LFB_SIZE, 0);
    }
    return v.lfb_block;
}

// A VBE mode that draws through the bank window: what the game drew into the
// window since the last switch belongs to the current bank of the frame.
bool window_holds_bank(const VgaState& v) { return v.mode > 255 && v.frame_address != 0 && v.bank_window_used; }

// Window to frame, destination first. Bank 3 goes to offset 3 * 65,536 = 196,608. v.bank must
// still be the bank the window was showing.
void copy_window_back(GuestContext& c, const VgaState& v) {
    copy_within_guest(c, v.frame_address + v.bank * VGA_BANK_SIZE, VGA_WINDOW, VGA_BANK_SIZE);
}

// Before its first bank switch a game may already have drawn bank 0 through
// the window, which the card showed there since the mode set.
bool window_drawn_before_first_switch(const GuestContext& c, const VgaState& v) {
    // An unchanged window isn't written back, since it would overwrite bank 0 of a game that drew
    // there through the linear frame.
    return v.mode > 255 && !v.bank_window_used && v.window_at_mode_set.size() == VGA_BANK_SIZE &&
           std::memcmp(c.mem + VGA_WINDOW, v.window_at_mode_set.data(), VGA_BANK_SIZE) != 0;
}

// Far pointer to a part of a block: segment:offset when the block was given
// in real-mode terms, else simply the linear address.
uint32_t far_pointer(const VideoBiosCall& call, uint32_t offset_in_block) {
    // With segment 0x2000, a block at 0x20010 and offset 256, the linear address is 0x20110; less
    // 0x20000 that leaves offset 0x110, and the result is 0x20000110.
    uint32_t linear = call.buffer + offset_in_block;
    if (call.segment == 0) return linear;
    uint32_t offset = (linear - 16u * call.segment) & 0xFFFFu;
    return (uint32_t(call.segment) << 16) | offset;
}

void controller_information(GuestContext& c, const VideoBiosCall& call) {
    uint8_t block[512] = {};
    std::memcpy(block, "VESA", 4);
    put16(block + 4, 0x0200);
    // The strings and the mode list sit inside the caller's own block, at 256 and 288, so the
    // pointers stay good as long as that buffer does.
    put32(block + 6, far_pointer(call, 256));
    put32(block + 14, far_pointer(call, 288));
    // Memory is counted in 64 KiB units: 4 MiB gives 64.
    put16(block + 18, LFB_SIZE / VGA_BANK_SIZE);
    std::memcpy(block + 256, "Z-Tarn VBE", 11);
    uint32_t at = 288;
    for (const VbeMode& m : VBE_MODES) {
        put16(block + at, m.number);
        at += 2;
    }
    // The list ends with 0xFFFF. Ten modes put it at 288 + 20 = 308; the 512-byte block has room
    // for 111 modes and this mark.
    put16(block + at, 0xFFFF);
    copy_to_guest(c, call.buffer, block);
}

void mode_information(GuestContext& c, const VideoBiosCall& call, const VbeMode& m) {
    uint8_t block[256] = {};
    const uint32_t pitch = m.width * bytes_per_pixel(m.bits_per_pixel);
    // Bit 7 announces the linear frame, and bit 6 stays clear because the bank window works too.
    put16(block + 0, 0x009B);
    block[2] = 7;
    // Granularity and window size are both 64 KiB, so a bank number counts whole windows, as
    // switch_bank assumes. The window function pointer at offset 12 stays zero, which leaves 4F05h
    // for switching.
    put16(block + 4, 64);
    put16(block + 6, 64);
    put16(block + 8, 0xA000);
    put16(block + 16, static_cast<uint16_t>(pitch));
    put16(block + 18, m.width);
    put16(block + 20, m.height);
    block[22] = 8;
    block[23] = 16;
    block[24] = 1;
    block[25] = m.bits_per_pixel;
    block[26] = 1;
    block[27] = m.bits_per_pixel == 8 ? 4 : 6;
    // The field holds the number of pages less one. 640x480 at 8 bits: 4,194,304 / 307,200 gives
    // 13 pages, written as 12.
    uint32_t pages = LFB_SIZE / (pitch * m.height);
    block[29] = static_cast<uint8_t>(pages == 0 ? 0 : pages - 1);
    block[30] = 1;
    // Pairs of size and lowest bit for red, green, blue and the reserved bits. They must agree
    // with the layouts convert_row decodes.
    static constexpr uint8_t masks[5][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},       // 8
        {5, 10, 5, 5, 5, 0, 1, 15},     // 15
        {5, 11, 6, 5, 5, 0, 0, 0},      // 16
        {8, 16, 8, 8, 8, 0, 0, 0},      // 24
        {8, 16, 8, 8, 8, 0, 8, 24},     // 32
    };
    const int row = m.bits_per_pixel == 15 ? 1 : m.bits_per_pixel == 16 ? 2 : m.bits_per_pixel == 24 ? 3
                    : m.bits_per_pixel == 32 ? 4 : 0;
    std::memcpy(block + 31, masks[row], 8);
    // The game maps this physical address, and lfb_address turns it into the block in guest
    // memory.
    put32(block + 40, LFB_PHYSICAL);
    copy_to_guest(c, call.buffer, block);
}

// Palette blocks from the guest: `count` entries from `first`, never past the
// last of the 256.
void load_dac_block(GuestContext& c, uint32_t first, uint32_t count, uint32_t buffer, bool vbe_order) {
    VgaState& v = *c.host->vga;
    // Comes first because 256 - first would wrap below zero. With first = 250 and count = 100, the
    // next line leaves 6 entries.
    if (first >= 256) return;
    const uint32_t n = std::min(256 - first, count);
    // VBE entries are four bytes, blue first and one unused; the BIOS block has three, red first.
    // Both are stored red first with six bits each.
    const uint32_t stride = vbe_order ? 4 : 3;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = buffer + i * stride;
        uint8_t b0 = load_u8(c, a), b1 = load_u8(c, a + 1), b2 = load_u8(c, a + 2);
        auto& entry = v.dac[first + i];
        if (vbe_order) entry = {uint8_t(b2 & 0x3F), uint8_t(b1 & 0x3F), uint8_t(b0 & 0x3F)};
        else entry = {uint8_t(b0 & 0x3F), uint8_t(b1 & 0x3F), uint8_t(b2 & 0x3F)};
    }
}

// 4F05h with BH = 0.  Only a VBE mode has banks, and only the 64 banks of
// its 4 MiB exist.
bool switch_bank(GuestContext& c, uint32_t bank) {
    VgaState& v = *c.host->vga;
    // Bank 63 ends exactly at 4 MiB and is accepted; 64 is refused.
    if (v.mode <= 255 || v.frame_address == 0 || uint64_t(bank + 1) * VGA_BANK_SIZE > LFB_SIZE) return false;
    // The old window is saved while v.bank still names its bank. After the assignment below it
    // would land in the new bank.
    if (window_holds_bank(v) || window_drawn_before_first_switch(c, v)) copy_window_back(c, v);
    // From here on the window counts as drawn, so later switches and frame_to_rgb565 write it back
    // without comparing.
    v.bank_window_used = true;
    v.window_at_mode_set.clear();
    v.bank = bank;
    // The game must see the new bank's pixels, since it may read them or draw over only some, and
    // the whole window is written back later.
    copy_within_guest(c, VGA_WINDOW, v.frame_address + v.bank * VGA_BANK_SIZE, VGA_BANK_SIZE);
    return true;
}

// 4F07h.  A start is refused unless the whole displayed picture lies in the
// mode's frame memory; text mode has none.
bool display_start(VgaState& v, VideoBiosCall& call) {
    const uint32_t pitch = pitch_of(v), bpp = bytes_per_pixel(v.bits_per_pixel);
    // Bit 7 of BL only asks to wait for the retrace, so 00h and 80h both set the start.
    if ((call.ebx & 0x7F) != 0) {
        set_low16(call.ecx, pitch ? (v.display_start % pitch) / bpp : 0);
        set_low16(call.edx, pitch ? v.display_start / pitch : 0);
        return true;
    }
    // CX is the first pixel in a row and DX the first row. At 640x480 with 8 bits, row 6,073 and
    // column 0 end at 4,193,920 and fit; row 6,074 would pass 4,194,304 and is refused.
    const uint64_t start = uint64_t(pitch) * (call.edx & 0xFFFF) + uint64_t(bpp) * (call.ecx & 0xFFFF);
    if (pitch == 0 || start + uint64_t(pitch) * v.height > frame_memory_size(v)) return false;
    v.display_start = static_cast<uint32_t>(start);
    return true;
}

// False means the function isn't served, and eax is left alone. A served function that fails still
// returns true, with the failure in AX.
bool vbe_function(GuestContext& c, VideoBiosCall& call) {
    VgaState& v = *c.host->vga;
    const uint32_t pitch = pitch_of(v);
    bool ok = true;
    switch (call.eax & 0xFF) {
        case 0x00: controller_information(c, call); break;
        case 0x01:
            if (auto m = find_vbe_mode(call.ecx & 0xFFFF)) mode_information(c, call, *m);
            else ok = false;
            break;
        case 0x02: {
            uint32_t bx = call.ebx & 0xFFFF;
            // Bit 14 asks for the linear frame, which a VBE mode has here anyway, so it is
            // dropped. Bit 15, which keeps the memory's contents, is passed on.
            ok = set_video_mode(c, bx & 0xBFFF) || set_video_mode(c, bx);
            break;
        }
        case 0x03: set_low16(call.ebx, v.mode); break;
        case 0x05:
            // A nonzero BH asks for the current bank; 0 sets it.
            if (high8(call.ebx) != 0) set_low16(call.edx, v.bank);
            else ok = switch_bank(c, call.edx & 0xFFFF);
            break;
        case 0x06:
            set_low16(call.ebx, pitch);
            set_low16(call.ecx, v.width);
            // The max avoids a division by zero in text mode; the min keeps the answer within DX.
            set_low16(call.edx, std::min<uint32_t>(LFB_SIZE / std::max<uint32_t>(pitch, 1), 0xFFFF));
            break;
        case 0x07: ok = display_start(v, call); break;
        // The width stays at six bits whatever the game asks for, matching the masks in
        // load_dac_block.
        case 0x08: set_high8(call.ebx, 6); break;
        case 0x09:
            if ((call.ebx & 0x7F) == 0) load_dac_block(c, call.edx & 0xFFFF, call.ecx & 0xFFFF, call.buffer, true);
            break;
        case 0x0A: ok = false; break;
        default: return false;
    }
    set_low16(call.eax, ok ? VBE_OK : VBE_FAILED);
    return true;
}

}  // namespace

VgaState::VgaState() {
    // A gray ramp in six-bit levels, 0 to 63, so index 100 starts at level 25.
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t level = static_cast<uint8_t>(i / 4);
        dac[i] = {level, level, level};
    }
}

std::optional<VbeMode> find_vbe_mode(uint32_t mode) {
    for (const VbeMode& m : VBE_MODES)
        if (m.number == (mode & 0x1FF)) return m;
    return std::nullopt;
}

// False only for an unknown mode, and then the state is untouched.
bool set_video_mode(GuestContext& c, uint32_t mode) {
    VgaState& v = *c.host->vga;
    if (mode == 0x13) {
        // In this mode the window itself is the frame memory, so there is nothing to copy back.
        v.mode = 0x13;
        v.width = 320, v.height = 200, v.bits_per_pixel = 8;
        v.frame_address = VGA_WINDOW;
        guest_memset(c, VGA_WINDOW, MODE13_SIZE, 0);
    } else if ((mode & 0xFF7F) == 3) {
        v.mode = 3;
        // Width 0 is what marks text mode for pitch_of, frame_memory_size and frame_to_rgb565.
        v.width = 0, v.height = 0;
    } else {
        auto m = find_vbe_mode(mode);
        if (!m) return false;
        v.mode = m->number;
        v.width = m->width, v.height = m->height, v.bits_per_pixel = m->bits_per_pixel;
        fmt::print("VESA mode {:#x}: {}x{}, {} bits a pixel\n", m->number, m->width, m->height, m->bits_per_pixel);
        v.frame_address = ensure_lfb_block(c);
        if ((mode & 0x8000) == 0) guest_memset(c, v.frame_address, LFB_SIZE, 0);
    }
    // Every mode starts at the top of its memory, whatever the last one did.
    v.bank = 0;
    v.display_start = 0;
    v.bank_window_used = false;
    v.window_at_mode_set.clear();
    if (v.mode > 255) {
        // The window shows bank 0 from the start, including contents kept by bit 15. The snapshot
        // lets the first bank switch tell whether the game drew there.
        copy_within_guest(c, VGA_WINDOW, v.frame_address, VGA_BANK_SIZE);
        v.window_at_mode_set.assign(c.mem + VGA_WINDOW, c.mem + VGA_WINDOW + VGA_BANK_SIZE);
    }
    return true;
}

// Addresses outside the 4 MiB come back unchanged. LFB_PHYSICAL + 0x1000 becomes the block's
// address + 0x1000.
uint32_t lfb_address(GuestContext& c, uint32_t physical) {
    if (physical < LFB_PHYSICAL || physical >= LFB_PHYSICAL + LFB_SIZE) return physical;
    return ensure_lfb_block(c) + (physical - LFB_PHYSICAL);
}

// True means the call was taken, not that it succeeded: an unknown mode number in AL changes
// nothing and still returns true.
bool video_bios(GuestContext& c, VideoBiosCall& call) {
    VgaState& v = *c.host->vga;
    switch (high8(call.eax)) {
        case 0x00: set_video_mode(c, call.eax & 0xFF); return true;
        case 0x01: case 0x02: case 0x03: case 0x06: case 0x09: case 0x0E: return true;
        case 0x0F:
            set_low8(call.eax, v.mode & 0xFF);
            // AH is the number of text columns, 80.
            set_high8(call.eax, 0x50);
            return true;
        case 0x10:
            if ((call.eax & 0xFF) == 0x12) load_dac_block(c, call.ebx & 0xFFFF, call.ecx & 0xFFFF, call.buffer, false);
            return true;
        case 0x4F: return vbe_function(c, call);
        default: return false;
    }
}

uint8_t vga_dac_read(VgaState& v, uint16_t port) {
    if (port == 0x3C8) return static_cast<uint8_t>(v.dac_write_index);
    uint8_t value = v.dac[v.dac_read_index & 0xFF][v.dac_component];
    // Three reads give red, green and blue, then the index moves on, wrapping from 255 to 0, so a
    // whole palette needs one index write.
    if (++v.dac_component == 3) {
        v.dac_component = 0;
        v.dac_read_index = (v.dac_read_index + 1) & 0xFF;
    }
    return value;
}

void vga_dac_write(VgaState& v, uint16_t port, uint8_t value) {
    switch (port) {
        // Selecting an index starts again at red. Reading and writing share one component counter,
        // so a game must select the index again when it changes direction.
        case 0x3C7: v.dac_read_index = value, v.dac_component = 0; break;
        case 0x3C8: v.dac_write_index = value, v.dac_component = 0; break;
        default:
            v.dac[v.dac_write_index & 0xFF][v.dac_component] = value & 0x3F;
            if (++v.dac_component == 3) {
                v.dac_component = 0;
                v.dac_write_index = (v.dac_write_index + 1) & 0xFF;
            }
            break;
    }
}

namespace {

// One source row of `n` pixels as RGB565.
void convert_row(const uint8_t* src, uint16_t* dst, uint32_t n, uint32_t bits, const uint16_t* palette) {
    switch (bits) {
        case 8:
            for (uint32_t i = 0; i < n; ++i) dst[i] = palette[src[i]];
            break;
        case 15:
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t p;
                std::memcpy(&p, src + 2 * i, 2);
                // Five bits of green become six by repeating the top bit at the bottom: 31 gives
                // 62 | 1 = 63, so full green stays full, and 0 stays 0.
                uint16_t green = (p >> 5) & 0x1F;
                dst[i] = static_cast<uint16_t>(((p & 0x7C00) << 1) | (((green << 1) | (green >> 4)) << 5) | (p & 0x1F));
            }
            break;
        case 16: std::memcpy(dst, src, 2 * size_t(n)); break;
        case 24:
            // Bytes lie blue, green, red; the low bits are cut, so pure red (0, 0, 255) gives 31
            // << 11 = 0xF800.
            for (uint32_t i = 0; i < n; ++i, src += 3)
                dst[i] = static_cast<uint16_t>(((src[2] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[0] >> 3));
            break;
        default:
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t p;
                std::memcpy(&p, src + 4 * i, 4);
                // Each shift brings a colour's top bits to their place: 0x00FF8040 gives 0xF800 |
                // 0x0400 | 0x0008 = 0xFC08.
                dst[i] = static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
            }
            break;
    }
}

}  // namespace

std::optional<Rgb565Frame> frame_to_rgb565(GuestContext& c) {
    VgaState& v = *c.host->vga;
    if (v.mode == 3 || v.width == 0) return std::nullopt;
    // Brings the bank still in the window into the frame, which the rows are read from.
    if (window_holds_bank(v)) copy_window_back(c, v);

    uint16_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) {
        const auto& e = v.dac[i];
        // Green keeps its six bits, while red and blue lose their lowest.
        palette[i] = static_cast<uint16_t>(((e[0] >> 1) << 11) | (e[1] << 5) | (e[2] >> 1));
    }

    std::optional<Rgb565Frame> out(std::in_place);
    uint16_t* pixels = out->pixels.data();
    // Small pictures are doubled, 320x200 to 640x400, and what is left of the frame is split
    // evenly around them.
    const uint32_t f = v.width <= 320 && v.height <= 240 ? 2 : 1;
    const uint32_t drawn_w = std::min(v.width * f, FRAME_WIDTH), drawn_h = std::min(v.height * f, FRAME_HEIGHT);
    const uint32_t x0 = (FRAME_WIDTH - drawn_w) / 2, y0 = (FRAME_HEIGHT - drawn_h) / 2;
    const uint32_t source_w = drawn_w / f, source_h = drawn_h / f;
    const uint32_t pitch = pitch_of(v);
    const uint32_t start = v.frame_address + v.display_start;

    uint16_t row[FRAME_WIDTH];
    for (uint32_t sy = 0; sy < source_h; ++sy) {
        // A row is at most 2,560 bytes, which the guard behind the window
        // covers when a row crosses the top of guest memory.
        const uint8_t* src = guest_ptr(c, start + sy * pitch);
        uint16_t* first = pixels + size_t(y0 + sy * f) * FRAME_WIDTH + x0;
        if (f == 1) {
            convert_row(src, first, source_w, v.bits_per_pixel, palette);
            continue;
        }
        // Doubling goes through a buffer: the row is converted once, each pixel written twice, and
        // the finished line copied to the one below.
        convert_row(src, row, source_w, v.bits_per_pixel, palette);
        for (uint32_t x = 0; x < source_w; ++x) first[2 * x] = first[2 * x + 1] = row[x];
        std::memcpy(first + FRAME_WIDTH, first, 2 * size_t(drawn_w));
    }
    return out;
}
