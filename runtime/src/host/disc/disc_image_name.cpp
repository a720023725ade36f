#include <system_error>

#include "host/disc/disc.h"
#include "host/mod/text.h"
#include "sys/host_path.h"

bool is_disc_image(std::string_view path) {
    if (path.empty()) return false;
    std::filesystem::path p = path_from_utf8(path);
    std::error_code ec;
    // A link is followed: an image given through one is what it names.
    if (!std::filesystem::is_regular_file(std::filesystem::status(p, ec)) || ec) return false;
    std::string extension = ascii_lower(path_utf8(p.extension()));
    for (const char* known : {".iso", ".bin", ".img", ".mdf", ".cue", ".ccd"})
        if (extension == known) return true;
    return false;
}
