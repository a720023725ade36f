// Disc images of the game CD: recognising and opening them, the ISO 9660
// file system of the data track, and unpacking every file into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/cue/cue.h"  // write_disc_cue: an image's cue sheet beside its unpacked files
#include "sys/host_file.h"

// An open image: its data file and where the 2048 bytes of user data lie in
// each sector.
struct DiscImage {
    HostFile file;
    std::filesystem::path path;  // the data file
    uint64_t sector_size = 2048;  // 2048, 2352 or 2336
    uint64_t data_offset = 0;     // 0, 16, 24 or 8
    uint64_t file_size = 0;
};

// A file of the image's file system.
struct DiscFile {
    std::string path;  // folder names and file name joined by "/"
    uint32_t first_sector = 0;
    uint32_t size = 0;
};

// Where a directory record's data lies.
struct DiscExtent {
    uint64_t first_sector = 0;
    uint32_t size = 0;
};

// The path names an existing file (not a folder, not a link) with the
// extension iso, bin, img, mdf, cue or ccd (in any case).
bool is_disc_image(std::string_view path);

// Opens the image's data file (for a cue sheet the file it names, for a CCD
// the IMG beside it) and finds its sector layout; else the error text.
std::variant<DiscImage, std::string> open_disc_image(std::string_view path);

// `length` bytes of user data from `first_sector` on; else the error.
std::variant<std::vector<uint8_t>, std::string> read_disc_sectors(DiscImage& image, uint64_t first_sector,
                                                                   uint64_t length);
// The same in pieces of at most `piece` bytes, each handed to `take` in
// order; the error when a read fails.
std::optional<std::string> read_disc_pieces(DiscImage& image, uint64_t first_sector, uint64_t length,
                                            std::size_t piece,
                                            const std::function<void(std::span<const uint8_t>)>& take);
std::variant<std::vector<uint8_t>, std::string> read_disc_file(DiscImage& image, const DiscFile& file);
// Whether the image holds every byte of the range.
bool disc_range_fits(const DiscImage& image, uint64_t first_sector, uint64_t length);

// Every file of the image, in directory order; empty when its volume
// descriptor can't be read.
std::vector<DiscFile> list_disc_files(DiscImage& image);
DiscExtent iso_record_extent(std::span<const uint8_t> record);

// Copies every file of the image into a work folder beside the destination
// and renames that folder to the destination once all is written and synced,
// so the destination is either absent or complete.  Gives the error text for
// the user when that fails.  Progress is reported in bytes.
std::optional<std::string> unpack_disc(std::string_view image, const std::filesystem::path& destination,
                                       const std::function<void(uint64_t done, uint64_t total)>& progress);
// "The disc couldn't be unpacked into {}: {}".
std::string unpack_failure_text(const std::filesystem::path& destination, std::string_view error);
