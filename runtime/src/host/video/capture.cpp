#include "host/video/capture.h"

#include "host/ddraw/ddraw.h"

std::optional<RgbPicture> capture_screen_rgb(GuestContext& c) {
    if (auto gdi = ddraw_gdi_frame_rgb(c)) return gdi;
    // A failed OpenGL read-back of an open Glide falls through to DirectDraw.
    if (auto glide = glide_capture_rgb(c)) return glide;
    return ddraw_primary_rgb(c);
}

std::vector<uint8_t> rgb565_to_rgb888(std::span<const uint16_t> pixels) {
    std::vector<uint8_t> out;
    out.reserve(pixels.size() * 3);
    for (uint16_t p : pixels) {
        out.push_back(static_cast<uint8_t>(((p >> 11) & 31) * 255 / 31));
        out.push_back(static_cast<uint8_t>(((p >> 5) & 63) * 255 / 63));
        out.push_back(static_cast<uint8_t>((p & 31) * 255 / 31));
    }
    return out;
}

std::vector<uint8_t> xrgb8888_to_rgb888(std::span<const uint32_t> pixels) {
    std::vector<uint8_t> out;
    out.reserve(pixels.size() * 3);
    for (uint32_t w : pixels) {
        out.push_back(static_cast<uint8_t>(w >> 16));
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    return out;
}

std::vector<uint8_t> indexed_to_rgb888(std::span<const uint8_t> indices, std::span<const uint8_t> palette_rgb) {
    const std::size_t entries = palette_rgb.size() / 3;
    std::vector<uint8_t> out;
    out.reserve(indices.size() * 3);
    for (uint8_t i : indices) {
        if (i < entries) out.insert(out.end(), palette_rgb.begin() + 3 * i, palette_rgb.begin() + 3 * i + 3);
        else out.insert(out.end(), {0, 0, 0});
    }
    return out;
}
