// The command line and the start-up environment read into the settings the
// game starts with: the input is NUL-separated arguments, its first two
// pieces standing for RECOMP_SCALE and RECOMP_COMMAND ("-" for unset).  Only
// valid UTF-8 gets this far (start-up refuses other arguments).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/options.h"
#include "sys/environment.h"
#include "test_descriptor.h"

#define CHECK(condition)                \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(input)) return 0;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\0', start);
        pieces.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto variable = [&](std::size_t i) -> std::optional<std::string> {
        if (i >= pieces.size() || pieces[i] == "-") return std::nullopt;
        return pieces[i];
    };
    const std::optional<std::string> scale = variable(0), command = variable(1);
    const std::vector<std::string> arguments(pieces.begin() + std::min<std::size_t>(2, pieces.size()), pieces.end());

    const GameDescriptor& d = test_game::kDescriptor;
    const LaunchSettings s = settings_from_arguments(d, arguments, scale, command);
    CHECK(s.scale >= 1 && s.scale <= 6);
    CHECK(s.scale == scale_from(arguments, scale));
    CHECK(s.renderer_index < d.renderers.size());
    CHECK(s.language_index < std::max<std::size_t>(1, d.languages.size()));
    CHECK(s.advanced.size() == d.advanced_options.size());
    CHECK(s.mods == mod_switch_from_args(d.mod_options, arguments));
    CHECK(s.mods.size() == d.mod_options.size());
    // The game path is an argument that is no option, the first of them.
    const auto path =
        std::find_if(arguments.begin(), arguments.end(), [](const std::string& a) { return !a.starts_with("--"); });
    CHECK(game_path_given(arguments) == (path != arguments.end()));
    CHECK(path == arguments.end() ? s.game_path.empty() : s.game_path == *path);
    CHECK(settings_from_arguments(d, arguments, scale, command) == s);

    // The command is words joined by single spaces, in valid UTF-8.
    const std::string line = command_string(d, s);
    CHECK(is_valid_utf8(line));
    CHECK(line.find("  ") == std::string::npos && !line.starts_with(' ') && !line.ends_with(' '));
    return 0;
}
