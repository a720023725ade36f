// tools/translate: turns a 32-bit x86 LE or PE executable into a generated
// module (C++ routines in the generated form and the module's RoutineTable).
//
//   translate --input FILE --load-base ADDRESS --name NAME --namespace NS
//             --out DIR [--entries FILE] [--shards N] [--report FILE]
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "discovery.h"
#include "pe/image.h"
#include "sha256/sha256.h"
#include "translate.h"

namespace {

int usage(const std::string& message) {
    fmt::print(stderr, "translate: {}\n", message);
    fmt::print(stderr,
               "usage: translate --input FILE --load-base ADDRESS --name NAME --namespace NS --out DIR\n"
               "                 [--entries FILE] [--shards N] [--report FILE]\n");
    return 2;
}

bool parse_u32(const std::string& text, uint32_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, entries, base_text;
    TranslateOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value after " + arg);
        std::string value = argv[++i];
        if (arg == "--input") input = value;
        else if (arg == "--load-base") base_text = value;
        else if (arg == "--name") o.module_name = value;
        else if (arg == "--namespace") o.name_space = value;
        else if (arg == "--out") o.out_dir = value;
        else if (arg == "--entries") entries = value;
        else if (arg == "--report") o.report_path = value;
        else if (arg == "--shards") {
            uint32_t n = 0;
            if (!parse_u32(value, n) || n == 0 || n > 4096) return usage("--shards takes a count from 1 to 4096");
            o.shards = static_cast<int>(n);
        } else {
            return usage("unknown option " + arg);
        }
    }
    uint32_t base = 0;
    if (input.empty() || o.module_name.empty() || o.name_space.empty() || o.out_dir.empty())
        return usage("--input, --name, --namespace and --out are needed");
    if (!parse_u32(base_text, base)) return usage("--load-base takes an address");

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "translate: can't read {}\n", input);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<LoadedImage> image = load_image(bytes);
    if (!image) {
        fmt::print(stderr, "translate: {} isn't a 32-bit Windows or DOS/4GW program\n", input);
        return 1;
    }
    if (!rebase_image(*image, base)) {
        fmt::print(stderr, "translate: {} can't be moved to {:#x}\n", input, base);
        return 1;
    }
    std::string error;
    if (!entries.empty() && !read_entry_file(entries, o.extra_entries, error)) {
        fmt::print(stderr, "translate: {}\n", error);
        return 1;
    }
    o.source_name = input.substr(input.find_last_of("/\\") + 1);
    o.sha256 = sha256_hex(bytes);
    if (!translate_image(*image, o, error)) {
        fmt::print(stderr, "translate: {}\n", error);
        return 1;
    }
    return 0;
}
