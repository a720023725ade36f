// Disc images for tests: ISO 9660 images made by xorriso from a folder, the
// same data wrapped in raw sectors of the other layouts, and images built
// record by record for what no tool writes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include "support/test_system.h"

namespace disc_images {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// An ISO 9660 image of the folder, names as they stand (ISO level 3, no Rock
// Ridge), or false when xorriso fails.
inline bool make_iso(const std::filesystem::path& folder, const std::filesystem::path& image) {
    std::string command = "xorriso -as mkisofs -quiet -iso-level 3 --norock -allow-lowercase -o '" + image.string() + "' '" +
                          folder.string() + "' >/dev/null 2>&1";
    return test_system::run_command(command).exit_code == 0;
}

// The 2048-byte sectors of a plain image in sectors of `sector_size` bytes,
// the user data at `data_offset`: Mode 1 (2352, 16) and Mode 2 form 1
// (2352, 24) with the sync pattern, Mode 2 without it (2336, 8).
inline std::vector<uint8_t> wrap_sectors(const std::vector<uint8_t>& plain, std::size_t sector_size,
                                         std::size_t data_offset) {
    std::vector<uint8_t> out;
    for (std::size_t at = 0; at < plain.size(); at += 2048) {
        std::vector<uint8_t> sector(sector_size, 0x55);
        if (sector_size == 2352) {
            std::memset(sector.data() + 1, 0xFF, 10);
            sector[0] = sector[11] = 0;
            sector[15] = data_offset == 16 ? 1 : 2;
        }
        std::size_t n = std::min<std::size_t>(2048, plain.size() - at);
        std::memcpy(sector.data() + data_offset, plain.data() + at, n);
        out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
}

// An image written record by record: sector 16 the primary volume
// descriptor, folders wherever the test puts them.
class IsoBuilder {
public:
    explicit IsoBuilder(std::size_t sectors) : bytes(sectors * 2048, 0) {
        uint8_t* pvd = bytes.data() + 16 * 2048;
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        bytes[17 * 2048] = 255;  // the descriptor set terminator
        std::memcpy(bytes.data() + 17 * 2048 + 1, "CD001", 5);
    }

    void set_root(uint32_t sector, uint32_t size) {
        put_record(16 * 2048 + 156, std::string_view("\0", 1), sector, size, true, 0);
    }

    // Writes a record at byte `offset` of the folder at `folder_sector`;
    // gives the offset after it.
    // `more` flags the record as not the last extent of its file.
    std::size_t record(uint32_t folder_sector, std::size_t offset, std::string_view name, uint32_t extent,
                       uint32_t size, bool folder, uint8_t extended = 0, bool more = false) {
        return offset + put_record(folder_sector * 2048 + offset, name, extent, size, folder, extended, more);
    }
    // A record with a length byte of its own (0 ends the block's records).
    void raw_length(uint32_t folder_sector, std::size_t offset, uint8_t length) {
        bytes[folder_sector * 2048 + offset] = length;
    }
    void fill(uint32_t sector, std::string_view text) {
        std::memcpy(bytes.data() + sector * 2048, text.data(), text.size());
    }
    // What xorriso needs to read the image too: the volume's size, its block
    // size and a path table (empty: readers walk the records).
    void complete_volume() {
        uint8_t* pvd = bytes.data() + 16 * 2048;
        const uint32_t sectors = static_cast<uint32_t>(bytes.size() / 2048);
        for (int i = 0; i < 4; ++i) pvd[80 + i] = pvd[87 - i] = static_cast<uint8_t>(sectors >> (8 * i));
        pvd[120] = pvd[123] = 1;  // volume set size
        pvd[124] = pvd[127] = 1;  // volume sequence number
        pvd[128] = 0;
        pvd[129] = 8;  // logical block size 2048, both byte orders
        pvd[130] = 8;
        pvd[131] = 0;
        pvd[881] = 1;  // file structure version
    }

    std::vector<uint8_t> bytes;

private:
    std::size_t put_record(std::size_t at, std::string_view name, uint32_t extent, uint32_t size, bool folder,
                           uint8_t extended, bool more = false) {
        const std::size_t length = (33 + name.size() + 1) & ~std::size_t{1};
        uint8_t* r = bytes.data() + at;
        std::memset(r, 0, length);
        r[0] = static_cast<uint8_t>(length);
        r[1] = extended;
        for (int i = 0; i < 4; ++i) {
            r[2 + i] = r[9 - i] = static_cast<uint8_t>(extent >> (8 * i));
            r[10 + i] = r[17 - i] = static_cast<uint8_t>(size >> (8 * i));
        }
        r[25] = static_cast<uint8_t>((folder ? 2 : 0) | (more ? 0x80 : 0));
        r[28] = r[31] = 1;  // volume sequence number
        r[32] = static_cast<uint8_t>(name.size());
        std::memcpy(r + 33, name.data(), name.size());
        return length;
    }
};

}  // namespace disc_images
