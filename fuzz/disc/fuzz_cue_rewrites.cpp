// libFuzzer target: the two line rewrites of the CD work on any bytes.
// disc.cue: a sheet rewritten with absolute names parses as the original
// did, to the same track layout.  INIT.CFG: the music line's rewrite keeps
// every line and is done after one pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "../line_count.h"
#include "host/cue/cue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Lengths by file name alone, so both sheets see the same files.
    auto length = [](const std::filesystem::path& p) -> std::optional<uint64_t> {
        return (std::hash<std::string>{}(p.filename().string()) % 100000) * 2352;
    };
    const std::string rewritten = disc_cue_text(text, "/games/disc");
    std::optional<CueSheet> before = parse_cue(text, "/cd", length), after = parse_cue(rewritten, "/cd", length);
    if (before.has_value() != after.has_value()) std::abort();
    if (before && before->track_starts != after->track_starts) std::abort();

    const std::string music = set_cd_music(text);
    if (line_count(music) != line_count(text) || set_cd_music(music) != music) std::abort();
    return 0;
}
