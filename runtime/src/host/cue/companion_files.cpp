// The files that go with an image: its cue sheet, the data files a sheet
// names, the IMG beside a CCD.  Windows tools and file systems don't mind
// letter case, so these are found in any case, and an image given through a
// link finds them beside the file it links to.
#include <system_error>

#include "host/cue/cue.h"
#include "loader/editions.h"
#include "sys/host_path.h"

namespace {

bool named(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

// The entry as its folder spells it (the exact spelling first, which a
// file system that ignores case also takes for another one's), or the path
// as given when the folder can't say.
std::filesystem::path found_in_any_case(const std::filesystem::path& file) {
    if (!file.has_filename()) return file;
    if (auto found = find_file_nocase(file.parent_path(), path_utf8(file.filename()))) return *found;
    return file;
}

std::filesystem::path image_companion(
    const std::filesystem::path& image,
    const std::function<std::filesystem::path(const std::filesystem::path& image)>& name_of) {
    auto beside = [&](const std::filesystem::path& base) {
        const std::filesystem::path name = name_of(base);
        return found_in_any_case(name.is_absolute() ? name : base.parent_path() / name);
    };
    const std::filesystem::path given = beside(image);
    std::error_code ec;
    if (named(given) || !std::filesystem::is_symlink(image, ec)) return given;
    const std::filesystem::path target = std::filesystem::canonical(image, ec);
    if (ec) return given;
    const std::filesystem::path there = beside(target);
    return named(there) ? there : given;
}

std::filesystem::path image_companion(const std::filesystem::path& image, const std::filesystem::path& name) {
    return image_companion(image, [&](const std::filesystem::path&) { return name; });
}

std::function<std::filesystem::path(const std::filesystem::path&)> with_extension(std::string_view extension) {
    return [extension = std::string(extension)](const std::filesystem::path& image) {
        return std::filesystem::path(image.filename()).replace_extension(path_from_utf8(extension));
    };
}
