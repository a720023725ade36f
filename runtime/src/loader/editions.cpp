#include "loader/editions.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "host/kernel32/folder_listing.h"
#include "host/mod/text.h"
#include "sha256/sha256.h"
#include "sys/fatal.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {
std::mutex preferred_mutex;
std::optional<std::string> preferred;

std::mutex layout_mutex;
std::vector<std::string> layout_folders;
std::vector<uint32_t> layout_tracks;

std::string_view first_file_name(Edition e) {
    if (e.empty()) fatal_error("the game's descriptor has an edition without files");
    return edition_file_name(e.front().key);
}

bool names_executable(Edition e, std::string_view executable) {
    return ascii_iequals(first_file_name(e), executable);
}
}  // namespace

std::vector<Edition> group_editions(std::span<const EditionFile> rows) {
    std::vector<Edition> editions;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i == rows.size() || rows[i].starts_edition) {
            if (i > start) editions.push_back(rows.subspan(start, i - start));
            start = i;
        }
    }
    return editions;
}

std::string_view edition_file_path(std::string_view key) { return key.substr(0, key.find('@')); }

std::string_view edition_file_name(std::string_view key) {
    std::string_view path = edition_file_path(key);
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view relative) {
    std::filesystem::path here = folder;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = relative.find('/', pos);
        std::string_view part = relative.substr(pos, slash == std::string_view::npos ? std::string_view::npos
                                                                                    : slash - pos);
        if (part.empty()) return std::nullopt;
        auto kept = folder_entries_nocase(here, part);
        if (!kept || kept->empty()) return std::nullopt;
        // An entry spelled exactly as asked wins; among several that differ
        // only in case the first in byte order does, so the answer doesn't
        // depend on the order the folder lists its entries in.
        auto exact = std::find(kept->begin(), kept->end(), part);
        here /= path_from_utf8(exact != kept->end() ? *exact : kept->front());
        if (slash == std::string_view::npos) return here;
        pos = slash + 1;
    }
}

std::vector<std::string> disc_folder_candidates(std::string_view key) {
    std::string path(edition_file_path(key));
    std::vector<std::string> out{path};
    for (const std::string& d : disc_folders()) out.push_back(d + "/" + path);
    return out;
}

std::optional<std::filesystem::path> find_game_file(const std::filesystem::path& folder, std::string_view key) {
    for (const std::string& candidate : disc_folder_candidates(key))
        if (auto hit = find_file_nocase(folder, candidate)) return hit;
    return std::nullopt;
}

namespace {

// Digests already made during this run, by path: the launcher and the
// start-up checks ask about the same executables many times.  An entry
// counts only while the file is as it was when it was read.
std::mutex digest_mutex;
std::map<std::string, std::pair<FileIdentity, std::string>> digests;

// The digest of a regular file read in pieces; none for anything else (a
// FIFO, a device, a folder) or when reading fails.  Opening doesn't wait for
// a FIFO's writer, and what is opened must be the regular file looked at.
std::optional<std::string> regular_file_digest(const std::filesystem::path& path) {
    const std::optional<FileIdentity> before = regular_file_identity(path);
    if (!before) return std::nullopt;
    const std::string key = path_utf8(path);
    {
        std::lock_guard lock(digest_mutex);
        auto it = digests.find(key);
        if (it != digests.end() && it->second.first == *before) return it->second.second;
    }
    std::optional<HostFile> file = HostFile::open(path, {});
    if (!file || file->identity() != before) return std::nullopt;
    std::optional<std::string> digest;
    Sha256Stream stream;
    std::vector<uint8_t> piece(1u << 20);
    for (;;) {
        std::optional<std::size_t> n = file->read(piece);
        if (!n) break;
        if (*n == 0) {
            digest = digest_hex(stream.finish());
            break;
        }
        stream.update(std::span<const uint8_t>(piece.data(), *n));
    }
    // A file that changed while it was read has no one digest.
    if (digest && file->identity() != before) digest.reset();
    if (digest) {
        std::lock_guard lock(digest_mutex);
        digests[key] = {*before, *digest};
    }
    return digest;
}

}  // namespace

std::string file_sha256_hex(const std::filesystem::path& path) {
    if (auto digest = regular_file_digest(path)) return *digest;
    return sha256_hex({});
}

bool game_file_matches(const std::filesystem::path& file, const EditionFile& row) {
    // An edition built without the user's files has no digest to match.
    if (row.digest.empty()) return false;
    const std::optional<FileIdentity> identity = regular_file_identity(file);
    if (!identity) return false;
    if (row.size != 0 && identity->size != row.size) return false;
    std::optional<std::string> digest = regular_file_digest(file);
    return digest && *digest == row.digest;
}

bool edition_digest_matches(const std::filesystem::path& folder, Edition edition) {
    if (edition.empty()) fatal_error("the game's descriptor has an edition without files");
    auto file = find_game_file(folder, edition.front().key);
    return file && game_file_matches(*file, edition.front());
}

Edition find_edition(std::span<const EditionFile> rows, const std::filesystem::path& folder) {
    FolderListingBatch listings;  // many lookups, nothing written
    std::vector<Edition> editions = group_editions(rows);
    if (editions.empty()) fatal_error("the game's descriptor has no edition files");
    std::optional<std::string> wanted = preferred_executable();
    auto present = [&](Edition e) { return find_game_file(folder, e.front().key).has_value(); };
    if (wanted)
        for (Edition e : editions)
            if (names_executable(e, *wanted) && edition_digest_matches(folder, e)) return e;
    for (Edition e : editions)
        if (edition_digest_matches(folder, e)) return e;
    if (wanted)
        for (Edition e : editions)
            if (names_executable(e, *wanted) && present(e)) return e;
    for (Edition e : editions)
        if (present(e)) return e;
    return editions.front();
}

std::optional<std::string_view> renderer_executable(const GameDescriptor& d, std::size_t renderer_index) {
    if (renderer_index >= d.renderers.size()) return std::nullopt;
    std::string_view executable = d.renderers[renderer_index].executable;
    for (Edition e : group_editions(d.edition_files))
        if (names_executable(e, executable)) return executable;
    return std::nullopt;
}

void set_preferred_executable(const GameDescriptor& d, std::size_t renderer_index) {
    std::optional<std::string> value;
    if (auto e = renderer_executable(d, renderer_index)) value = std::string(*e);
    std::lock_guard lock(preferred_mutex);
    preferred = std::move(value);
}

std::optional<std::string> preferred_executable() {
    std::lock_guard lock(preferred_mutex);
    return preferred;
}

bool renderer_usable(const GameDescriptor& d, std::string_view game_path, std::size_t renderer_index) {
    FolderListingBatch listings;  // many lookups, nothing written
    std::optional<std::string_view> executable = renderer_executable(d, renderer_index);
    if (!executable) return renderer_index < d.renderers.size();
    if (is_disc_image(game_path)) return true;
    for (Edition e : group_editions(d.edition_files))
        if (names_executable(e, *executable) && edition_digest_matches(path_from_utf8(game_path), e)) return true;
    return false;
}

std::size_t first_usable_renderer(const GameDescriptor& d, std::string_view game_path, std::size_t index) {
    FolderListingBatch listings;  // many lookups, nothing written
    if (renderer_usable(d, game_path, index)) return index;
    for (std::size_t i = 0; i < d.renderers.size(); ++i)
        if (renderer_usable(d, game_path, i)) return i;
    return index;
}

const DiscFile* find_disc_file(std::span<const DiscFile> listing, std::string_view key) {
    for (const std::string& candidate : disc_folder_candidates(key))
        for (const DiscFile& f : listing)
            if (ascii_iequals(f.path, candidate)) return &f;
    return nullptr;
}

std::optional<std::string> disc_file_sha256_hex(DiscImage& image, const DiscFile& file) {
    Sha256Stream stream;
    if (read_disc_file_pieces(image, file, 1u << 20, [&](std::span<const uint8_t> piece) { stream.update(piece); }))
        return std::nullopt;
    return digest_hex(stream.finish());
}

std::optional<Edition> find_edition_on_disc(std::span<const Edition> editions, std::span<const DiscFile> listing,
                                            DiscImage& image) {
    for (Edition e : editions) {
        if (e.empty()) continue;
        const DiscFile* file = find_disc_file(listing, e.front().key);
        if (file == nullptr) continue;
        if (disc_file_sha256_hex(image, *file) == e.front().digest) return e;
    }
    return std::nullopt;
}

std::optional<std::string> detect_edition(const GameDescriptor& d, std::string_view path) {
    if (is_disc_image(path)) {
        auto opened = open_disc_image(path);
        auto* image = std::get_if<DiscImage>(&opened);
        if (image == nullptr) return std::nullopt;
        std::vector<DiscFile> listing = list_disc_files(*image);
        std::optional<Edition> e = find_edition_on_disc(group_editions(d.edition_files), listing, *image);
        if (!e || e->front().label.empty()) return std::nullopt;
        return std::string(e->front().label);
    }
    FolderListingBatch listings;
    const std::filesystem::path folder = path_from_utf8(path);
    Edition e = find_edition(d.edition_files, folder);
    if (!edition_digest_matches(folder, e) || e.front().label.empty()) return std::nullopt;
    return std::string(e.front().label);
}

void set_disc_layout(const GameDescriptor& d) {
    std::lock_guard lock(layout_mutex);
    layout_folders.assign(d.disc_folders.begin(), d.disc_folders.end());
    layout_tracks.assign(d.cd_track_starts.begin(), d.cd_track_starts.end());
}

std::vector<std::string> disc_folders() {
    std::lock_guard lock(layout_mutex);
    return layout_folders;
}

std::vector<uint32_t> disc_track_table() {
    std::lock_guard lock(layout_mutex);
    return layout_tracks;
}
