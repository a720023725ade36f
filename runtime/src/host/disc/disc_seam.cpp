// Seam until disc images can be read: nothing is ever unpacked.  The start-up
// stops before it would call these for a disc image.
#include "host/disc/disc.h"

std::optional<std::string> unpack_disc(std::string_view image, const std::filesystem::path&,
                                       const std::function<void(uint64_t, uint64_t)>&) {
    return "Disc images can't be unpacked yet: " + std::string(image);
}

void write_disc_cue(std::string_view, const std::filesystem::path&) {}
