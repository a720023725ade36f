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

// Where a directory record's data lies.
struct DiscExtent {
    uint64_t first_sector = 0;
    uint32_t size = 0;
};

// A file of the image's file system.
struct DiscFile {
    std::string path;  // folder names and file name joined by "/"
    uint64_t first_sector = 0;  // where its data begins
    uint64_t size = 0;          // its length in bytes
    // A file of 4 GiB or more (ISO 9660 level 3) is stored in several
    // extents, each with a record of its own: they are all here, in order,
    // and `size` counts them together.  Empty for a file in one extent.
    std::vector<DiscExtent> extents;
};

// The extents that hold the file's bytes, in order.
std::vector<DiscExtent> disc_file_extents(const DiscFile& file);

// What a walk of the image's file system found.
struct DiscListing {
    std::vector<DiscFile> files;
    // Each record the listing couldn't take (a folder that can't be read, a
    // name that can't be a file's, ...), naming it and saying why; empty
    // when every record of the image is in `files`.
    std::vector<std::string> left_out;
};

// The path names an existing regular file (through any links) with the
// extension iso, bin, img, mdf, cue or ccd (in any case).
bool is_disc_image(std::string_view path);

// The image's data file: for a cue sheet the file its first FILE line names
// (the BIN of its name when it names none or can't be read), for a CCD the
// IMG beside it, else the image itself; found in any letter case.  The error
// text for a file that is too large to be a cue sheet.
std::variant<std::filesystem::path, std::string> disc_data_file(std::string_view image);
// Opens the image's data file (disc_data_file) and finds its sector layout;
// else the error text.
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
// The file's bytes in pieces, extent after extent, as read_disc_pieces.
std::optional<std::string> read_disc_file_pieces(DiscImage& image, const DiscFile& file, std::size_t piece,
                                                 const std::function<void(std::span<const uint8_t>)>& take);
// The same until `take` gives false, which ends the reading (without an
// error).
std::optional<std::string> read_disc_file_until(DiscImage& image, const DiscFile& file, std::size_t piece,
                                                const std::function<bool(std::span<const uint8_t>)>& take);
// Whether the image holds every byte of the range, or of the file.
bool disc_range_fits(const DiscImage& image, uint64_t first_sector, uint64_t length);
bool disc_file_fits(const DiscImage& image, const DiscFile& file);

// Every file of the image, in directory order, and what had to be left out;
// no files when its volume descriptor can't be read.
DiscListing read_disc_listing(DiscImage& image);
// The files of read_disc_listing.
std::vector<DiscFile> list_disc_files(DiscImage& image);
DiscExtent iso_record_extent(std::span<const uint8_t> record);

// Copies every file of the image into a work folder beside the destination
// and renames that folder to the destination once all is written and synced,
// so the destination is either absent or complete.  `finish`, when given,
// runs on the work folder after the last file is written and before the
// syncs and the rename, so what it changes there is part of the complete
// folder; the error text it gives fails the unpacking.  The unpacking holds
// a lock on its work folder: a second one at the same time fails, and one
// left by a start that ended is removed.  An image the listing can't take
// whole is refused before anything is written.  Gives the error text for
// the user when something fails, after removing what it wrote; a stop asked
// for from outside (stop_requested) fails it so too, after the piece being
// written, and holds the end it brings off until then.  Progress is
// reported in bytes.
std::optional<std::string> unpack_disc(
    std::string_view image, const std::filesystem::path& destination,
    const std::function<void(uint64_t done, uint64_t total)>& progress,
    const std::function<std::optional<std::string>(const std::filesystem::path& work)>& finish = {});
// Removes the work folder an unpacking into the destination left, unless an
// unpacking that still runs holds it.
void remove_stale_unpacking(const std::filesystem::path& destination);
// "The disc couldn't be unpacked into {}: {}".
std::string unpack_failure_text(const std::filesystem::path& destination, std::string_view error);
