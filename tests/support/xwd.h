// A window as the X server shows it: the file `xwd` writes of a TrueColor
// window with 24- or 32-bit pixels, read as RGB888 (top row first).
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

struct XwdPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
};

inline std::optional<XwdPicture> read_xwd(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto word = [&](std::size_t i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    if (bytes.size() < 100) return std::nullopt;
    const uint32_t header = word(0), width = word(4), height = word(5), byte_order = word(7), bits = word(11);
    const uint32_t line = word(12), colours = word(19);
    const uint32_t masks[3] = {word(14), word(15), word(16)};
    // Format 2 is a ZPixmap, visual class 4 or 5 (words 1 and 13) TrueColor
    // or DirectColor.
    if (word(1) != 7 || word(2) != 2 || (bits != 32 && bits != 24)) return std::nullopt;
    const std::size_t start = std::size_t{header} + std::size_t{colours} * 12;
    if (bytes.size() < start + std::size_t{line} * height) return std::nullopt;
    XwdPicture out{width, height, {}};
    out.rgb.reserve(std::size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + std::size_t{y} * line +
                            std::size_t{x} * (bits / 8);
            uint32_t v = 0;
            for (uint32_t b = 0; b < bits / 8; ++b)
                v |= uint32_t{p[b]} << (byte_order == 0 ? 8 * b : 8 * (bits / 8 - 1 - b));
            for (const uint32_t mask : masks) {
                const uint32_t shifted = mask == 0 ? 0 : mask >> std::countr_zero(mask);
                out.rgb.push_back(shifted == 0 ? 0 : uint8_t(((v & mask) >> std::countr_zero(mask)) * 255 / shifted));
            }
        }
    return out;
}
