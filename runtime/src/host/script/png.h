// The PNG writer for every picture the runtime saves: 8-bit RGB, no
// filtering, and a zlib stream of stored deflate blocks, so it needs no
// compression library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The whole PNG file for a picture of width x height RGB888 pixels (top row
// first); none when the buffer does not hold exactly width x height x 3 bytes
// or a side is outside 1..2^31-1.
std::optional<std::vector<uint8_t>> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgb);

// Writes the picture to the path, creating the file or replacing it in one
// piece (a temporary beside it renamed over it).  A picture without pixels
// is not written and nothing is printed; any other failure prints "couldn't
// write {path}: {reason}".  Returns whether the file was written.
bool write_png(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgb);

// Appends one chunk: length, type, data and the CRC-32 of type and data.
void write_png_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data);

// The checksums of PNG chunks and of the zlib stream.
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t adler32(std::span<const uint8_t> bytes);
