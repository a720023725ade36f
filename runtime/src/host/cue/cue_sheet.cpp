// The cue-sheet reader: the subset of the format that images of the game CD
// use.  Anything it can't account for rejects the whole sheet.
#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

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
    // To the last quote: a name written between quotes may hold quotes
    // itself, as a folder's name may.
    std::size_t open = line.find('"');
    std::size_t close = open == std::string_view::npos ? open : line.rfind('"');
    if (close != std::string_view::npos && close > open) return std::string(line.substr(open + 1, close - open - 1));
    if (words.size() < 2) return std::nullopt;
    return std::string(words[1]);
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::optional<CueSheet> parse_cue(std::string_view text, const std::filesystem::path& folder,
                                  const CueLengthSource& length) {
    CueReading reading = parse_cue_explained(text, folder, length);
    if (auto* sheet = std::get_if<CueSheet>(&reading)) return std::move(*sheet);
    return std::nullopt;
}

CueReading parse_cue_explained(std::string_view text, const std::filesystem::path& folder,
                               const CueLengthSource& length) {
    text = without_byte_order_mark(text);
    std::vector<std::filesystem::path> files;
    std::vector<std::string> file_names;  // as the sheet writes them
    std::vector<ParsedTrack> tracks;

    std::size_t pos = 0, line_number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::vector<std::string_view> words = line_words(line);
        if (words.empty()) continue;
        std::string command = ascii_upper(words[0]);
        const auto unreadable = [&] { return fmt::format("can't be read at line {}: {}", line_number, line); };
        if (command == "FILE") {
            auto name = cue_file_name(line);
            if (!name || words.size() < 2) return unreadable();
            if (ascii_upper(words.back()) != "BINARY")
                return fmt::format("names {} as a {} file, and only BINARY files can be played", *name,
                                   words.size() > 2 ? std::string(words.back()) : std::string("typeless"));
            std::filesystem::path p = path_from_utf8(*name);
            files.push_back(p.is_absolute() ? p : folder / p);
            file_names.push_back(*name);
        } else if (command == "TRACK") {
            if (files.empty()) return fmt::format("has a TRACK before any FILE, at line {}", line_number);
            if (words.size() < 3) return unreadable();
            tracks.push_back(ParsedTrack{files.size() - 1, ascii_upper(words[2]), std::nullopt, std::nullopt, 0});
        } else if (command == "INDEX") {
            if (tracks.empty() || words.size() < 3) return unreadable();
            auto number = parse_decimal_u32(words[1]);
            auto position = parse_msf(words[2]);
            if (!number || !position) return unreadable();
            if (*number == 1) tracks.back().index1 = position;
            else if (*number == 0) tracks.back().index0 = position;
        } else if (command == "PREGAP") {
            if (tracks.empty() || words.size() < 2) return unreadable();
            auto position = parse_msf(words[1]);
            if (!position) return unreadable();
            tracks.back().pregap = *position;
        }
    }

    if (tracks.empty()) return std::string("lists no tracks");
    std::vector<uint64_t> file_sectors(files.size(), 0);
    std::vector<bool> file_has_track(files.size(), false);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const ParsedTrack& t = tracks[i];
        if (!t.index1) return fmt::format("gives track {} no INDEX 01", i + 1);
        if (!file_has_track[t.file]) {
            file_has_track[t.file] = true;
            auto bytes = length(files[t.file]);
            if (!bytes) return fmt::format("names {}, which isn't there", file_names[t.file]);
            file_sectors[t.file] = *bytes / sector_size_of_mode(t.mode);
        }
    }
    for (std::size_t f = 0; f < files.size(); ++f)
        if (!file_has_track[f]) return fmt::format("names {} with no track in it", file_names[f]);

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
        if (starts[i] > std::numeric_limits<uint32_t>::max())
            return fmt::format("places track {} past the end of a CD", i + 1);
        if (i > 0 && starts[i] <= starts[i - 1]) {
            if (i == tracks.size()) return fmt::format("has track {} begin past the end of its file", i);
            return fmt::format("has track {} begin before track {} does", i + 1, i);
        }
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
        // The file's sectors from INDEX 00 on belong to the track's pregap.
        uint64_t pregap_from = t.index0 ? std::min(*t.index0, first) : first;
        // Not past the end of the track before it in the same file.
        if (i > 0 && tracks[i - 1].file == t.file) pregap_from = std::max(pregap_from, *tracks[i - 1].index1);
        sheet.tracks.push_back(CueTrack{files[t.file], first * kAudioSectorBytes,
                                        end > first ? (end - first) * kAudioSectorBytes : 0,
                                        t.pregap * kAudioSectorBytes, (first - pregap_from) * kAudioSectorBytes});
    }
    return sheet;
}

std::optional<uint64_t> cue_file_length(const std::filesystem::path& path) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

std::variant<std::vector<uint8_t>, std::string> read_sheet_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path, CUE_SHEET_LIMIT);
    if (auto* error = std::get_if<std::string>(&bytes)) {
        // A file too large to be a sheet is told apart from one that can't
        // be read at all.
        if (error->starts_with("it is larger than "))
            return fmt::format("is larger than any cue sheet or CCD file (more than {} bytes)", CUE_SHEET_LIMIT);
        return "can't be read: " + *error;
    }
    return bytes;
}

std::optional<CueSheet> read_cue(const std::filesystem::path& path) {
    CueReading reading = read_cue_explained(path);
    if (auto* sheet = std::get_if<CueSheet>(&reading)) return std::move(*sheet);
    return std::nullopt;
}

CueReading read_cue_explained(const std::filesystem::path& path) {
    auto bytes = read_sheet_file(path);
    if (auto* why = std::get_if<std::string>(&bytes)) return std::move(*why);
    const auto& data = std::get<std::vector<uint8_t>>(bytes);
    return read_cue_text(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path);
}

CueReading read_cue_text(std::string_view bytes, const std::filesystem::path& path) {
    std::string text = utf8_from_bytes(bytes);
    // Parsed with the names as written, each then found as a companion of
    // the sheet.  A name that climbs out of the sheet's folder ("..") is
    // resolved as the system resolves it, through any links on the way.
    auto file_of = [&](const std::filesystem::path& name) {
        std::filesystem::path file = image_companion(path, name);
        if (!name.is_absolute() && std::find(name.begin(), name.end(), "..") != name.end()) {
            std::error_code ec;
            std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
            if (!ec) file = real;
        }
        return file.has_parent_path() ? file : std::filesystem::path(".") / file;
    };
    CueReading reading =
        parse_cue_explained(text, {}, [&](const std::filesystem::path& name) { return cue_file_length(file_of(name)); });
    if (auto* sheet = std::get_if<CueSheet>(&reading))
        for (auto& track : sheet->tracks)
            if (track) track->path = file_of(track->path);
    return reading;
}
