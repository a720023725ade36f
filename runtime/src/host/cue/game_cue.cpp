// The game's cue sheet: found once per run for the CD services, copied as
// "disc.cue" beside the unpacked files, and the CD-music choice it allows in
// the game's INIT.CFG.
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

void find_game_cue(const std::filesystem::path& game_folder) {
    std::lock_guard lock(game_cue_mutex);
    if (game_cue_set) return;
    game_cue_set = true;

    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    std::filesystem::path disc_cue = game_folder / "disc.cue";
    if (std::filesystem::is_regular_file(disc_cue, ec)) candidates.push_back(disc_cue);
    std::filesystem::directory_iterator it(game_folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (auto p = cue_sheet_entry_path(*it); p && (candidates.empty() || candidates.back() != *p))
            candidates.push_back(*p);

    for (const std::filesystem::path& candidate : candidates) {
        std::optional<CueSheet> sheet = read_cue(candidate);
        if (!sheet || !sheet->has_audio()) continue;
        for (const auto& track : sheet->tracks)
            if (track) {
                fmt::print("CD music from {}\n", path_utf8(track->path));
                break;
            }
        game_cue_sheet = std::move(sheet);
        return;
    }
}

const CueSheet* game_cue() {
    std::lock_guard lock(game_cue_mutex);
    return game_cue_sheet ? &*game_cue_sheet : nullptr;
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
        // A name with a double quote in it can't be written between quotes:
        // such a line stays as it is.
        if (!name || name->find('"') != std::string::npos) {
            out.append(line);
            out += '\n';
            return;
        }
        // What follows the name: after the last double quote of a quoted
        // name, after the second word of an unquoted one.
        std::string_view rest;
        std::size_t first_quote = line.find('"');
        if (first_quote != std::string_view::npos && line.find('"', first_quote + 1) != std::string_view::npos) {
            rest = line.substr(line.rfind('"') + 1);
        } else {
            std::size_t at = line.find(*name, line.size() - start.size() + 4);
            rest = line.substr(at + name->size());
        }
        out += "FILE \"";
        out += path_utf8(file_path(*name));
        out += '"';
        out.append(rest);
        // "FILE BINARY" names a file BINARY of the type BINARY: the type
        // word stays after the quoted name.
        if (trimmed(rest).empty() && first_quote == std::string_view::npos) {
            out += ' ';
            out += *name;
        }
        out += '\n';
    });
    return out;
}

void write_disc_cue(std::string_view image, const std::filesystem::path& folder) {
    std::filesystem::path cue = cue_of_image(image);
    std::optional<std::string> bytes = read_bytes(cue);
    if (!bytes) return;
    std::optional<CueSheet> sheet = read_cue(cue);
    if (!sheet || !sheet->has_audio()) return;
    // Each file by the absolute path of the folder it was found in (in any
    // letter case, beside the sheet or what a link to it names).
    auto absolute = [&](const std::string& name) {
        std::filesystem::path file = image_companion(cue, path_from_utf8(name));
        std::filesystem::path file_folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        std::error_code ec;
        std::filesystem::path canonical = std::filesystem::canonical(file_folder, ec);
        return ec ? file : canonical / file.filename();
    };
    replace_file_contents(folder / "disc.cue", disc_cue_text(*bytes, absolute));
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

void choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg) {
    choose_cd_music(image, init_cfg, init_cfg);
}

void choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg,
                     const std::filesystem::path& shown) {
    std::optional<CueSheet> sheet = read_cue(cue_of_image(image));
    if (!sheet || !sheet->has_audio()) return;
    // Edited as bytes: the game's own lines keep their encoding.
    std::optional<std::string> text = read_bytes(init_cfg);
    if (!text) return;
    bool has_line = false;
    for_each_piece(*text, [&](std::string_view piece) { has_line = has_line || is_music_midi(piece); });
    if (!has_line) return;
    if (replace_file_contents(init_cfg, set_cd_music(*text)))
        fmt::print("CD music chosen in {}\n", path_utf8(shown));
}

void forget_game_cue() {
    std::lock_guard lock(game_cue_mutex);
    game_cue_set = false;
    game_cue_sheet.reset();
}
