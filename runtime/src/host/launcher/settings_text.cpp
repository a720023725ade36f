// The text of the launcher's settings file: key=value lines that the
// launcher reads when it starts and writes on Start game.  What the command
// line names (a path, a renderer, a language, the drawing, a mod) wins over
// the file; the other lines replace what the command line said.
#include <algorithm>

#include <fmt/format.h>

#include "host/launcher/launcher_internal.h"
#include "host/mod/text.h"

namespace {

bool is_option(std::string_view argument) { return argument.size() >= 2 && argument.starts_with("--"); }

bool any_starts_with(std::span<const std::string> arguments, std::string_view prefix) {
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

// "--mod-on=NAME" or "--mod-off=NAME" among the arguments (NAME in any case).
bool mod_named(std::span<const std::string> arguments, std::string_view name) {
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& a) {
        for (std::string_view prefix : {"--mod-on=", "--mod-off="})
            if (a.starts_with(prefix) && ascii_iequals(std::string_view(a).substr(prefix.size()), name)) return true;
        return false;
    });
}

// The first row whose label or other name equals the value (any case).
template <typename Row, typename Name>
std::optional<std::size_t> row_named(std::span<const Row> rows, std::string_view value, Name other_name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (ascii_iequals(rows[i].label, value) || ascii_iequals(other_name(rows[i]), value)) return i;
    return std::nullopt;
}

// Keys that aren't the launcher's own: an advanced option's switch, then a
// mod's switch.
void read_other_key(const GameDescriptor& d, std::string_view key, std::string_view value,
                    const CommandLineFacts& facts, LaunchSettings& s) {
    for (std::size_t i = 0; i < d.advanced_options.size(); ++i)
        if (d.advanced_options[i].key == key) {
            if (i < s.advanced.size()) s.advanced[i] = value == "1";
            break;
        }
    if (!key.starts_with("mod.")) return;
    const std::string_view name = key.substr(4);
    for (std::size_t i = 0; i < d.mod_options.size(); ++i)
        if (d.mod_options[i].name == name) {
            if (i < s.mods.size() && !mod_named(facts.arguments, name)) s.mods[i] = value == "1";
            break;
        }
}

void read_line(const GameDescriptor& d, std::string_view line, const CommandLineFacts& facts, LaunchSettings& s) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim_white_space(line.substr(0, eq));
    const std::string_view value = trim_white_space(line.substr(eq + 1));
    if (key == "scale") {
        if (auto n = parse_decimal_u32(value)) s.scale = *n;
        s.scale = std::clamp<uint32_t>(s.scale, 1, 6);
    } else if (key == "folder" && !facts.path_given && !value.empty()) {
        s.game_path = std::string(value);
    } else if (key == "fullscreen") {
        s.fullscreen = value == "1";
    } else if (key == "drawing" && !facts.drawing_given) {
        s.processor_3d = value == "processor";
    } else if (key == "renderer" && !facts.renderer_given) {
        if (auto i = row_named(d.renderers, value, [](const Renderer& r) { return r.executable; })) s.renderer_index = *i;
    } else if (key == "language" && !facts.language_given) {
        if (auto i = row_named(d.languages, value, [](const Language& l) { return l.word; })) s.language_index = *i;
    } else {
        read_other_key(d, key, value, facts, s);
    }
}

}  // namespace

CommandLineFacts command_line_facts(std::span<const std::string> arguments) {
    CommandLineFacts facts;
    facts.path_given = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return !is_option(a); });
    facts.renderer_given = any_starts_with(arguments, "--renderer=");
    facts.language_given = any_starts_with(arguments, "--language=");
    facts.drawing_given = any_starts_with(arguments, "--drawing=");
    facts.arguments.assign(arguments.begin(), arguments.end());
    return facts;
}

void read_settings_text(const GameDescriptor& d, std::string_view text, const CommandLineFacts& facts,
                        LaunchSettings& s) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        read_line(d, line, facts, s);
        start = end + 1;
    }
}

std::string settings_text(const GameDescriptor& d, const LaunchSettings& s, std::string_view shown_folder) {
    // A line break in the folder would end its line and start another key.
    const bool one_line = shown_folder.find_first_of("\r\n") == std::string_view::npos;
    std::string text = fmt::format("{}\nfolder={}\nscale={}\nfullscreen={}\ndrawing={}\n", SETTINGS_HEADER,
                                   one_line ? shown_folder : std::string_view(), s.scale, s.fullscreen ? 1 : 0,
                                   s.processor_3d ? "processor" : "card");
    if (s.renderer_index < d.renderers.size()) text += fmt::format("renderer={}\n", d.renderers[s.renderer_index].label);
    if (s.language_index < d.languages.size()) text += fmt::format("language={}\n", d.languages[s.language_index].label);
    for (std::size_t i = 0; i < std::min(d.advanced_options.size(), s.advanced.size()); ++i)
        text += fmt::format("{}={}\n", d.advanced_options[i].key, s.advanced[i] ? 1 : 0);
    for (std::size_t i = 0; i < std::min(d.mod_options.size(), s.mods.size()); ++i)
        text += fmt::format("mod.{}={}\n", d.mod_options[i].name, s.mods[i] ? 1 : 0);
    return text;
}
