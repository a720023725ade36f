// Unpacking a disc image: every file is copied in pieces into a work folder
// beside the destination, every file and folder is synced (all together at
// the end, so the system writes while the copying goes on), and only then is
// the work folder renamed to the destination; so after a crash or a power
// cut the destination is either absent or complete.  The work folder is
// locked while the unpacking runs: a second start at the same time is
// refused, and a work folder whose lock is free was left by a start that is
// gone, so it is removed.  A failure removes what the unpacking wrote
// before it reports; so does a stop asked for from outside, which the
// unpacking holds off until it has.
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "sys/folder_lock.h"
#include "sys/host_path.h"
#include "sys/stop_request.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPiece = 4u << 20;
// The reason an unpacking gives when a stop was asked for.
constexpr std::string_view kStopped = "the unpacking was stopped";
// Tries at the work folder while other starts take and leave it.
constexpr int kLockAttempts = 8;

std::string system_text(int error) { return std::strerror(error != 0 ? error : EIO); }

// "game/" names the folder "game".
fs::path folder_named(const fs::path& p) { return p.has_filename() ? p : p.parent_path(); }

fs::path work_folder_of(const fs::path& destination) { return fs::path(destination).replace_extension("unpacking"); }

// Whether something that would keep the work folder from becoming the
// destination is already there (an empty folder would simply be replaced).
bool in_the_way(const fs::path& destination) {
    std::error_code ec;
    auto status = fs::symlink_status(destination, ec);
    if (ec || !fs::exists(status)) return false;
    return !fs::is_directory(status) || !fs::is_empty(destination, ec) || ec;
}

std::string listing_failure(const fs::path& destination, const std::vector<std::string>& left_out) {
    std::string why = left_out.front();
    if (left_out.size() > 1) why += fmt::format(" (and {} more)", left_out.size() - 1);
    return unpack_failure_text(destination, why);
}

// A new work folder, locked by this unpacking, after what an unpacking that
// ended left there is removed; else the error text.
std::variant<FolderLock, std::string> take_work_folder(const fs::path& destination, const fs::path& work) {
    const auto busy = [&] {
        return unpack_failure_text(destination,
                                   fmt::format("another start is unpacking the disc there now ({} is in use)",
                                               path_utf8(work)));
    };
    const auto unremovable = [&](const std::string& why) {
        return unpack_failure_text(destination, fmt::format("{} can't be removed: {}", path_utf8(work), why));
    };
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(work, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return unremovable(ec.message());
        if (fs::is_directory(status)) {
            FolderLock::Attempt stale = FolderLock::take(work);
            if (stale.outcome == FolderLock::Outcome::Held) return busy();
            if (stale.outcome == FolderLock::Outcome::Failed) return unremovable(stale.error);
            if (stale.outcome == FolderLock::Outcome::Taken)
                if (auto error = stale.lock->remove()) return unremovable(*error);
        } else if (fs::exists(status)) {
            fs::remove(work, ec);
            if (ec) return unremovable(ec.message());
        }
        // Another start may make the folder between the removal and this.
        if (!fs::create_directory(work, ec)) {
            if (ec) return unpack_failure_text(destination, ec.message());
            continue;
        }
        FolderLock::Attempt mine = FolderLock::take(work);
        if (mine.outcome == FolderLock::Outcome::Taken) return std::move(*mine.lock);
        if (mine.outcome == FolderLock::Outcome::Held) return busy();
        if (mine.outcome == FolderLock::Outcome::Failed) return unpack_failure_text(destination, mine.error);
    }
    return busy();
}

}  // namespace

std::string unpack_failure_text(const fs::path& destination, std::string_view error) {
    return fmt::format("The disc couldn't be unpacked into {}: {}", path_utf8(destination), error);
}

void remove_stale_unpacking(const fs::path& destination) {
    const fs::path work = work_folder_of(folder_named(destination));
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(work, ec);
        if (ec || !fs::exists(status)) return;
        if (!fs::is_directory(status)) {
            fs::remove(work, ec);
            return;
        }
        FolderLock::Attempt stale = FolderLock::take(work);
        if (stale.outcome == FolderLock::Outcome::Taken) stale.lock->remove();
        if (stale.outcome != FolderLock::Outcome::Changed) return;
    }
}

std::optional<std::string> unpack_disc(std::string_view image_path, const fs::path& destination_given,
                                       const std::function<void(uint64_t done, uint64_t total)>& progress,
                                       const std::function<std::optional<std::string>(const fs::path& work)>& finish) {
    const fs::path destination = folder_named(destination_given);
    auto opened = open_disc_image(image_path);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    DiscImage& image = std::get<DiscImage>(opened);
    // Every record is unpacked whole, or nothing is.
    const DiscListing listing = read_disc_listing(image);
    if (!listing.left_out.empty()) return listing_failure(destination, listing.left_out);
    const std::vector<DiscFile>& files = listing.files;

    uint64_t total = 0;
    for (const DiscFile& f : files) total += f.size;
    // A truncated image fails before anything is written.
    for (const DiscFile& f : files)
        if (!disc_file_fits(image, f))
            return fmt::format("The image ends early or can't be read at {}: {}", f.path, "unexpected end of file");
    if (in_the_way(destination))
        return unpack_failure_text(destination, "a file or folder of that name is in the way");

    // A stop asked for from here on waits until what was written is gone.
    StopDeferral tidy_first;
    if (stop_requested()) return unpack_failure_text(destination, kStopped);
    const fs::path work = work_folder_of(destination);
    auto taken = take_work_folder(destination, work);
    if (auto* error = std::get_if<std::string>(&taken)) return *error;
    FolderLock& lock = std::get<FolderLock>(taken);
    // From here on a failure removes what was written (a full disk stays
    // full no longer than the attempt), then reports.
    const auto fail = [&](std::string text) {
        if (auto error = lock.remove())
            text += fmt::format(" ({} couldn't be removed: {})", path_utf8(work), *error);
        return text;
    };

    std::error_code ec;
    std::set<fs::path> folders{work};
    std::vector<fs::path> written;  // synced together before the rename
    uint64_t done = 0;
    for (const DiscFile& f : files) {
        const fs::path target = work / path_from_utf8(f.path);
        for (fs::path p = target.parent_path(); p != work && folders.insert(p).second;) p = p.parent_path();
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(unpack_failure_text(destination, ec.message()));

        auto out = HostFile::try_open(target, {.write = true, .create = true, .truncate = true});
        if (auto* reason = std::get_if<std::string>(&out)) return fail(unpack_failure_text(destination, *reason));
        HostFile& file = std::get<HostFile>(out);
        int write_error = 0;
        bool wrote = true;
        auto read_error = read_disc_file_until(image, f, kPiece, [&](std::span<const uint8_t> piece) {
            errno = 0;
            if (!file.write(piece)) {
                wrote = false;
                write_error = errno;
                return false;
            }
            done += piece.size();
            progress(done, total);
            return !stop_requested();
        });
        if (!wrote) return fail(unpack_failure_text(destination, system_text(write_error)));
        if (read_error)
            return fail(fmt::format("The image ends early or can't be read at {}: {}", f.path, *read_error));
        if (stop_requested()) return fail(unpack_failure_text(destination, kStopped));
        if (f.size == 0) progress(done, total);
        file.begin_writeback();
        written.push_back(target);
    }
    if (finish)
        if (auto error = finish(work)) return fail(*error);

    written.insert(written.end(), folders.begin(), folders.end());
    if (auto error = sync_paths(written)) return fail(unpack_failure_text(destination, *error));
    if (stop_requested()) return fail(unpack_failure_text(destination, kStopped));
    if (auto error = lock.rename_to(destination)) return fail(unpack_failure_text(destination, *error));
    errno = 0;
    fs::path parent = destination.has_parent_path() ? destination.parent_path() : ".";
    if (!sync_folder(parent)) return unpack_failure_text(destination, system_text(errno));
    return std::nullopt;
}
