#include "loader/game_files.h"

#include <vector>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/disc/disc.h"
#include "host/kernel32/folder_listing.h"
#include "host/launcher/launcher.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "sys/host_file.h"
#include "sys/host_path.h"


std::optional<std::string> check_game_files(const GameDescriptor& d, const std::filesystem::path& folder) {
    FolderListingBatch listings;  // many lookups, nothing written
    Edition edition = find_edition(d.edition_files, folder);
    std::vector<std::string> missing, different;
    for (const EditionFile& row : edition) {
        std::string name(edition_file_path(row.key));
        auto file = find_game_file(folder, row.key);
        if (!file) missing.push_back(name);
        else if (!game_file_matches(*file, row)) different.push_back(name);
    }
    if (missing.empty() && different.empty()) return std::nullopt;

    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    std::string shown = path_utf8(ec ? folder : canonical);
    std::string report = fmt::format("{} can't start, because of the files in this folder:\n{}\n", d.title, shown);
    if (!missing.empty()) report += fmt::format("\nMissing: {}\n", join_words(missing, ", "));
    if (!different.empty()) report += fmt::format("\nFrom a different version: {}\n", join_words(different, ", "));
    report += fmt::format(
        "\n{} needs {}.\n\nPut this program in the game's folder, or put the game's files in a folder named game "
        "beside it, or start it with the folder as its argument.",
        d.title, d.description);
    return report;
}

std::optional<std::string> check_disc_image(const GameDescriptor& d, std::string_view image_path) {
    auto opened = open_disc_image(image_path);
    auto* image = std::get_if<DiscImage>(&opened);
    if (image == nullptr) return std::string("Not a disc image this can read");
    std::vector<DiscFile> listing = list_disc_files(*image);
    std::string reason = fmt::format("Not this game's disc ({} files)", listing.size());
    for (Edition edition : group_editions(d.edition_files)) {
        bool complete = true;
        for (const EditionFile& row : edition) {
            const DiscFile* file = find_disc_file(listing, row.key);
            if (file == nullptr) {
                complete = false;
                break;
            }
            std::optional<std::string> digest = disc_file_sha256_hex(*image, *file);
            if (!digest) return std::string("The disc image is damaged");
            if (*digest != row.digest) {
                reason = "This disc is a different version";
                complete = false;
                break;
            }
        }
        if (complete) return std::nullopt;
    }
    return reason;
}

std::filesystem::path unpack_folder() {
    if (auto folder = program_folder()) return *folder / "game";
    return "game";
}

void fix_init_cfg(std::string_view image, const std::filesystem::path& folder) { fix_init_cfg(image, folder, folder); }

void fix_init_cfg(std::string_view image, const std::filesystem::path& folder,
                  const std::filesystem::path& shown_folder) {
    auto path = find_game_file(folder, "INIT.CFG");
    if (!path) return;
    const std::filesystem::path shown = shown_folder / path->lexically_relative(folder);
    choose_cd_music(image, *path, shown);
    // The file is edited as bytes: lines the table doesn't name stay exactly
    // as the game wrote them, whatever their encoding.
    auto bytes = read_whole_file(*path);
    auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
    if (data == nullptr) return;
    std::string text(data->begin(), data->end());
    std::string fixed = set_config_keys(text, controller_config_keys());
    if (fixed == text) return;
    if (replace_file_contents(*path, fixed)) fmt::print("the controller is the joystick in {}\n", path_utf8(shown));
}

std::optional<std::string> unpack_game_disc(std::string_view image, const std::filesystem::path& folder,
                                            const std::function<void(uint64_t done, uint64_t total)>& progress) {
    return unpack_disc(image, folder, progress,
                       [&](const std::filesystem::path& work) { fix_init_cfg(image, work, folder); });
}
