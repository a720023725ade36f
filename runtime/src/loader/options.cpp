#include "loader/options.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "host/disc/disc.h"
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

std::string shown_bytes(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        if (std::size_t n = utf8_sequence_length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[i++]));
        }
    }
    return out;
}

namespace {

// The names a value may take, for the line that says it took none of them.
template <typename Row, typename Name>
std::string names_of(std::span<const Row> rows, Name name) {
    std::vector<std::string> names;
    for (const Row& r : rows) names.emplace_back(name(r));
    return names.empty() ? "there are none" : join_words(names, ", ");
}

// The note for a "PREFIX=value" option whose value names no row; none for
// an argument of another option, or a value that names one.
std::optional<std::string> unknown_value(const GameDescriptor& d, std::string_view a) {
    auto value_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!a.starts_with(prefix)) return std::nullopt;
        return a.substr(prefix.size());
    };
    auto note = [&](std::string_view what, const std::string& names) {
        return fmt::format("{}: no {} has that name ({})", a, what, names);
    };
    if (auto v = value_after("--renderer=")) {
        if (row_named(d.renderers, *v, [](const Renderer& r) { return r.executable; })) return std::nullopt;
        return note("renderer", names_of(d.renderers, [](const Renderer& r) { return r.label; }));
    }
    if (auto v = value_after("--language=")) {
        if (row_named(d.languages, *v, [](const Language& l) { return l.word; })) return std::nullopt;
        return note("language", names_of(d.languages, [](const Language& l) { return l.label; }));
    }
    for (std::string_view prefix : {"--mod-on=", "--mod-off="})
        if (auto v = value_after(prefix)) {
            if (std::any_of(d.mod_options.begin(), d.mod_options.end(),
                            [&](const ModOption& m) { return ascii_iequals(*v, m.name); }))
                return std::nullopt;
            return note("mod", names_of(d.mod_options, [](const ModOption& m) { return m.name; }));
        }
    if (auto v = value_after("--scale=")) {
        if (parse_decimal_u32(*v)) return std::nullopt;
        return fmt::format("{}: the scale is a number from 1 to 6", a);
    }
    if (auto v = value_after("--drawing=")) {
        if (ascii_iequals(*v, "processor") || ascii_iequals(*v, "card")) return std::nullopt;
        return fmt::format("{}: the drawing is card or processor", a);
    }
    return std::nullopt;
}

// Whether the start knows the option (an argument beginning with "--"),
// whatever its value.
bool known_option(std::string_view a) {
    for (std::string_view whole : {"--fullscreen", "--play", "--drawing=processor"})
        if (ascii_iequals(a, whole)) return true;
    if (a == "--window") return true;
    for (std::string_view prefix : {"--scale=", "--renderer=", "--language=", "--mod-on=", "--mod-off=", "--drawing="})
        if (a.starts_with(prefix)) return true;
    return false;
}

}  // namespace

ArgumentCheck check_arguments(const GameDescriptor& d, std::span<const std::string> arguments) {
    ArgumentCheck check;
    auto stop = [&](std::string line) {
        if (!check.stop) check.stop = fmt::format("{} can't start: {}", d.title, line);
    };
    bool path_seen = false;
    for (const std::string& a : arguments) {
        const bool is_path = !option(a) && !path_seen;
        path_seen = path_seen || is_path;
        if (!is_valid_utf8(a)) {
            if (is_path)
                stop(fmt::format("the path {} isn't UTF-8 text: rename what holds the bytes shown as \\xNN",
                                 shown_bytes(a)));
            else stop(fmt::format("it doesn't know the argument {}, which isn't UTF-8 text", shown_bytes(a)));
        } else if (option(a)) {
            if (!known_option(a)) stop(fmt::format("it doesn't know the option {}", a));
            else if (auto note = unknown_value(d, a)) check.notes.push_back(std::move(*note));
        } else if (!is_path && std::none_of(d.advanced_options.begin(), d.advanced_options.end(),
                                            [&](const AdvancedOption& o) { return ascii_iequals(a, o.key); })) {
            stop(fmt::format("it doesn't know the argument {} (the game's folder or image is the first argument "
                             "that doesn't begin with \"--\")",
                             a.empty() ? "\"\"" : a));
        }
    }
    return check;
}

std::string game_path_for(std::string_view path) {
    if (path.empty() || is_disc_image(path)) return std::string(path);
    std::error_code error;
    const std::filesystem::path given = path_from_utf8(path);
    const std::filesystem::file_status status = std::filesystem::status(given, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::string(path);
    const std::filesystem::path folder = given.parent_path();
    return folder.empty() ? std::string(".") : path_utf8(folder);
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
