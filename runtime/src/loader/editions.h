// The editions of the game's executable: grouping the descriptor's file rows
// into editions, finding their files in a game folder (ignoring letter case,
// directly or below a disc folder) and telling them apart by SHA-256.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/disc/disc.h"
#include "loader/descriptor.h"

// A run of rows opened by a row with `starts_edition` (row 0 always opens
// one); its first row is the executable, the rest are loaded with it.
using Edition = std::span<const EditionFile>;

std::vector<Edition> group_editions(std::span<const EditionFile> rows);
// The key up to the first "@": the file's path relative to the game folder.
std::string_view edition_file_path(std::string_view key);
// The part of that path after its last "/".
std::string_view edition_file_name(std::string_view key);

// Walks the "/"-separated parts of `relative` from `folder`, taking at each
// level the entry whose name equals the part ignoring ASCII case.  The result
// is spelled as the entries are.  None when a part has no entry.
std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view relative);
// The row's file in the folder, or below one of the disc folders.
std::optional<std::filesystem::path> find_game_file(const std::filesystem::path& folder, std::string_view key);
// The key's path, then that path below each disc folder.
std::vector<std::string> disc_folder_candidates(std::string_view key);

// SHA-256 of the whole file as 64 lower-case hexadecimal digits, read in
// pieces; what isn't a regular file, or can't be read, hashes as empty
// input.  A file is read once per run while it stays unchanged (same inode,
// size and times); later calls take the digest kept from that read.
std::string file_sha256_hex(const std::filesystem::path& path);
// Whether the file is the row's: a regular file of the row's size (when the
// row knows it) with its digest.  A file of another size is not read.
bool game_file_matches(const std::filesystem::path& file, const EditionFile& row);
bool edition_digest_matches(const std::filesystem::path& folder, Edition edition);

// The edition to use for a folder: the preferred executable's edition with a
// matching digest, else any edition with a matching digest, else the
// preferred executable's edition whose file is present, else any edition
// whose file is present, else the first edition.
Edition find_edition(std::span<const EditionFile> rows, const std::filesystem::path& folder);

// The renderer's executable when it names the executable of some edition.
std::optional<std::string_view> renderer_executable(const GameDescriptor& d, std::size_t renderer_index);
void set_preferred_executable(const GameDescriptor& d, std::size_t renderer_index);
std::optional<std::string> preferred_executable();

// Whether the renderer can run from the game path: a renderer that names no
// edition's executable always can (when it exists); so can every renderer
// for a disc image; otherwise its edition must be present with its digest.
bool renderer_usable(const GameDescriptor& d, std::string_view game_path, std::size_t renderer_index);
// The given index when usable, else the first usable one from 0 up, else the
// given index.
std::size_t first_usable_renderer(const GameDescriptor& d, std::string_view game_path, std::size_t index);
// The label of the edition found at a game folder or on a disc image, when
// its digest matches.
std::optional<std::string> detect_edition(const GameDescriptor& d, std::string_view path);

// The listing entry of the row's key on a disc: the first of its
// `disc_folder_candidates` that some entry's path equals ignoring ASCII
// case, and the first such entry.
const DiscFile* find_disc_file(std::span<const DiscFile> listing, std::string_view key);
// SHA-256 of a file on the disc, read in pieces; none when it can't be read.
std::optional<std::string> disc_file_sha256_hex(DiscImage& image, const DiscFile& file);
// The first edition whose executable is on the disc with its digest.
std::optional<Edition> find_edition_on_disc(std::span<const Edition> editions, std::span<const DiscFile> listing,
                                            DiscImage& image);

// The descriptor's disc folders and CD track start sectors, set at the start
// of the run before other threads exist, and read from any thread; empty
// until set.
void set_disc_layout(const GameDescriptor& d);
std::vector<std::string> disc_folders();
std::vector<uint32_t> disc_track_table();
