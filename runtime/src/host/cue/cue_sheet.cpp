// The cue-sheet reader: the subset of the format that images of the game CD
// use.  Anything it can't account for rejects the whole sheet.
#include <algorithm>
#include <limits>
#include <system_error>

#include "host/cue/cue.h"
#include "host/mod/guest_strings.h"
#include "host/mod/text.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {

constexpr uint64_t kAudioSectorBytes = 2352;

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

std::vector<std::string_view> line_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

struct ParsedTrack {
    std::size_t file = 0;
    std::string mode;
    std::optional<uint64_t> index0, index1;
    uint64_t pregap = 0;
};

uint64_t sector_size_of_mode(std::string_view mode) {
    if (mode == "MODE1/2048") return 2048;
    if (mode == "MODE2/2336") return 2336;
    return 2352;
}

}  // namespace

bool CueSheet::has_audio() const {
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.has_value(); });
}

std::optional<uint64_t> parse_msf(std::string_view text) {
    uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t colon = text.find(':');
        if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
        auto value = parse_decimal_u32(text.substr(0, colon));
        if (!value) return std::nullopt;
        parts[i] = *value;
        text = i < 2 ? text.substr(colon + 1) : std::string_view{};
    }
    if (parts[1] >= 60 || parts[2] > 74) return std::nullopt;
    return parts[0] * 4500 + parts[1] * 75 + parts[2];
}

std::optional<std::string> cue_file_name(std::string_view line) {
    std::vector<std::string_view> words = line_words(line);
    if (words.empty() || ascii_upper(words[0]) != "FILE") return std::nullopt;
    std::size_t open = line.find('"');
    std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close != std::string_view::npos) return std::string(line.substr(open + 1, close - open - 1));
    if (words.size() < 2) return std::nullopt;
    return std::string(words[1]);
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::optional<CueSheet> parse_cue(std::string_view text, const std::filesystem::path& folder,
                                  const CueLengthSource& length) {
    text = without_byte_order_mark(text);
    std::vector<std::filesystem::path> files;
    std::vector<ParsedTrack> tracks;

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::vector<std::string_view> words = line_words(line);
        if (words.empty()) continue;
        std::string command = ascii_upper(words[0]);
        if (command == "FILE") {
            auto name = cue_file_name(line);
            if (!name || words.size() < 2 || ascii_upper(words.back()) != "BINARY") return std::nullopt;
            std::filesystem::path p = path_from_utf8(*name);
            files.push_back(p.is_absolute() ? p : folder / p);
        } else if (command == "TRACK") {
            if (files.empty() || words.size() < 3) return std::nullopt;
            tracks.push_back(ParsedTrack{files.size() - 1, ascii_upper(words[2]), std::nullopt, std::nullopt, 0});
        } else if (command == "INDEX") {
            if (tracks.empty() || words.size() < 3) return std::nullopt;
            auto number = parse_decimal_u32(words[1]);
            auto position = parse_msf(words[2]);
            if (!number || !position) return std::nullopt;
            if (*number == 1) tracks.back().index1 = position;
            else if (*number == 0) tracks.back().index0 = position;
        } else if (command == "PREGAP") {
            if (tracks.empty() || words.size() < 2) return std::nullopt;
            auto position = parse_msf(words[1]);
            if (!position) return std::nullopt;
            tracks.back().pregap = *position;
        }
    }

    if (tracks.empty()) return std::nullopt;
    std::vector<uint64_t> file_sectors(files.size(), 0);
    std::vector<bool> file_has_track(files.size(), false);
    for (const ParsedTrack& t : tracks) {
        if (!t.index1) return std::nullopt;
        if (!file_has_track[t.file]) {
            file_has_track[t.file] = true;
            auto bytes = length(files[t.file]);
            if (!bytes) return std::nullopt;
            file_sectors[t.file] = *bytes / sector_size_of_mode(t.mode);
        }
    }
    if (std::find(file_has_track.begin(), file_has_track.end(), false) != file_has_track.end()) return std::nullopt;

    // A pregap is silence that no file holds: it moves every later track,
    // in its own file and in the files after it.  Sums stay in 64 bits; a
    // sheet whose sectors don't fit the 32-bit starts is rejected rather
    // than wrapped.
    std::vector<uint64_t> starts;
    uint64_t base = 0, pregap_sum = 0;
    std::size_t current_file = 0;
    for (const ParsedTrack& t : tracks) {
        for (; current_file < t.file; ++current_file) base += file_sectors[current_file];
        pregap_sum += t.pregap;
        starts.push_back(base + pregap_sum + *t.index1);
    }
    uint64_t total = 0;
    for (uint64_t s : file_sectors) total += s;
    starts.push_back(total + pregap_sum);

    CueSheet sheet;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        if (i > 0 && starts[i] <= starts[i - 1]) return std::nullopt;
        sheet.track_starts.push_back(static_cast<uint32_t>(starts[i]));
    }

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const ParsedTrack& t = tracks[i];
        if (t.mode != "AUDIO") {
            sheet.tracks.emplace_back();
            continue;
        }
        uint64_t end = file_sectors[t.file];
        if (i + 1 < tracks.size() && tracks[i + 1].file == t.file)
            end = tracks[i + 1].index0 ? *tracks[i + 1].index0 : *tracks[i + 1].index1;
        uint64_t first = *t.index1;
        sheet.tracks.push_back(CueTrack{files[t.file], first * kAudioSectorBytes,
                                        end > first ? (end - first) * kAudioSectorBytes : 0});
    }
    return sheet;
}

std::optional<uint64_t> cue_file_length(const std::filesystem::path& path) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

std::optional<CueSheet> read_cue(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
    if (data == nullptr) return std::nullopt;
    std::string text = utf8_from_bytes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    // Parsed with the names as written, each then found as a companion of
    // the sheet.
    auto file_of = [&](const std::filesystem::path& name) {
        std::filesystem::path file = image_companion(path, name);
        return file.has_parent_path() ? file : std::filesystem::path(".") / file;
    };
    std::optional<CueSheet> sheet =
        parse_cue(text, {}, [&](const std::filesystem::path& name) { return cue_file_length(file_of(name)); });
    if (sheet)
        for (auto& track : sheet->tracks)
            if (track) track->path = file_of(track->path);
    return sheet;
}
