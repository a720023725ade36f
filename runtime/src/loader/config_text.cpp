// Editing the game's INIT.CFG as text: the keys that make the runtime's
// controller the game's joystick.  Pure text functions, so they can be
// fuzzed alone.
#include <string>
#include <string_view>

#include "host/mod/text.h"
#include "loader/game_files.h"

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

