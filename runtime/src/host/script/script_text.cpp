// The script's text: RECOMP_SCRIPT split into steps, and a step into its
// name and arguments.  Nothing here runs a step.
#include <optional>
#include <string>

#include "host/mod/guest_strings.h"
#include "host/script/script.h"
#include "host/script/steps.h"
#include "sys/environment.h"

namespace {

using Clock = std::chrono::steady_clock;

// Unicode's White_Space characters.
bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

StepParts split_step(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {text, {}};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

ScriptRunner::ScriptRunner()
    : ScriptRunner(env_text("RECOMP_SCRIPT").value_or(""), env_text("RECOMP_OUT").value_or(".")) {}

std::vector<std::string> split_script(std::string_view script) {
    std::vector<std::string> steps;
    std::string piece;
    for (char32_t cp : utf8_decode(script)) {
        if (!is_space(cp)) {
            utf8_append(piece, cp);
        } else if (!piece.empty()) {
            steps.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) steps.push_back(std::move(piece));
    return steps;
}

ScriptRunner::ScriptRunner(std::string_view script, std::string out)
    : out_dir(out.empty() ? "." : std::move(out)), deadline(Clock::now()), fps_since(deadline) {
    for (std::string& step : split_script(script)) steps.push_back(std::move(step));
    // Every piece holds something besides white space, so a script with any
    // step is one with something in it.
    active = !steps.empty();
}
