// Disc images of the game CD: recognising, unpacking, and the cue sheet
// written beside the unpacked files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The path names an existing file with the extension iso, bin, img, mdf, cue
// or ccd (in any case).
bool is_disc_image(std::string_view path);

// Copies every file of the image into the destination folder; gives the
// error text for the user when that fails.  Progress is reported in bytes.
std::optional<std::string> unpack_disc(std::string_view image, const std::filesystem::path& destination,
                                       const std::function<void(uint64_t done, uint64_t total)>& progress);
// Writes the image's cue sheet into the folder as "disc.cue".
void write_disc_cue(std::string_view image, const std::filesystem::path& folder);
