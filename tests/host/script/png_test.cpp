// The PNG writer: the layout of its stored deflate blocks and chunks, checked
// against zlib's checksums, and every file it writes read back by libpng and
// pngcheck.
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "host/script/png.h"
#include "png_oracle.h"
#include "script_fixture.h"

namespace {

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
    uint32_t crc;
};

struct StoredBlock {
    bool final;
    uint16_t len, nlen;
};

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

std::vector<Chunk> chunks_of(const std::vector<uint8_t>& file) {
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(file.size() >= 8 && std::equal(signature, signature + 8, file.begin()));
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(&file[at]);
        if (at + 12 + length > file.size()) break;
        Chunk chunk{std::string(file.begin() + at + 4, file.begin() + at + 8),
                    std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length),
                    be32(&file[at + 8 + length])};
        // zlib's CRC-32 over type and data is the oracle for ours.
        uint32_t expected = crc32(0, &file[at + 4], 4 + length);
        EXPECT_EQ(chunk.crc, expected) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

// The blocks of a zlib stream made of stored blocks, and its payload.
std::vector<StoredBlock> stored_blocks(const std::vector<uint8_t>& zlib, std::vector<uint8_t>& payload) {
    EXPECT_GE(zlib.size(), 6u);
    EXPECT_EQ(zlib[0], 0x78);
    EXPECT_EQ(zlib[1], 0x01);
    std::vector<StoredBlock> blocks;
    std::size_t at = 2;
    while (at + 5 <= zlib.size()) {
        StoredBlock b{zlib[at] == 1, static_cast<uint16_t>(zlib[at + 1] | zlib[at + 2] << 8),
                      static_cast<uint16_t>(zlib[at + 3] | zlib[at + 4] << 8)};
        EXPECT_TRUE(zlib[at] == 0 || zlib[at] == 1) << "block header " << int(zlib[at]);
        blocks.push_back(b);
        payload.insert(payload.end(), zlib.begin() + at + 5, zlib.begin() + at + 5 + b.len);
        at += 5 + b.len;
        if (b.final) break;
    }
    EXPECT_EQ(at + 4, zlib.size()) << "the Adler-32 ends the stream";
    EXPECT_EQ(be32(&zlib[at]), adler32(1, payload.data(), static_cast<uInt>(payload.size())));
    return blocks;
}

std::vector<uint8_t> noise(uint32_t width, uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> rgb(std::size_t{width} * height * 3);
    for (auto& b : rgb) b = static_cast<uint8_t>(random());
    return rgb;
}

TEST(Png, OnePixelIsOneStoredBlockOfFourBytes) {
    const uint8_t pixel[] = {0x12, 0x34, 0x56};
    auto file = encode_png(1, 1, pixel);
    ASSERT_TRUE(file);
    auto chunks = chunks_of(*file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    EXPECT_EQ(chunks[2].crc, 0xAE426082u);

    std::vector<uint8_t> payload;
    auto blocks = stored_blocks(chunks[1].data, payload);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].final);
    EXPECT_EQ(blocks[0].len, 4);
    EXPECT_EQ(blocks[0].nlen, 0xFFFB);
    EXPECT_EQ(payload, (std::vector<uint8_t>{0, 0x12, 0x34, 0x56}));
}

struct LayoutCase {
    uint32_t width, height;
    std::size_t scanline_bytes, blocks, last_block;
};

TEST(Png, ScanlinesAreCutIntoBlocksOfAtMost65535Bytes) {
    const LayoutCase cases[] = {
        {640, 480, 922080, 15, 4590},
        {28, 771, 65535, 1, 65535},   // exactly one full block
        {85, 256, 65536, 2, 1},       // one byte more: a second block of 1 byte
        {1456, 15, 65535, 1, 65535},
        {21845, 3, 196608, 4, 3},
    };
    for (const auto& [width, height, scanline_bytes, block_count, last_block] : cases) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const auto rgb = noise(width, height, width);
        auto file = encode_png(width, height, rgb);
        ASSERT_TRUE(file);
        auto chunks = chunks_of(*file);
        ASSERT_EQ(chunks.size(), 3u);
        std::vector<uint8_t> payload;
        auto blocks = stored_blocks(chunks[1].data, payload);
        ASSERT_EQ(payload.size(), scanline_bytes);
        ASSERT_EQ(blocks.size(), block_count);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].final, i + 1 == blocks.size()) << "block " << i;
            EXPECT_EQ(blocks[i].len, i + 1 == blocks.size() ? last_block : 65535u) << "block " << i;
            EXPECT_EQ(blocks[i].nlen, static_cast<uint16_t>(~blocks[i].len)) << "block " << i;
        }
        // Each row is a filter byte 0 and the row's pixels unchanged.
        const std::size_t row = std::size_t{width} * 3;
        for (uint32_t y = 0; y < height; ++y) {
            ASSERT_EQ(payload[y * (row + 1)], 0) << "row " << y;
            ASSERT_TRUE(std::equal(rgb.begin() + y * row, rgb.begin() + (y + 1) * row,
                                   payload.begin() + y * (row + 1) + 1))
                << "row " << y;
        }
    }
}

TEST(Png, ChecksumsMatchTheirStandards) {
    const std::string_view check = "123456789";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size());
    EXPECT_EQ(png_crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(adler32(bytes), 0x091E01DEu);
    EXPECT_EQ(png_crc32({}), 0u);
    EXPECT_EQ(adler32({}), 1u);
    // Long runs of 0xFF are where an Adler-32 without its modulo overflows.
    std::vector<uint8_t> ones(1 << 20, 0xFF);
    EXPECT_EQ(adler32(ones), ::adler32(1, ones.data(), static_cast<uInt>(ones.size())));
    EXPECT_EQ(png_crc32(ones), ::crc32(0, ones.data(), static_cast<uInt>(ones.size())));
}

TEST(Png, WrittenFilesReadBackToTheSamePixels) {
    const auto folder = fresh_folder();
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {640, 480}, {28, 771}, {85, 256}, {3, 1}, {1, 5}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const auto rgb = noise(width, height, width * 7 + height);
        const std::string path = (folder / fmt::format("{}x{}.png", width, height)).string();
        std::string out = printed_by([&] { EXPECT_TRUE(write_png(path, width, height, rgb)); });
        EXPECT_EQ(out, "");
        Decoded back = read_with_libpng(path);
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_TRUE(back.rgb == rgb);
        EXPECT_TRUE(pngcheck_accepts(path));
    }
    std::filesystem::remove_all(folder);
}

TEST(Png, AFileIsReplacedWhole) {
    const auto folder = fresh_folder();
    const std::string path = (folder / "again.png").string();
    ASSERT_TRUE(write_png(path, 64, 64, noise(64, 64, 1)));
    const uint8_t pixel[] = {1, 2, 3};
    ASSERT_TRUE(write_png(path, 1, 1, pixel));
    Decoded back = read_with_libpng(path);
    EXPECT_EQ(back.width, 1u);
    EXPECT_EQ(back.rgb, (std::vector<uint8_t>{1, 2, 3}));
    std::filesystem::remove_all(folder);
}

struct FailureCase {
    std::string_view what;
    uint32_t width, height;
    std::size_t bytes;
    std::string_view file;
    std::string_view line_start;  // empty: nothing printed
};

TEST(Png, FailuresWriteNothingAndSaySoUnlessThePictureIsEmpty) {
    const auto folder = fresh_folder();
    const FailureCase cases[] = {
        {"short buffer", 2, 2, 11, "short.png", "couldn't write {}: the picture holds 11 bytes, which isn't 2x2"},
        {"long buffer", 2, 2, 13, "long.png", "couldn't write {}: the picture holds 13 bytes, which isn't 2x2"},
        {"no width", 0, 5, 0, "empty.png", ""},
        {"no height", 5, 0, 0, "empty.png", ""},
        {"side too large for PNG", 0x80000000u, 1, 0, "huge.png",
         "couldn't write {}: 2147483648x1 is too large for a PNG picture"},
        {"missing folder", 1, 1, 3, "no-such-folder/x.png", "couldn't write {}: No such file or directory"},
    };
    for (const auto& [what, width, height, bytes, file, line_start] : cases) {
        SCOPED_TRACE(what);
        const std::string path = (folder / file).string();
        const std::vector<uint8_t> rgb(bytes, 0x80);
        bool written = true;
        std::string out = printed_by([&] { written = write_png(path, width, height, rgb); });
        EXPECT_FALSE(written);
        EXPECT_FALSE(std::filesystem::exists(path));
        if (line_start.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(out.starts_with(fmt::format(fmt::runtime(line_start), path))) << out;
            EXPECT_TRUE(out.ends_with("\n"));
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
