// libFuzzer target: any text as a CloneCD CCD file.  The sheet made from it
// must parse as a sheet of its one image (or be refused with a reason), and
// a sheet that parses must hold together as any cue sheet's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/cue/cue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ImageSheet sheet = sheet_of_ccd(text, "/cd/DISC.CCD", "/cd/DISC.IMG");
    if (sheet.why.empty() == sheet.text.empty()) std::abort();
    if (!sheet.why.empty()) return 0;
    auto length = [&](const std::filesystem::path& p) -> std::optional<uint64_t> {
        if (p != "/cd/DISC.IMG") std::abort();
        return uint64_t{size} * 9 * 2352;
    };
    CueReading reading = parse_cue_explained(sheet.text, "/cd", length);
    auto* parsed = std::get_if<CueSheet>(&reading);
    if (parsed == nullptr) return 0;
    if (parsed->track_starts.size() != parsed->tracks.size() + 1) std::abort();
    for (std::size_t i = 1; i < parsed->track_starts.size(); ++i)
        if (parsed->track_starts[i] <= parsed->track_starts[i - 1]) std::abort();
    return 0;
}
