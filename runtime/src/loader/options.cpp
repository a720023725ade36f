#include "loader/options.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "host/kernel32/folder_listing.h"
#include "host/mod/text.h"
#include "loader/editions.h"
#include "sys/environment.h"
#include "sys/host_path.h"

namespace {
bool option(std::string_view argument) { return argument.starts_with("--"); }

// The row whose label, else whose second name, equals the text (any case).
template <typename Row, typename Name>
std::optional<std::size_t> row_named(std::span<const Row> rows, std::string_view text, Name other_name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (ascii_iequals(text, rows[i].label) || ascii_iequals(text, other_name(rows[i]))) return i;
    return std::nullopt;
}

template <typename Row, typename Name>
std::size_t index_from_args(std::span<const std::string> arguments, std::string_view prefix, std::span<const Row> rows,
                            Name other_name) {
    for (const std::string& a : arguments) {
        if (!a.starts_with(prefix)) continue;
        if (auto i = row_named(rows, std::string_view(a).substr(prefix.size()), other_name)) return *i;
    }
    return 0;
}
}  // namespace

uint32_t scale_from(std::span<const std::string> arguments, const std::optional<std::string>& recomp_scale) {
    std::optional<uint32_t> scale;
    for (const std::string& a : arguments) {
        if (!a.starts_with("--scale=")) continue;
        if ((scale = parse_decimal_u32(std::string_view(a).substr(8)))) break;
    }
    if (!scale && recomp_scale) scale = parse_decimal_u32(*recomp_scale);
    return std::clamp<uint32_t>(scale.value_or(3), 1, 6);
}

std::vector<std::string> command_words(const GameDescriptor& d) {
    std::vector<std::string> words;
    for (std::string& w : split_words(d.default_command)) {
        bool named = std::any_of(d.renderers.begin(), d.renderers.end(),
                                 [&](const Renderer& r) { return ascii_iequals(w, r.executable); }) ||
                     std::any_of(d.languages.begin(), d.languages.end(),
                                 [&](const Language& l) { return ascii_iequals(w, l.word); });
        if (!named) words.push_back(std::move(w));
    }
    return words;
}

std::vector<bool> mod_switch_from_args(std::span<const ModOption> rows, std::span<const std::string> arguments) {
    auto named = [&](std::string_view prefix, std::string_view name) {
        return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& a) {
            return a.starts_with(prefix) && ascii_iequals(std::string_view(a).substr(prefix.size()), name);
        });
    };
    std::vector<bool> on;
    for (const ModOption& m : rows) {
        if (named("--mod-off=", m.name)) on.push_back(false);
        else if (named("--mod-on=", m.name)) on.push_back(true);
        else on.push_back(m.on_by_default);
    }
    return on;
}

bool game_path_given(std::span<const std::string> arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return !option(a); });
}

LaunchSettings settings_from_arguments(const GameDescriptor& d, std::span<const std::string> arguments,
                                       const std::optional<std::string>& recomp_scale,
                                       const std::optional<std::string>& recomp_command) {
    LaunchSettings s;
    s.scale = scale_from(arguments, recomp_scale);
    for (const std::string& a : arguments)
        if (!option(a)) {
            s.game_path = a;
            break;
        }
    auto given = [&](std::string_view word) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [&](const std::string& a) { return ascii_iequals(a, word); });
    };
    s.fullscreen = given("--fullscreen");
    s.processor_3d = given("--drawing=processor");
    for (const AdvancedOption& o : d.advanced_options) s.advanced.push_back(given(o.key));
    s.renderer_index = index_from_args(arguments, "--renderer=", d.renderers,
                                       [](const Renderer& r) { return r.executable; });
    s.language_index = index_from_args(arguments, "--language=", d.languages, [](const Language& l) { return l.word; });
    s.mods = mod_switch_from_args(d.mod_options, arguments);
    if (recomp_command) {
        std::vector<std::string> words = split_words(*recomp_command);
        if (!words.empty())
            if (auto i = row_named(d.renderers, words.front(), [](const Renderer& r) { return r.executable; }))
                s.renderer_index = *i;
    }
    return s;
}

std::vector<std::filesystem::path> game_folder_candidates(const std::optional<std::filesystem::path>& program,
                                                          std::string_view files_folder) {
    std::vector<std::filesystem::path> out{"game"};
    if (program) out.push_back(*program / "game");
    if (program && !files_folder.empty()) out.push_back(*program / path_from_utf8(files_folder));
    out.emplace_back(".");
    if (program) out.push_back(*program);
    return out;
}

std::filesystem::path search_game_folder(const GameDescriptor& d,
                                         const std::optional<std::filesystem::path>& program) {
    std::vector<Edition> editions = group_editions(d.edition_files);
    FolderListingBatch listings;  // many lookups, nothing written
    for (const std::filesystem::path& folder : game_folder_candidates(program, d.files_folder))
        for (Edition e : editions)
            if (find_game_file(folder, e.front().key)) return folder;
    return "game";
}

std::string command_string(const GameDescriptor& d, const LaunchSettings& s) {
    std::vector<std::string> words = command_words(d);
    if (s.renderer_index < d.renderers.size()) {
        std::string executable(d.renderers[s.renderer_index].executable);
        if (renderer_executable(d, s.renderer_index)) words.insert(words.begin(), executable);
        else words.push_back(executable);
    }
    if (s.language_index < d.languages.size()) words.emplace_back(d.languages[s.language_index].word);
    std::size_t n = std::min(d.advanced_options.size(), s.advanced.size());
    for (std::size_t i = 0; i < n; ++i)
        if (s.advanced[i] && d.advanced_options[i].guest_address == 0) words.emplace_back(d.advanced_options[i].key);
    return join_words(words);
}

void hand_over_environment(const LaunchSettings& s) {
    env_set("RECOMP_SCALE", std::to_string(s.scale));
    if (s.fullscreen) env_set("RECOMP_FULLSCREEN", "1");
    if (s.processor_3d && !env_is_set("RECOMP_GLIDE")) env_set("RECOMP_GLIDE", "cpu");
}

void make_savegame_folder(const GameDescriptor& d, const std::filesystem::path& folder) {
    make_savegame_folder_checked(d, folder);
}

std::optional<std::string> make_savegame_folder_checked(const GameDescriptor& d, const std::filesystem::path& folder) {
    if (d.disc_folders.empty()) return std::nullopt;
    // A folder that can't be listed counts as having no such entry.
    auto entries = folder_entries_nocase(folder, "SAVEGAME");
    if (entries && !entries->empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directory(folder / "SAVEGAME", ec);
    if (ec) return fmt::format("{} can't be made: {}", path_utf8(folder / "SAVEGAME"), ec.message());
    return std::nullopt;
}
