#include "loader/game_files.h"

#include <vector>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/launcher/launcher.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "sys/host_file.h"

namespace {
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

constexpr char kAxisRange[] = "100@500@900";
constexpr ConfigKey kControllerKeys[] = {
    {"JOYSTICKTYP", "4BUTTON"},
    {"STEERING", "INDIVIDUAL"},
    {"JOY1X", kAxisRange},
    {"JOY1Y", kAxisRange},
    {"JOY2X", kAxisRange},
    {"JOY2Y", kAxisRange},
    {"FORBACK", "JOY@<NO_KEY>@Y_AXES_1_N"},
    {"ROTATE", "JOY@<NO_KEY>@X_AXES_1"},
    {"HEIGHT", "JOY@<NO_KEY>@Y_AXES_2_N"},
    {"SLIDE", "JOY@<NO_KEY>@X_AXES_2"},
    {"BRIEFING", "1"},
};
}  // namespace

std::optional<std::string> check_game_files(const GameDescriptor& d, const std::filesystem::path& folder) {
    Edition edition = find_edition(d.edition_files, folder);
    std::vector<std::string> missing, different;
    for (const EditionFile& row : edition) {
        std::string name(edition_file_path(row.key));
        auto file = find_game_file(folder, row.key);
        if (!file) missing.push_back(name);
        else if (file_sha256_hex(*file) != row.digest) different.push_back(name);
    }
    if (missing.empty() && different.empty()) return std::nullopt;

    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    std::string shown = ec ? folder.string() : canonical.string();
    std::string report = fmt::format("{} can't start, because of the files in this folder:\n{}\n", d.title, shown);
    if (!missing.empty()) report += fmt::format("\nMissing: {}\n", join_words(missing, ", "));
    if (!different.empty()) report += fmt::format("\nFrom a different version: {}\n", join_words(different, ", "));
    report += fmt::format(
        "\n{} needs {}.\n\nPut this program in the game's folder, or put the game's files in a folder named game "
        "beside it, or start it with the folder as its argument.",
        d.title, d.description);
    return report;
}

std::optional<std::string> check_disc_image(const GameDescriptor&, std::string_view) {
    // Seam for the CD work: until disc images can be read, every image is
    // refused with a reason that says so.
    return std::string(
        "This version can't read disc images yet; copy the disc's files into a folder and start the game with that "
        "folder");
}

std::filesystem::path unpack_folder() {
    if (auto folder = program_folder()) return *folder / "game";
    return "game";
}

std::span<const ConfigKey> controller_config_keys() { return kControllerKeys; }

std::string set_config_keys(std::string_view text, std::span<const ConfigKey> table) {
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;

        std::string_view ending;
        if (line.ends_with("\r\n")) ending = "\r\n";
        else if (line.ends_with("\n")) ending = "\n";
        std::size_t eq = line.find('=');
        std::string_view key = trim(eq == std::string_view::npos ? line : line.substr(0, eq));
        const ConfigKey* row = nullptr;
        for (const ConfigKey& k : table)
            if (ascii_iequals(key, k.first)) {
                row = &k;
                break;
            }
        if (row == nullptr) {
            out += line;
        } else {
            out += row->first;
            out += '=';
            out += row->second;
            out += ending;
        }
    }
    return out;
}

void fix_init_cfg(std::string_view image, const std::filesystem::path& folder) {
    auto path = find_game_file(folder, "INIT.CFG");
    if (!path) return;
    choose_cd_music(image, *path);
    // The file is edited as bytes: lines the table doesn't name stay exactly
    // as the game wrote them, whatever their encoding.
    auto bytes = read_whole_file(*path);
    auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
    if (data == nullptr) return;
    std::string text(data->begin(), data->end());
    std::string fixed = set_config_keys(text, kControllerKeys);
    if (fixed == text) return;
    if (replace_file_contents(*path, fixed)) fmt::print("the controller is the joystick in {}\n", path->string());
}
