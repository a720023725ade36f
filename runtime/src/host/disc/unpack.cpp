// Unpacking a disc image: every file is copied in pieces into a work folder
// beside the destination, every file and folder is synced (all together at
// the end, so the system writes while the copying goes on), and only then is
// the work folder renamed to the destination; so after a crash or a power
// cut the destination is either absent or complete.
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "sys/host_path.h"

namespace {

constexpr std::size_t kPiece = 4u << 20;

std::string system_text(int error) { return std::strerror(error != 0 ? error : EIO); }

// Whether something that would keep the work folder from becoming the
// destination is already there (an empty folder would simply be replaced).
bool in_the_way(const std::filesystem::path& destination) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(destination, ec);
    if (ec || !std::filesystem::exists(status)) return false;
    return !std::filesystem::is_directory(status) || !std::filesystem::is_empty(destination, ec) || ec;
}

}  // namespace

std::string unpack_failure_text(const std::filesystem::path& destination, std::string_view error) {
    return fmt::format("The disc couldn't be unpacked into {}: {}", path_utf8(destination), error);
}

std::optional<std::string> unpack_disc(std::string_view image_path, const std::filesystem::path& destination_given,
                                       const std::function<void(uint64_t done, uint64_t total)>& progress) {
    // "game/" names the folder "game".
    const std::filesystem::path destination =
        destination_given.has_filename() ? destination_given : destination_given.parent_path();
    auto opened = open_disc_image(image_path);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    DiscImage& image = std::get<DiscImage>(opened);
    const std::vector<DiscFile> files = list_disc_files(image);

    uint64_t total = 0;
    for (const DiscFile& f : files) total += f.size;
    // A truncated image fails before anything is written.
    for (const DiscFile& f : files)
        if (!disc_range_fits(image, f.first_sector, f.size))
            return fmt::format("The image ends early or can't be read at {}: {}", f.path, "unexpected end of file");
    if (in_the_way(destination))
        return unpack_failure_text(destination, "a file or folder of that name is in the way");

    std::filesystem::path work = destination;
    work.replace_extension("unpacking");
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    if (ec) return unpack_failure_text(destination, fmt::format("{} can't be removed: {}", path_utf8(work), ec.message()));
    if (!std::filesystem::create_directories(work, ec) || ec)
        return unpack_failure_text(destination, ec ? ec.message() : system_text(EEXIST));

    std::set<std::filesystem::path> folders{work};
    std::vector<std::filesystem::path> written;  // synced together before the rename
    uint64_t done = 0;
    for (const DiscFile& f : files) {
        const std::filesystem::path target = work / path_from_utf8(f.path);
        for (std::filesystem::path p = target.parent_path(); p != work && folders.insert(p).second;)
            p = p.parent_path();
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return unpack_failure_text(destination, ec.message());

        errno = 0;
        std::optional<HostFile> out = HostFile::open(target, {.write = true, .create = true, .truncate = true});
        if (!out) return unpack_failure_text(destination, system_text(errno));
        int write_error = 0;
        bool wrote = true;
        auto read_error = read_disc_pieces(image, f.first_sector, f.size, kPiece, [&](std::span<const uint8_t> piece) {
            if (!wrote) return;
            errno = 0;
            if (!out->write(piece)) {
                wrote = false;
                write_error = errno;
                return;
            }
            done += piece.size();
            progress(done, total);
        });
        if (!wrote) return unpack_failure_text(destination, system_text(write_error));
        if (read_error) return fmt::format("The image ends early or can't be read at {}: {}", f.path, *read_error);
        if (f.size == 0) progress(done, total);
        out->begin_writeback();
        written.push_back(target);
    }

    written.insert(written.end(), folders.begin(), folders.end());
    if (auto error = sync_paths(written)) return unpack_failure_text(destination, *error);
    if (auto error = rename_folder(work, destination)) return unpack_failure_text(destination, *error);
    errno = 0;
    std::filesystem::path parent = destination.has_parent_path() ? destination.parent_path() : ".";
    if (!sync_folder(parent)) return unpack_failure_text(destination, system_text(errno));
    return std::nullopt;
}
