#include "host/script/png.h"

#include <algorithm>

#include <fmt/format.h>

#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {

constexpr std::size_t kStoredBlockMax = 65535;  // LEN is 16 bits
constexpr uint32_t kSideMax = 0x7FFFFFFFu;       // the largest side PNG allows

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

void put_u16_le(std::vector<uint8_t>& out, uint16_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

}  // namespace

uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    // Bit by bit, without a table: pictures are a few megabytes at most.
    uint32_t c = ~crc;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

uint32_t adler32(std::span<const uint8_t> bytes) {
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1, b = 0;
    // 5,552 bytes is the longest run whose sums cannot overflow 32 bits.
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = std::min(bytes.size(), i + 5552);
        for (; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return (b << 16) | a;
}

void write_png_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    put_u32_be(out, static_cast<uint32_t>(data.size()));
    const std::size_t typed = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32_be(out, png_crc32(std::span(out).subspan(typed)));
}

std::optional<std::vector<uint8_t>> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgb) {
    if (width == 0 || height == 0 || width > kSideMax || height > kSideMax) return std::nullopt;
    const uint64_t row = uint64_t{width} * 3;
    if (rgb.size() != row * height) return std::nullopt;  // sides below 2^31: no overflow

    std::vector<uint8_t> scanlines;
    scanlines.reserve(rgb.size() + height);
    for (uint64_t offset = 0; offset < rgb.size(); offset += row) {
        scanlines.push_back(0);  // filter type None
        scanlines.insert(scanlines.end(), rgb.begin() + offset, rgb.begin() + offset + row);
    }

    std::vector<uint8_t> zlib;
    const std::size_t blocks = (scanlines.size() + kStoredBlockMax - 1) / kStoredBlockMax;
    zlib.reserve(scanlines.size() + 5 * blocks + 6);
    zlib.insert(zlib.end(), {0x78, 0x01});
    for (std::size_t offset = 0; offset < scanlines.size(); offset += kStoredBlockMax) {
        const std::size_t len = std::min(kStoredBlockMax, scanlines.size() - offset);
        zlib.push_back(offset + len == scanlines.size() ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        put_u16_le(zlib, static_cast<uint16_t>(len));
        put_u16_le(zlib, static_cast<uint16_t>(~len));
        zlib.insert(zlib.end(), scanlines.begin() + offset, scanlines.begin() + offset + len);
    }
    put_u32_be(zlib, adler32(scanlines));

    std::vector<uint8_t> header;
    put_u32_be(header, width);
    put_u32_be(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace

    std::vector<uint8_t> file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    file.reserve(zlib.size() + 64);
    write_png_chunk(file, "IHDR", header);
    write_png_chunk(file, "IDAT", zlib);
    write_png_chunk(file, "IEND", {});
    return file;
}

bool write_png(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgb) {
    if (width == 0 || height == 0) return false;
    auto file = encode_png(width, height, rgb);
    if (!file) {
        if (width > kSideMax || height > kSideMax)
            fmt::print("couldn't write {}: {}x{} is too large for a PNG picture\n", path, width, height);
        else
            fmt::print("couldn't write {}: the picture holds {} bytes, which isn't {}x{} pixels of 3 bytes\n", path,
                       rgb.size(), width, height);
        return false;
    }
    // A picture is rewritten in one piece: a run killed while it saves
    // leaves the earlier picture of that name whole.
    if (auto error = replace_file_bytes(path_from_utf8(path), *file)) {
        fmt::print("couldn't write {}: {}\n", path, *error);
        return false;
    }
    return true;
}
