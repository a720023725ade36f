#include <system_error>

#include "host/disc/disc.h"
#include "host/mod/text.h"

bool is_disc_image(std::string_view path) {
    if (path.empty()) return false;
    std::filesystem::path p{std::string(path)};
    std::error_code ec;
    // A link is followed: an image given through one is what it names.
    if (!std::filesystem::is_regular_file(std::filesystem::status(p, ec)) || ec) return false;
    std::string extension = ascii_lower(p.extension().string());
    for (const char* known : {".iso", ".bin", ".img", ".mdf", ".cue", ".ccd"})
        if (extension == known) return true;
    return false;
}
