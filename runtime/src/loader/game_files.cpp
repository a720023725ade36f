#include "loader/game_files.h"

#include <vector>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/disc/disc.h"
#include "host/kernel32/folder_listing.h"
#include "host/launcher/launcher.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "loader/options.h"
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
    if (image == nullptr) {
        // A cue sheet or CCD whose data file isn't beside it says which.
        auto data = disc_data_file(image_path);
        std::error_code ec;
        if (auto* file = std::get_if<std::filesystem::path>(&data);
            file && !std::filesystem::exists(std::filesystem::symlink_status(*file, ec))) {
            const std::filesystem::path image_folder = path_from_utf8(image_path).parent_path();
            const bool beside = file->parent_path() == image_folder;
            return fmt::format("Its data file {} is missing", path_utf8(beside ? file->filename() : *file));
        }
        return std::string("Not a disc image this can read");
    }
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

std::optional<std::string> fix_init_cfg(std::string_view image, const std::filesystem::path& folder) {
    std::optional<CueReading> sheet = read_image_sheet(image);
    const bool cd_music = sheet && std::holds_alternative<CueSheet>(*sheet) && std::get<CueSheet>(*sheet).has_audio();
    return fix_init_cfg(folder, folder, cd_music);
}

std::optional<std::string> fix_init_cfg(const std::filesystem::path& folder, const std::filesystem::path& shown_folder,
                                        bool cd_music) {
    auto path = find_game_file(folder, "INIT.CFG");
    if (!path) return std::nullopt;
    const std::filesystem::path shown = shown_folder / path->lexically_relative(folder);
    if (cd_music)
        if (auto error = set_cd_music_in(*path, shown)) return error;
    // The file is edited as bytes: lines the table doesn't name stay exactly
    // as the game wrote them, whatever their encoding.
    auto bytes = read_whole_file(*path);
    if (auto* error = std::get_if<std::string>(&bytes))
        return fmt::format("{} can't be read: {}", path_utf8(shown), *error);
    const auto& data = std::get<std::vector<uint8_t>>(bytes);
    std::string text(data.begin(), data.end());
    std::string fixed = set_config_keys(text, controller_config_keys());
    if (fixed == text) return std::nullopt;
    if (auto error = replace_file_bytes(*path, std::span(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size())))
        return fmt::format("{} can't be written: {}", path_utf8(shown), *error);
    fmt::print("the controller is the joystick in {}\n", path_utf8(shown));
    return std::nullopt;
}

namespace {

void say_no_cd_music_in(const GameDescriptor& d, const std::filesystem::path& folder, std::string_view why) {
    say_no_cd_music(why, music_instead(find_game_file(folder, "INIT.CFG"), !d.cd_audio_sources.empty()));
}

}  // namespace

std::optional<std::string> unpack_game_disc(const GameDescriptor& d, std::string_view image,
                                            const std::filesystem::path& folder,
                                            const std::function<void(uint64_t done, uint64_t total)>& progress) {
    // Every write of the finish is checked: a folder without its disc.cue,
    // INIT.CFG or SAVEGAME doesn't count as complete.
    return unpack_disc(image, folder, progress, [&](const std::filesystem::path& work) -> std::optional<std::string> {
        DiscCueOutcome cue = write_disc_cue(image, work);
        if (cue.kind == DiscCueOutcome::Kind::Failed) return unpack_failure_text(folder, cue.text);
        if (cue.kind == DiscCueOutcome::Kind::NoMusic) say_no_cd_music_in(d, work, cue.text);
        if (auto error = fix_init_cfg(work, folder, cue.kind == DiscCueOutcome::Kind::Written))
            return unpack_failure_text(folder, *error);
        if (auto error = make_savegame_folder_checked(d, work)) return unpack_failure_text(folder, *error);
        return std::nullopt;
    });
}

void renew_disc_cue(const GameDescriptor& d, std::string_view image, const std::filesystem::path& folder) {
    DiscCueOutcome cue = write_disc_cue(image, folder);
    if (cue.kind == DiscCueOutcome::Kind::NoMusic) say_no_cd_music_in(d, folder, cue.text);
    if (cue.kind == DiscCueOutcome::Kind::Failed)
        fmt::print("the image's cue sheet couldn't be copied into {}: {}\n", path_utf8(folder), cue.text);
}
