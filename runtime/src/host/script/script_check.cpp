// The whole script read before the game starts: a step that can't run as
// written stops the run there, so that a typo can't turn a check into one
// that passes, a key press into key 0, or a file name into a hidden file or
// one a terminal acts on.  Other steps keep their warning and default for a
// malformed value when they run.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "host/script/script.h"
#include "host/script/steps.h"
#include "sys/environment.h"
#include "sys/process.h"

namespace {

enum class Kind { Text, Hex32, Decimal32, Decimal64, Real };

// One value of a check: its kind, whether it must be there, and what the
// script calls it.
struct Value {
    Kind kind;
    bool required;
    std::string_view what;
};

struct CheckedStep {
    std::string_view name;
    std::vector<Value> values;
};

const CheckedStep CHECKED_STEPS[] = {
    {"expect",
     {{Kind::Hex32, true, "the address"}, {Kind::Hex32, true, "the value"}, {Kind::Hex32, false, "the mask"}}},
    {"changed", {{Kind::Text, false, "the name"}, {Kind::Real, false, "the percentage"}}},
    {"varied",
     {{Kind::Real, true, "X"}, {Kind::Real, true, "Y"}, {Kind::Real, true, "W"}, {Kind::Real, true, "H"},
      {Kind::Real, true, "the least spread"}}},
    {"bright",
     {{Kind::Real, true, "X"}, {Kind::Real, true, "Y"}, {Kind::Real, true, "W"}, {Kind::Real, true, "H"},
      {Kind::Real, true, "the least brightness"}}},
    {"blended", {{Kind::Decimal64, false, "the least count"}}},
    {"copied", {{Kind::Decimal64, false, "the largest count"}}},
    {"key", {{Kind::Decimal32, true, "the key code"}}},
};

// Why a value can't be one of its kind; none when it can.
std::optional<std::string> value_problem(Kind kind, std::string_view text) {
    switch (kind) {
    case Kind::Text: return std::nullopt;
    case Kind::Hex32:
        if (parse_hex(text, 32)) return std::nullopt;
        return "a hexadecimal number of 32 bits (written without 0x)";
    case Kind::Decimal32:
        if (parse_decimal(text, 32)) return std::nullopt;
        return "a decimal number of 32 bits";
    case Kind::Decimal64:
        if (parse_decimal(text, 64)) return std::nullopt;
        return "a decimal number of 64 bits";
    case Kind::Real:
        // NaN compares with nothing: a check against it couldn't fail.
        if (auto v = parse_real(text); v && !std::isnan(*v)) return std::nullopt;
        return "a real number";
    }
    return std::nullopt;
}

// The values of a checked step against its row: none missing, none malformed
// and no more than the row has.
std::optional<std::string> values_problem(const CheckedStep& row, std::string_view arguments) {
    const StepArguments args("", arguments);
    const auto count = static_cast<std::size_t>(std::count(arguments.begin(), arguments.end(), ',')) + 1;
    if (count > row.values.size())
        return fmt::format("it takes at most {} value{}", row.values.size(), row.values.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        const Value& v = row.values[i];
        if (!args.given(i)) {
            if (v.required) return fmt::format("{} is missing", v.what);
            continue;
        }
        if (auto kind = value_problem(v.kind, args.value(i)))
            return fmt::format("\"{}\" ({}) isn't {}", printable(args.value(i)), v.what, *kind);
    }
    return std::nullopt;
}

// The steps that write a file named by their argument text (for "record"
// its first value); "launcher" only with its ":".
std::optional<std::string_view> file_name_of(std::string_view text, std::string_view name, std::string_view arguments) {
    if (name == "shot" || name == "window") return arguments;
    if (name == "record") return arguments.substr(0, arguments.find(','));
    if (name == "launcher" && text.find(':') != std::string_view::npos) return arguments;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> script_problems(std::string_view script) {
    const std::vector<std::string> steps = split_script(script);
    std::vector<std::string> problems;
    std::set<std::string, std::less<>> kept;  // the pictures earlier steps keep
    std::size_t first = 0;
    // The game thread takes a leading "errors:" step and then a leading
    // "watch:" step for itself.
    if (first < steps.size() && steps[first].starts_with("errors:")) ++first;
    if (first < steps.size() && steps[first].starts_with("watch:")) ++first;
    for (std::size_t i = first; i < steps.size(); ++i) {
        const std::string& text = steps[i];
        const auto [name, arguments] = split_step(text);
        auto refuse = [&](const std::string& why) {
            problems.push_back(fmt::format("script step {}: {}", printable(text), why));
        };
        if (std::find(std::begin(STEP_NAMES), std::end(STEP_NAMES), name) == std::end(STEP_NAMES)) {
            refuse("there is no such step");
            continue;
        }
        if (auto file = file_name_of(text, name, arguments)) {
            if (auto why = output_name_problem(*file)) refuse(*why);
        }
        for (const CheckedStep& row : CHECKED_STEPS)
            if (row.name == name)
                if (auto why = values_problem(row, arguments)) refuse(*why);
        if (name == "changed") {
            const std::string_view picture = arguments.substr(0, arguments.find(','));
            if (!kept.contains(picture))
                refuse(fmt::format("no \"shot\" or \"look\" before it keeps a picture named \"{}\"",
                                   printable(picture)));
        }
        if (name == "shot" || name == "look") kept.emplace(arguments);
    }
    return problems;
}

void refuse_unusable_script() {
    const std::optional<std::string> script = env_text("RECOMP_SCRIPT");
    if (!script) return;
    const std::vector<std::string> problems = script_problems(*script);
    if (problems.empty()) return;
    for (const std::string& line : problems) fmt::print("{}\n", line);
    fmt::print("the script was refused, so the game doesn't start\n");
    process_exit(EXIT_SCRIPT_REFUSED);
}
