// kernel32's names in folders: attributes, deleting, moving and copying
// files, making and removing folders, and file searches.  Nothing here acts
// on the game folder itself or on a path found beside it (the CD's files,
// which are only read).
#include <algorithm>
#include <system_error>
#include <tuple>

#include "host/kernel32/guest_file.h"
#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/user32/win32.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace fs = std::filesystem;

namespace kernel32 {
namespace {

constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 16, FILE_ATTRIBUTE_ARCHIVE = 32;
// cFileName holds 260 bytes: at most 259 characters and the NUL.
constexpr std::size_t kMaxFoundName = 259;

std::string guest_name(const GuestContext& c, unsigned argument) {
    return read_guest_latin1(c, stack_arg(c, argument));
}

// The host path of a name the program may change: none for the game folder
// itself and for a path beside it.
std::optional<fs::path> changeable_path(const GuestContext& c, std::string_view name) {
    std::optional<MappedPath> mapped = map_guest_path_detail(c, name);
    if (!mapped || mapped->beside_game) return std::nullopt;
    std::error_code ec;
    if (fs::equivalent(mapped->path, c.host->game_folder, ec)) return std::nullopt;
    return mapped->path;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

void fill_find_data(GuestContext& c, uint32_t record, const FindEntry& entry) {
    guest_memset(c, record + 4, 316, 0);
    store_u32(c, record, entry.is_folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    store_u32(c, record + 32, static_cast<uint32_t>(entry.size));
    const std::u32string name = utf8_decode(entry.name);
    const std::size_t n = std::min(name.size(), kMaxFoundName);
    for (std::size_t i = 0; i < n; ++i) store_u8(c, record + 44 + static_cast<uint32_t>(i), static_cast<uint8_t>(name[i]));
}

// The folder's entries whose names match the pattern, in byte order of the
// names; none when the folder can't be listed.
std::optional<std::vector<FindEntry>> matching_entries(const fs::path& folder, std::string_view pattern) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
    if (ec) return std::nullopt;
    std::vector<FindEntry> found;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        FindEntry entry{utf8_from_bytes(path_utf8(it->path().filename()))};
        if (!wildcard_match(pattern, entry.name)) continue;
        std::error_code meta;
        entry.is_folder = it->is_directory(meta);
        if (!entry.is_folder) {
            uint64_t size = it->file_size(meta);
            entry.size = meta ? 0 : size;
        }
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
        return std::tie(a.name, a.is_folder, a.size) < std::tie(b.name, b.is_folder, b.size);
    });
    return found;
}

}  // namespace

bool wildcard_match(std::string_view pattern_text, std::string_view name_text) {
    const std::u32string pattern = utf8_decode(pattern_text), name = utf8_decode(name_text);
    auto fold = [](char32_t ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
    // Greedy with one resumption point: a later "*" makes every earlier
    // choice final, so the walk is at most pattern x name steps.
    std::size_t p = 0, n = 0;
    std::optional<std::pair<std::size_t, std::size_t>> star;  // pattern after the last "*", name it resumes at
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = {++p, n};
        } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star) {
            p = star->first;
            n = ++star->second;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// GetFileAttributesA(name)
void GetFileAttributesA(GuestContext& c) {
    const auto path = map_guest_path(c, guest_name(c, 1));
    std::error_code ec;
    const fs::file_status status = path ? fs::status(*path, ec) : fs::file_status();
    if (!fs::exists(status)) {
        c.host->last_error = ERROR_FILE_NOT_FOUND;
        return hle_return(c, 0xFFFFFFFFu, 1);
    }
    hle_return(c, fs::is_directory(status) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE, 1);
}

// DeleteFileA(name): files only.
void DeleteFileA(GuestContext& c) {
    auto path = changeable_path(c, guest_name(c, 1));
    std::error_code ec;
    hle_return(c, path && !is_folder(*path) && fs::remove(*path, ec) ? 1 : 0, 1);
}

// MoveFileA(old name, new name): a file of the new name is replaced, a
// folder never.
void MoveFileA(GuestContext& c) {
    auto from = changeable_path(c, guest_name(c, 1));
    auto to = changeable_path(c, guest_name(c, 2));
    std::error_code ec;
    bool ok = from && to && fs::exists(fs::symlink_status(*from, ec)) && !is_folder(*to);
    if (ok) fs::rename(*from, *to, ec);
    hle_return(c, ok && !ec ? 1 : 0, 2);
}

// CopyFileA(old name, new name, fail-if-exists): an existing file of the new
// name is overwritten whatever the third argument says.  The source may lie
// beside the game folder.
void CopyFileA(GuestContext& c) {
    const auto from = map_guest_path(c, guest_name(c, 1));
    auto to = changeable_path(c, guest_name(c, 2));
    std::error_code ec;
    bool ok = from && to && fs::is_regular_file(*from, ec) && !is_folder(*to) && copy_file_over(*from, *to);
    hle_return(c, ok ? 1 : 0, 3);
}

// CreateDirectoryA(name, security): that one folder, in a parent that exists.
void CreateDirectoryA(GuestContext& c) {
    auto path = changeable_path(c, guest_name(c, 1));
    std::error_code ec;
    hle_return(c, path && fs::create_directory(*path, ec) ? 1 : 0, 2);
}

// RemoveDirectoryA(name): an empty folder.
void RemoveDirectoryA(GuestContext& c) {
    auto path = changeable_path(c, guest_name(c, 1));
    std::error_code ec;
    hle_return(c, path && is_folder(*path) && fs::remove(*path, ec) ? 1 : 0, 1);
}

// FindFirstFileA(pattern path, WIN32_FIND_DATAA): the whole listing is taken
// now; "*.*" is every name.
void FindFirstFileA(GuestContext& c) {
    Host& h = *c.host;
    std::string path = guest_name(c, 1);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern == "*.*") pattern = "*";
    const auto listed = map_guest_path(c, folder);
    auto found = listed ? matching_entries(*listed, pattern) : std::nullopt;
    if (!found || found->empty()) {
        h.last_error = ERROR_FILE_NOT_FOUND;
        return hle_return(c, INVALID_GUEST_HANDLE, 2);
    }
    fill_find_data(c, stack_arg(c, 2), found->front());
    const uint32_t handle = h.new_handle();
    h.win32->file_searches[handle] = FileSearch{std::move(*found), 1};
    hle_return(c, handle, 2);
}

// FindNextFileA(search, WIN32_FIND_DATAA): past the last entry, and for a
// handle that is no search, ERROR_NO_MORE_FILES.
void FindNextFileA(GuestContext& c) {
    auto& searches = c.host->win32->file_searches;
    auto it = searches.find(stack_arg(c, 1));
    if (it != searches.end()) {
        FileSearch& search = it->second;
        const uint64_t index = search.next++;
        if (index < search.entries.size()) {
            fill_find_data(c, stack_arg(c, 2), search.entries[index]);
            return hle_return(c, 1, 2);
        }
    }
    c.host->last_error = ERROR_NO_MORE_FILES;
    hle_return(c, 0, 2);
}

void FindClose(GuestContext& c) {
    c.host->win32->file_searches.erase(stack_arg(c, 1));
    hle_return(c, 1, 1);
}

}  // namespace kernel32
