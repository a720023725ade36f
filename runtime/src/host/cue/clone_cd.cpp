// The table of contents of a CloneCD image, read from its CCD file: one
// [TRACK n] section a track, with its MODE (0 audio, 1 and 2 data) and the
// sectors of its INDEX 0 and INDEX 1 in the image, which holds the whole
// disc in raw 2352-byte sectors from sector 0 on.  It becomes a cue sheet of
// that one file, so that the image's audio tracks play as a cue sheet's do.
#include <map>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/mod/guest_strings.h"
#include "host/mod/text.h"
#include "sys/host_path.h"

namespace {

constexpr uint32_t kMostTracks = 99;

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// "INDEX  1" as "INDEX 1": the words of a key, upper-cased, one blank apart.
std::string key_words(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size();) {
        while (i < key.size() && is_space(key[i])) ++i;
        const std::size_t start = i;
        while (i < key.size() && !is_space(key[i])) ++i;
        if (i == start) break;
        if (!out.empty()) out += ' ';
        out += ascii_upper(key.substr(start, i - start));
    }
    return out;
}

struct CcdTrack {
    std::optional<uint32_t> mode, index0, index1;
};

std::string msf(uint64_t sector) {
    return fmt::format("{:02}:{:02}:{:02}", sector / 4500, sector / 75 % 60, sector % 75);
}

}  // namespace

ImageSheet sheet_of_ccd(std::string_view ccd, const std::filesystem::path& ccd_path, const std::filesystem::path& img) {
    ImageSheet sheet{ccd_path, {}, {}};
    const std::string text = utf8_from_bytes(without_byte_order_mark(ccd));
    std::map<uint32_t, CcdTrack> tracks;
    CcdTrack* track = nullptr;
    std::size_t pos = 0, line_number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = trimmed(std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
        ++line_number;
        if (line.starts_with('[')) {
            track = nullptr;
            if (!line.ends_with(']')) continue;
            const std::string section = key_words(line.substr(1, line.size() - 2));
            if (!section.starts_with("TRACK ")) continue;
            auto number = parse_decimal_u32(std::string_view(section).substr(6));
            if (!number || *number == 0 || *number > kMostTracks) {
                sheet.why = fmt::format("can't be read at line {}: {}", line_number, line);
                return sheet;
            }
            if (tracks.count(*number)) {
                sheet.why = fmt::format("lists track {} twice", *number);
                return sheet;
            }
            track = &tracks[*number];
            continue;
        }
        const std::size_t eq = line.find('=');
        if (track == nullptr || eq == std::string_view::npos) continue;
        const std::string key = key_words(line.substr(0, eq));
        std::optional<uint32_t>* field = key == "MODE"      ? &track->mode
                                         : key == "INDEX 0" ? &track->index0
                                         : key == "INDEX 1" ? &track->index1
                                                            : nullptr;
        if (field == nullptr) continue;
        auto value = parse_decimal_u32(trimmed(line.substr(eq + 1)));
        if (!value) {
            sheet.why = fmt::format("can't be read at line {}: {}", line_number, line);
            return sheet;
        }
        *field = *value;
    }
    if (tracks.empty()) {
        sheet.why = "lists no tracks";
        return sheet;
    }

    const std::string img_name = path_utf8(img);
    if (img_name.find_first_of("\r\n") != std::string::npos) {
        sheet.why = fmt::format("has its image at {}, a path that holds a line break", img_name);
        return sheet;
    }
    std::string cue = fmt::format("FILE \"{}\" BINARY\n", img_name);
    for (const auto& [number, t] : tracks) {
        if (!t.index1) {
            sheet.why = fmt::format("gives track {} no INDEX 1", number);
            return sheet;
        }
        const uint32_t mode = t.mode.value_or(1);
        if (mode > 2) {
            sheet.why = fmt::format("gives track {} the mode {}, which no CD track has", number, mode);
            return sheet;
        }
        cue += fmt::format("  TRACK {:02} {}\n", number, mode == 0 ? "AUDIO" : mode == 1 ? "MODE1/2352" : "MODE2/2352");
        if (t.index0 && *t.index0 < *t.index1) cue += fmt::format("    INDEX 00 {}\n", msf(*t.index0));
        cue += fmt::format("    INDEX 01 {}\n", msf(*t.index1));
    }
    sheet.text = std::move(cue);
    return sheet;
}
