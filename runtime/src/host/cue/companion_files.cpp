// The files that go with an image: its cue sheet, the data files a sheet
// names, the IMG beside a CCD.  Windows tools and file systems don't mind
// letter case, so these are found in any case, and an image given through a
// link finds them beside the file it links to.
#include <system_error>

#include "host/cue/cue.h"
#include "loader/editions.h"

namespace {

bool named(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

std::filesystem::path found_in_any_case(const std::filesystem::path& file) {
    if (!file.has_filename() || named(file)) return file;
    if (auto found = find_file_nocase(file.parent_path(), file.filename().string())) return *found;
    return file;
}

std::filesystem::path image_companion(const std::filesystem::path& image, const std::filesystem::path& name) {
    if (name.is_absolute()) return found_in_any_case(name);
    const std::filesystem::path beside = found_in_any_case(image.parent_path() / name);
    std::error_code ec;
    if (named(beside) || !std::filesystem::is_symlink(image, ec)) return beside;
    const std::filesystem::path target = std::filesystem::canonical(image, ec);
    if (ec) return beside;
    const std::filesystem::path there = found_in_any_case(target.parent_path() / name);
    return named(there) ? there : beside;
}
