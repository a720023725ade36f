// VGA and VESA video: the video BIOS with VBE 2.0, the DAC palette, the
// 64 KiB bank window at 0xA0000, the linear frame buffer at physical
// 0xE0000000, and the conversion of the current picture into a 640x480 frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/video/frame.h"

struct GuestContext;

inline constexpr uint32_t VGA_WINDOW = 0xA0000u;
inline constexpr uint32_t VGA_BANK_SIZE = 0x10000u;
inline constexpr uint32_t LFB_PHYSICAL = 0xE0000000u;
inline constexpr uint32_t LFB_SIZE = 0x400000u;  // 4 MiB of video memory

struct VgaState {
    VgaState();

    std::array<std::array<uint8_t, 3>, 256> dac;  // red, green, blue, 0..63 each
    uint32_t dac_write_index = 0;
    uint32_t dac_read_index = 0;
    uint32_t dac_component = 0;  // shared by reads and writes
    uint32_t width = 0, height = 0;  // 0 in text mode
    uint32_t bits_per_pixel = 8;
    uint32_t frame_address = 0;  // linear guest address of the picture
    uint32_t lfb_block = 0;      // guest block behind the linear frame buffer
    uint32_t bank = 0;
    uint32_t display_start = 0;  // byte offset of the first displayed pixel
    uint16_t mode = 3;
    bool bank_window_used = false;  // banks were switched since the last VBE mode set
    // What the window showed at the last VBE mode set (bank 0), until the
    // first bank switch: a change means the game drew bank 0 through it.
    std::vector<uint8_t> window_at_mode_set;
};

struct VbeMode {
    uint16_t number;
    uint16_t width, height;
    uint8_t bits_per_pixel;
};

// The registers of a video BIOS call and where its buffer lies: the linear
// address, and the real-mode segment it was given in (0 for a protected-mode
// INT 10h), from which the far pointers in the VBE blocks are built.
struct VideoBiosCall {
    uint32_t eax, ebx, ecx, edx, edi;
    uint32_t buffer;
    uint16_t segment;
};

// Serves INT 10h; false when the function isn't one the BIOS has.  The
// caller writes EAX..EDX and EDI back when it was served.
bool video_bios(GuestContext& c, VideoBiosCall& call);
bool set_video_mode(GuestContext& c, uint32_t mode);
std::optional<VbeMode> find_vbe_mode(uint32_t mode);
// Where the guest reaches a physical address: the frame buffer's addresses
// map into its block, any other address is taken as it is.
uint32_t lfb_address(GuestContext& c, uint32_t physical);

// The DAC's I/O ports 3C7h, 3C8h and 3C9h.
uint8_t vga_dac_read(VgaState& vga, uint16_t port);
void vga_dac_write(VgaState& vga, uint16_t port, uint8_t value);

// The current VGA or VESA picture as a 640x480 frame; none in text mode.
std::optional<Rgb565Frame> frame_to_rgb565(GuestContext& c);
