// libFuzzer target: any text as a cue sheet.  The first eight bytes give the
// image files' lengths (each file's name mixes in), the rest is the sheet.
// A sheet that parses must hold together: one start per track and the
// lead-out, strictly increasing, audio ranges in whole raw sectors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "host/cue/cue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    uint64_t base;
    std::memcpy(&base, data, 8);
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
    auto length = [&](const std::filesystem::path& p) -> std::optional<uint64_t> {
        const uint64_t mixed = base ^ std::hash<std::string>{}(p.filename().string());
        if (mixed % 7 == 0) return std::nullopt;
        return mixed >> (mixed % 40);
    };
    std::optional<CueSheet> sheet = parse_cue(text, "/cd", length);
    if (!sheet) return 0;
    if (sheet->tracks.empty() || sheet->track_starts.size() != sheet->tracks.size() + 1) std::abort();
    for (std::size_t i = 1; i < sheet->track_starts.size(); ++i)
        if (sheet->track_starts[i] <= sheet->track_starts[i - 1]) std::abort();
    for (const auto& track : sheet->tracks)
        if (track && (track->byte_offset % 2352 != 0 || track->byte_length % 2352 != 0)) std::abort();
    return 0;
}
