#include "loader/game_files.h"

#include <vector>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/launcher/launcher.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "sys/host_file.h"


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
    std::string fixed = set_config_keys(text, controller_config_keys());
    if (fixed == text) return;
    if (replace_file_contents(*path, fixed)) fmt::print("the controller is the joystick in {}\n", path->string());
}
