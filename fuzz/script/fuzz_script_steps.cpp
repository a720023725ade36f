// The script's text: RECOMP_SCRIPT split into steps (at Unicode white space),
// each step into its name and arguments and those into values, and every
// value read as each kind of number at many widths, and the whole script's
// check before it runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/mod/guest_strings.h"
#include "host/script/script.h"
#include "host/script/steps.h"

#define CHECK(condition)                \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

namespace {

uint64_t max_of(unsigned bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

bool has_white_space(std::string_view step) {
    for (char32_t cp : utf8_decode(step))
        if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
            (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
            cp == 0x3000)
            return true;
    return false;
}

void check_value(std::string_view value) {
    // Every width under a byte, and those around the usual ones.
    for (unsigned bits : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u}) {
        if (auto v = parse_decimal(value, bits)) {
            CHECK(*v <= max_of(bits));
            CHECK(parse_decimal(std::to_string(*v), bits) == v);
        }
        if (auto v = parse_hex(value, bits)) {
            CHECK(*v <= max_of(bits));
            CHECK(parse_decimal(std::to_string(*v), bits) == v);
        }
        if (bits == 0) continue;
        if (auto v = parse_signed_decimal(value, bits)) {
            CHECK(bits == 64 || (*v >= -(int64_t{1} << (bits - 1)) && *v <= (int64_t{1} << (bits - 1)) - 1));
            CHECK(parse_signed_decimal(std::to_string(*v), bits) == v);
        }
    }
    (void)parse_real(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The script comes from the environment as valid UTF-8.
    const std::string script = utf8_from_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    const ScriptRunner runner(script, "");
    CHECK(runner.active == !runner.steps.empty());
    std::string joined;
    for (const std::string& step : runner.steps) {
        CHECK(!step.empty() && !has_white_space(step));
        joined += step + " ";
        const StepParts parts = split_step(step);
        CHECK(parts.name.find(':') == std::string_view::npos);
        CHECK(parts.arguments.empty() ? (step == parts.name || step == std::string(parts.name) + ":")
                                      : step == std::string(parts.name) + ":" + std::string(parts.arguments));
        // The values, joined with their commas again, are the arguments.
        const StepArguments arguments(step, parts.arguments);
        const std::size_t count = std::size_t(std::count(parts.arguments.begin(), parts.arguments.end(), ',')) + 1;
        std::string values;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) values += ",";
            values += arguments.value(i);
        }
        CHECK(values == parts.arguments);
        CHECK(arguments.value(count).empty());
        for (std::size_t i = 0; i < count && i < 16; ++i) check_value(arguments.value(i));
    }
    // Steps joined again split into the same steps.
    const ScriptRunner again(joined, "");
    CHECK(again.steps == runner.steps);

    // The check of the whole script names steps in lines that hold no
    // control character: they are shown escaped.
    for (const std::string& line : script_problems(script)) {
        CHECK(line.starts_with("script step "));
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            CHECK(byte >= 0x20 && byte != 0x7F);
            const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
            CHECK(!(byte == 0xC2 && next >= 0x80 && next <= 0x9F));
        }
    }
    return 0;
}
