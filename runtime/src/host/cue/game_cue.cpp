// The game's cue sheet: found once per run for the CD services, copied as
// "disc.cue" beside the unpacked files (and read back, so that it counts only
// when it gives the image's tracks), the CD-music choice it allows in the
// game's INIT.CFG, and the line that says why an image gives no CD music.
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/cue/game_cue_reset.h"
#include "host/mod/text.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {

std::mutex game_cue_mutex;
bool game_cue_set = false;
std::optional<CueSheet> game_cue_sheet;

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_music_midi(std::string_view line) { return ascii_iequals(trimmed(line), "music=midi"); }

bool is_there(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
    if (data == nullptr) return std::nullopt;
    return std::string(data->begin(), data->end());
}

// The pieces of the text that each end with their LF (the last may have none).
template <typename F>
void for_each_piece(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        f(text.substr(pos, next - pos));
        pos = next;
    }
}

}  // namespace

std::filesystem::path cue_of_image(std::string_view image) {
    std::filesystem::path p = path_from_utf8(image);
    if (ascii_lower(path_utf8(p.extension())) == ".cue") return p;
    return image_companion(p, with_extension("cue"));
}

std::optional<std::filesystem::path> cue_sheet_entry_path(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    if (ascii_lower(path_utf8(entry.path().extension())) != ".cue" || !entry.is_regular_file(ec) || ec)
        return std::nullopt;
    return entry.path();
}

std::optional<ImageSheet> image_sheet(std::string_view image) {
    const std::filesystem::path p = path_from_utf8(image);
    const std::string extension = ascii_lower(path_utf8(p.extension()));
    auto read = [](const std::filesystem::path& sheet) -> std::variant<std::string, ImageSheet> {
        auto bytes = read_sheet_file(sheet);
        if (auto* why = std::get_if<std::string>(&bytes)) return ImageSheet{sheet, {}, *why};
        const auto& data = std::get<std::vector<uint8_t>>(bytes);
        return std::string(data.begin(), data.end());
    };
    auto as_sheet = [](const std::filesystem::path& sheet, std::variant<std::string, ImageSheet> read) {
        if (auto* failed = std::get_if<ImageSheet>(&read)) return *failed;
        return ImageSheet{sheet, std::move(std::get<std::string>(read)), {}};
    };
    const std::filesystem::path cue = cue_of_image(image);
    if (extension == ".cue" || is_there(cue)) return as_sheet(cue, read(cue));
    const std::filesystem::path ccd = extension == ".ccd" ? p : image_companion(p, with_extension("ccd"));
    if (extension != ".ccd" && !is_there(ccd)) return std::nullopt;
    auto text = read(ccd);
    if (auto* failed = std::get_if<ImageSheet>(&text)) return *failed;
    // The image named with an absolute path: the sheet is read beside the
    // CCD, and its copy, disc.cue, somewhere else.
    std::filesystem::path img = image_companion(ccd, with_extension("img"));
    std::error_code ec;
    if (std::filesystem::path absolute = std::filesystem::absolute(img, ec); !ec) img = absolute;
    return sheet_of_ccd(std::get<std::string>(text), ccd, img);
}

std::optional<CueReading> read_image_sheet(std::string_view image) {
    std::optional<ImageSheet> sheet = image_sheet(image);
    if (!sheet) return std::nullopt;
    if (!sheet->why.empty()) return CueReading(sheet->why);
    return read_cue_text(sheet->text, sheet->path);
}

std::optional<std::string> find_game_cue(const std::filesystem::path& game_folder) {
    std::lock_guard lock(game_cue_mutex);
    if (game_cue_set) return std::nullopt;
    game_cue_set = true;

    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    std::filesystem::path disc_cue = game_folder / "disc.cue";
    if (std::filesystem::is_regular_file(disc_cue, ec)) candidates.push_back(disc_cue);
    std::filesystem::directory_iterator it(game_folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (auto p = cue_sheet_entry_path(*it); p && (candidates.empty() || candidates.back() != *p))
            candidates.push_back(*p);

    std::optional<std::string> dropped;
    for (const std::filesystem::path& candidate : candidates) {
        CueReading reading = read_cue_explained(candidate);
        if (auto* why = std::get_if<std::string>(&reading)) {
            if (!dropped) dropped = path_utf8(candidate) + " " + *why;
            continue;
        }
        CueSheet& sheet = std::get<CueSheet>(reading);
        if (!sheet.has_audio()) continue;
        for (const auto& track : sheet.tracks)
            if (track) {
                fmt::print("CD music from {}\n", path_utf8(track->path));
                break;
            }
        game_cue_sheet = std::move(sheet);
        return std::nullopt;
    }
    return dropped;
}

const CueSheet* game_cue() {
    std::lock_guard lock(game_cue_mutex);
    return game_cue_sheet ? &*game_cue_sheet : nullptr;
}

std::string music_instead(const std::optional<std::filesystem::path>& init_cfg, bool track_files) {
    if (track_files) return "the game's CD music plays from its track files";
    bool cd_audio = false;
    if (init_cfg)
        if (std::optional<std::string> text = read_bytes(*init_cfg))
            for_each_piece(*text, [&](std::string_view piece) {
                cd_audio = cd_audio || ascii_iequals(trimmed(piece), "MUSIC=CD_AUDIO");
            });
    return cd_audio ? "the game's CD music is silent" : "the game plays its MIDI music";
}

void say_no_cd_music(std::string_view why, std::string_view instead) {
    fmt::print("no CD music: {}; {}\n", why, instead);
}

std::string disc_cue_text(std::string_view cue, const std::filesystem::path& absolute_folder) {
    return disc_cue_text(cue, [&](const std::string& name) { return absolute_folder / path_from_utf8(name); });
}

std::string disc_cue_text(std::string_view cue,
                          const std::function<std::filesystem::path(const std::string& name)>& file_path) {
    cue = without_byte_order_mark(cue);
    std::string out;
    for_each_piece(cue, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view start = line;
        while (!start.empty() && is_space(start.front())) start.remove_prefix(1);
        auto name = ascii_istarts_with(start, "FILE") ? cue_file_name(line) : std::nullopt;
        if (!name) {
            out.append(line);
            out += '\n';
            return;
        }
        // What follows the name: after the last double quote of a quoted
        // name, after the second word of an unquoted one.
        std::string_view rest;
        std::size_t first_quote = line.find('"');
        const bool quoted = first_quote != std::string_view::npos && line.rfind('"') > first_quote;
        if (quoted) {
            rest = line.substr(line.rfind('"') + 1);
        } else {
            std::size_t at = line.find(*name, line.size() - start.size() + 4);
            rest = line.substr(at + name->size());
        }
        // The name is read back from the first to the last double quote, so
        // it may hold double quotes of its own, unless what follows it holds
        // one (an unquoted name with a stray quote after it): then it is
        // written without quotes, where it has no blank to need them.
        const std::string path = path_utf8(file_path(*name));
        if (rest.find('"') != std::string_view::npos) {
            const bool plain = path.find_first_of(" \t\v\f\"") == std::string::npos;
            out += plain ? "FILE " + path : std::string(line);
            if (plain) out.append(rest);
            out += '\n';
            return;
        }
        out += "FILE \"";
        out += path;
        out += '"';
        out.append(rest);
        // "FILE BINARY" names a file BINARY of the type BINARY: the type
        // word stays after the quoted name.
        if (trimmed(rest).empty() && !quoted) {
            out += ' ';
            out += *name;
        }
        out += '\n';
    });
    return out;
}

namespace {

// Whether two readings of a sheet give the same tracks from the same files.
std::optional<std::string> differs(const CueSheet& copy, const CueSheet& original) {
    if (copy.track_starts != original.track_starts || copy.tracks.size() != original.tracks.size())
        return std::string("its tracks lie elsewhere");
    for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
        const auto &a = copy.tracks[i], &b = original.tracks[i];
        if (a.has_value() != b.has_value()) return fmt::format("its track {} is of another kind", i + 1);
        if (!a) continue;
        std::error_code ec;
        if (!std::filesystem::equivalent(a->path, b->path, ec) || ec)
            return fmt::format("its track {} is in {}, not in {}", i + 1, path_utf8(a->path), path_utf8(b->path));
        if (a->byte_offset != b->byte_offset || a->byte_length != b->byte_length ||
            a->silence_bytes != b->silence_bytes || a->pregap_bytes != b->pregap_bytes)
            return fmt::format("its track {} lies elsewhere in its file", i + 1);
    }
    return std::nullopt;
}

// The file a sheet's name stands for, as read_cue_text finds it, by the path
// that leads to it from `folder`: relative where one does.
std::filesystem::path path_from(const std::filesystem::path& folder, const std::filesystem::path& sheet,
                                const std::string& name) {
    std::filesystem::path file = image_companion(sheet, path_from_utf8(name));
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
    if (ec) return file;
    std::filesystem::path relative = real.lexically_relative(folder);
    return relative.empty() ? real : relative;
}

// Removes a disc.cue that an earlier start left: the folder's CD music
// follows the image it is started from.
DiscCueOutcome no_music(const std::filesystem::path& disc_cue, std::string why) {
    std::error_code ec;
    std::filesystem::remove(disc_cue, ec);
    if (ec) return {DiscCueOutcome::Kind::Failed, fmt::format("the disc.cue there can't be removed: {}", ec.message())};
    return {DiscCueOutcome::Kind::NoMusic, std::move(why)};
}

}  // namespace

DiscCueOutcome write_disc_cue(std::string_view image, const std::filesystem::path& folder) {
    using Kind = DiscCueOutcome::Kind;
    const std::filesystem::path disc_cue = folder / "disc.cue";
    std::optional<ImageSheet> sheet = image_sheet(image);
    if (!sheet) return {Kind::NoSheet, {}};
    const std::string sheet_name = path_utf8(sheet->path);
    if (!sheet->why.empty()) return no_music(disc_cue, sheet_name + " " + sheet->why);
    CueReading original = read_cue_text(sheet->text, sheet->path);
    if (auto* why = std::get_if<std::string>(&original)) return no_music(disc_cue, sheet_name + " " + *why);
    if (!std::get<CueSheet>(original).has_audio()) return {Kind::NoSheet, {}};

    std::error_code ec;
    const std::filesystem::path real_folder = std::filesystem::canonical(folder, ec);
    if (ec) return {Kind::Failed, fmt::format("disc.cue can't be written: {}", ec.message())};
    std::optional<std::string> unwritable;
    const std::string text = disc_cue_text(sheet->text, [&](const std::string& name) {
        std::filesystem::path file = path_from(real_folder, sheet->path, name);
        if (path_utf8(file).find_first_of("\r\n") != std::string::npos && !unwritable)
            unwritable = fmt::format("names {}, a path that holds a line break, which no cue sheet can hold",
                                     path_utf8(file));
        return file;
    });
    if (unwritable) return no_music(disc_cue, sheet_name + " " + *unwritable);
    if (auto error = replace_file_bytes(disc_cue, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        return {Kind::Failed, fmt::format("disc.cue can't be written: {}", *error)};

    CueReading copy = read_cue_explained(disc_cue);
    std::optional<std::string> wrong;
    if (auto* why = std::get_if<std::string>(&copy)) wrong = *why;
    else wrong = differs(std::get<CueSheet>(copy), std::get<CueSheet>(original));
    if (wrong)
        return no_music(disc_cue, fmt::format("{} doesn't read back as disc.cue: {}", sheet_name, *wrong));
    return {Kind::Written, {}};
}

std::string rewrite_music_line(std::string_view line) {
    if (!is_music_midi(line)) return std::string(line);
    std::size_t begin = 0, end = line.size();
    while (begin < end && is_space(line[begin])) ++begin;
    while (end > begin && is_space(line[end - 1])) --end;
    return std::string(line.substr(0, begin)) + "MUSIC=CD_AUDIO" + std::string(line.substr(end));
}

std::string set_cd_music(std::string_view text) {
    std::string out;
    for_each_piece(text, [&](std::string_view piece) { out += rewrite_music_line(piece); });
    return out;
}

std::optional<std::string> choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg) {
    std::optional<CueReading> reading = read_image_sheet(image);
    if (!reading) return std::nullopt;
    auto* sheet = std::get_if<CueSheet>(&*reading);
    if (sheet == nullptr || !sheet->has_audio()) return std::nullopt;
    return set_cd_music_in(init_cfg, init_cfg);
}

std::optional<std::string> set_cd_music_in(const std::filesystem::path& init_cfg, const std::filesystem::path& shown) {
    // Edited as bytes: the game's own lines keep their encoding.
    auto bytes = read_whole_file(init_cfg);
    if (auto* error = std::get_if<std::string>(&bytes))
        return fmt::format("{} can't be read: {}", path_utf8(shown), *error);
    const auto& data = std::get<std::vector<uint8_t>>(bytes);
    const std::string text(data.begin(), data.end());
    bool has_line = false;
    for_each_piece(text, [&](std::string_view piece) { has_line = has_line || is_music_midi(piece); });
    if (!has_line) return std::nullopt;
    const std::string changed = set_cd_music(text);
    if (auto error = replace_file_bytes(init_cfg, std::span(reinterpret_cast<const uint8_t*>(changed.data()), changed.size())))
        return fmt::format("{} can't be written: {}", path_utf8(shown), *error);
    fmt::print("CD music chosen in {}\n", path_utf8(shown));
    return std::nullopt;
}

void forget_game_cue() {
    std::lock_guard lock(game_cue_mutex);
    game_cue_set = false;
    game_cue_sheet.reset();
}
