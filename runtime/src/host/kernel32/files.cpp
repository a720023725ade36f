#include "host/kernel32/guest_file.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/kernel32/folder_listing.h"
#include "host/mod/host.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "sys/guest_memory.h"
#include "sys/host_path.h"

namespace {
std::mutex warned_mutex;
std::set<std::string> warned_folders;

bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// The folder that holds the game folder, when there is one.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(folder, ec);
    if (ec) return std::nullopt;
    abs = abs.lexically_normal();
    if (!abs.has_filename()) abs = abs.parent_path();  // "a/b/" names "a/b"
    if (!abs.has_parent_path() || abs.parent_path() == abs) return std::nullopt;
    return abs.parent_path();
}

void warn_case_twins(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::lock_guard lock(warned_mutex);
    if (!warned_folders.insert(path_utf8(folder)).second) return;
    fmt::print(stderr, "warning: {} has files that differ only in case: {}; keep one of them\n", path_utf8(folder),
               join_words(names, ", "));
}
}  // namespace

std::optional<std::filesystem::path> find_path_nocase(const std::filesystem::path& base, std::string_view relative) {
    std::vector<std::string> parts;  // the components below base, as spelled on disk
    // How many of the parts lead to folders that are there: below one that
    // isn't, nothing is listed (a deep path would list each of its folders
    // in turn, every listing walking the whole path again).
    std::size_t found = 0;
    auto here = [&] {
        std::filesystem::path p = base;
        for (const std::string& s : parts) p /= path_from_utf8(s);
        return p;
    };
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t slash = relative.find('/', pos);
        if (slash == std::string_view::npos) slash = relative.size();
        std::string_view part = relative.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == "." || part.ends_with(':')) continue;
        // ".." is resolved by name, and never above the base.
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            found = std::min(found, parts.size());
            continue;
        }
        // A name the system would read as a device, another drive or a
        // stream leads nowhere in the folder.
        if (!is_entry_name(part)) return std::nullopt;
        if (found < parts.size()) {
            parts.emplace_back(part);
            continue;
        }
        std::filesystem::path folder = here();
        // A folder that can't be listed has no entries.
        std::vector<std::string> kept = folder_entries_nocase(folder, part).value_or(std::vector<std::string>());
        if (kept.size() > 1) warn_case_twins(folder, kept);
        auto exact = std::find(kept.begin(), kept.end(), part);
        if (exact != kept.end()) parts.emplace_back(*exact);
        else if (!kept.empty()) parts.push_back(kept.front());
        else parts.emplace_back(part);
        if (!kept.empty()) found = parts.size();
    }
    return here();
}

std::optional<MappedPath> map_guest_path_detail(const GuestContext& c, std::string_view guest_path) {
    const Host& h = *c.host;
    std::string g(guest_path);
    std::replace(g.begin(), g.end(), '\\', '/');
    std::string lower = ascii_lower(g);
    std::string_view rest = g;
    // The program folder C:\GAME is the game folder; only a whole component
    // counts (C:\GAMES is another folder).
    if (lower.starts_with("c:/game/")) rest.remove_prefix(8);
    else if (lower == "c:/game") rest.remove_prefix(7);
    else if (lower.starts_with("./")) rest.remove_prefix(2);
    while (rest.starts_with('/')) rest.remove_prefix(1);

    std::optional<std::filesystem::path> first = find_path_nocase(h.game_folder, rest);
    if (!first) return std::nullopt;
    if (path_exists(*first)) return MappedPath{*first, false};
    if (!rest.empty())
        for (const std::string& d : disc_folders()) {
            std::optional<std::filesystem::path> p = find_path_nocase(h.game_folder, d + "/" + std::string(rest));
            if (p && path_exists(*p)) return MappedPath{*p, false};
        }
    if (lower.starts_with("d:") && !h.volume_label.empty())
        if (auto parent = parent_of(h.game_folder)) {
            std::optional<std::filesystem::path> p = find_path_nocase(*parent, rest);
            if (p && path_exists(*p)) return MappedPath{*p, true};
        }
    return MappedPath{*first, false};
}

std::optional<std::filesystem::path> map_guest_path(const GuestContext& c, std::string_view guest_path) {
    if (auto mapped = map_guest_path_detail(c, guest_path)) return mapped->path;
    return std::nullopt;
}

uint32_t open_host_file(GuestContext& c, std::string_view guest_path, uint32_t access, uint32_t disposition) {
    Host& h = *c.host;
    auto fail = [&] {
        h.last_error = 2;  // ERROR_FILE_NOT_FOUND
        return INVALID_GUEST_HANDLE;
    };
    std::optional<MappedPath> found = map_guest_path_detail(c, guest_path);
    if (c.trace_services)
        fmt::print("  opening {} as {} {}\n", guest_path, found ? path_utf8(found->path) : "nothing",
                   found && path_exists(found->path));
    // A NUL would end the name early on the host: the guest would open a
    // file other than the one it named.
    if (!found || guest_path.find('\0') != std::string_view::npos) return fail();
    const MappedPath& mapped = *found;

    using namespace file_open;
    const bool write_asked = (access & GENERIC_WRITE) != 0;
    HostFileMode mode;
    switch (disposition) {
    case CREATE_NEW: mode = {true, true, false}; break;
    case CREATE_ALWAYS: mode = {true, true, true}; break;
    case OPEN_ALWAYS: mode = {true, true, false}; break;
    case TRUNCATE_EXISTING: mode = {write_asked, false, true}; break;
    default: mode = {write_asked, false, false}; break;
    }
    // Files beside the game folder are the CD's: they are only read.
    if (mapped.beside_game && mode.write) return fail();
    auto file = HostFile::open(mapped.path, mode);
    if (!file) return fail();
    uint32_t handle = h.new_handle();
    h.open_files[handle] =
        OpenedFile{path_utf8(mapped.path), HostPart<GuestFile>(new GuestFile(std::move(*file), mode.write))};
    return handle;
}

uint32_t open_memory_file(GuestContext& c, std::string_view name, std::vector<uint8_t> bytes) {
    Host& h = *c.host;
    uint32_t handle = h.new_handle();
    h.open_files[handle] = OpenedFile{std::string(name), HostPart<GuestFile>(new GuestFile(std::move(bytes)))};
    return handle;
}

uint32_t read_guest_file(GuestContext& c, uint32_t handle, uint32_t address, uint32_t count) {
    auto it = c.host->open_files.find(handle);
    if (it == c.host->open_files.end()) return 0;
    GuestFile& file = *it->second.file;
    // The range stops at the top of the 4 GiB; guest memory takes the bytes
    // straight from the read, in pieces, so a large count from the guest
    // never becomes a large host buffer.  (The window is zero-filled on first
    // touch by the system, so nothing needs committing first.)
    const uint64_t total = clamp_guest_range(address, count);
    constexpr uint64_t kPiece = 1 << 20;
    uint64_t done = 0;
    while (done < total) {
        std::size_t want = static_cast<std::size_t>(std::min(kPiece, total - done));
        std::size_t n = file.read({guest_ptr(c, static_cast<uint32_t>(address + done)), want});
        done += n;
        if (n < want) break;
    }
    return static_cast<uint32_t>(done);
}
