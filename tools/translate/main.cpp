// tools/translate: turns a 32-bit x86 LE or PE executable into a generated
// module (C++ routines in the generated form and the module's RoutineTable).
//
//   translate --input FILE --load-base ADDRESS --name NAME --namespace NS --out DIR
//             [--entries FILE] [--shards N] [--part-size BYTES] [--report FILE] [--without OPTIMISATION]...
//             [--replacements FILE] [--include HEADER]...
//             [--edition NAME --editions FILE [--edition-is NAME] [--miles HEADER] [--glide HEADER]]
//
// With --edition the module is that edition's: the file is translated only
// when it is that edition (told from the editions table, or as --edition-is
// says), at the edition's load base; otherwise, and without --input, the
// module holds only its replacement rows: return_zero for the Miles entries
// the table names, the Miles replacements of the header given with --miles
// (its MILES_REPLACEMENTS in the table's order of offsets) and the Glide gate
// of the header given with --glide.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "discovery.h"
#include "identify.h"
#include "pe/image.h"
#include "sha256/sha256.h"
#include "translate.h"

namespace {

void print_usage(std::FILE* to) {
    fmt::print(to,
               "usage: translate --input FILE --load-base ADDRESS --name NAME --namespace NS --out DIR\n"
               "                 [--entries FILE] [--shards N] [--part-size BYTES] [--report FILE]\n"
               "                 [--without OPTIMISATION]...\n"
               "                 [--replacements FILE] [--include HEADER]...\n"
               "                 [--edition NAME --editions FILE [--edition-is NAME] [--miles HEADER]\n"
               "                  [--glide HEADER]]\n"
               "optimisations: {}\n"
               "--part-size: the most generated C++ one function holds; a larger routine is split by its\n"
               "             labels into functions of that size (default {}, 0: never split)\n",
               optimisation_names(), EmitOptions::DEFAULT_PART_SIZE);
}

int usage(const std::string& message) {
    fmt::print(stderr, "translate: {}\n", message);
    print_usage(stderr);
    return 2;
}

bool parse_u32(const std::string& text, uint32_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string file_name_of(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

}  // namespace

int main(int argc, char** argv) {
    std::string input, entries, base_text, replacements, edition, editions, edition_is, miles, glide;
    TranslateOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) return usage("missing value after " + arg);
        std::string value = argv[++i];
        if (arg == "--input") input = value;
        else if (arg == "--load-base") base_text = value;
        else if (arg == "--name") o.module_name = value;
        else if (arg == "--namespace") o.name_space = value;
        else if (arg == "--out") o.out_dir = value;
        else if (arg == "--entries") entries = value;
        else if (arg == "--report") o.report_path = value;
        else if (arg == "--replacements") replacements = value;
        else if (arg == "--include") o.includes.push_back(value);
        else if (arg == "--edition") edition = value;
        else if (arg == "--editions") editions = value;
        else if (arg == "--edition-is") edition_is = value;
        else if (arg == "--miles") miles = value;
        else if (arg == "--glide") glide = value;
        else if (arg == "--without") {
            if (!turn_off(o.emit, value)) return usage("no optimisation is called " + value);
        } else if (arg == "--part-size") {
            uint32_t n = 0;
            if (!parse_u32(value, n)) return usage("--part-size takes a number of bytes (0: no parts)");
            o.emit.part_size = n;
        } else if (arg == "--shards") {
            uint32_t n = 0;
            if (!parse_u32(value, n) || n == 0 || n > 4096) return usage("--shards takes a count from 1 to 4096");
            o.shards = static_cast<int>(n);
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (o.module_name.empty() || o.name_space.empty() || o.out_dir.empty())
        return usage("--name, --namespace and --out are needed");
    if (edition.empty() && input.empty()) return usage("--input is needed");
    if (!edition.empty() && editions.empty()) return usage("--edition needs --editions");
    uint32_t base = 0;
    if (edition.empty() && !parse_u32(base_text, base)) return usage("--load-base takes an address");

    std::string error;
    if (!replacements.empty() && !read_replacement_file(replacements, o.replacements, error)) {
        fmt::print(stderr, "translate: {}\n", error);
        return 1;
    }
    if (!entries.empty() && !read_entry_file(entries, o.extra_entries, error)) {
        fmt::print(stderr, "translate: {}\n", error);
        return 1;
    }
    EditionTable table;
    const EditionCandidate* own = nullptr;
    if (!edition.empty()) {
        if (!read_edition_table(editions, table, error)) {
            fmt::print(stderr, "translate: {}\n", error);
            return 1;
        }
        own = table.find(edition);
        if (!own) return usage("the editions table has no edition " + edition);
        if (!edition_is.empty() && !table.find(edition_is)) return usage("the editions table has no edition " + edition_is);
        base = own->load_base;
        for (uint32_t offset : table.return_zero_offsets) o.replacements[own->miles_origin + offset] = "return_zero";
        if (!miles.empty()) {
            o.includes.push_back(miles);
            for (std::size_t i = 0; i < table.miles_offsets.size(); ++i) {
                o.replacements[own->miles_origin + table.miles_offsets[i]] =
                    fmt::format("MILES_REPLACEMENTS[{}].routine", i);
                o.static_checks.push_back(
                    fmt::format("MILES_REPLACEMENTS[{}].offset == {:#x}u", i, table.miles_offsets[i]));
            }
            o.static_checks.push_back(fmt::format("MILES_REPLACEMENTS.size() == {}", table.miles_offsets.size()));
        }
        if (!glide.empty() && own->glide_gate) {
            o.includes.push_back(glide);
            o.replacements[own->glide_gate] = fmt::format("glide_gate_entry<{:#x}u>", own->glide_gate);
        }
    }

    // A module without translated code: only its replacement rows.
    auto empty_module = [&](const std::string& why) {
        fmt::print("{} ({}): {}; the module holds no translated code\n", own->name, own->label, why);
        o.source_name = own->key;
        o.sha256.clear();
        o.file_size = 0;
        if (!translate_image(LoadedImage{}, o, error)) {
            fmt::print(stderr, "translate: {}\n", error);
            return 1;
        }
        return 0;
    };
    if (own && input.empty()) return empty_module("the game folder has no " + own->key.substr(0, own->key.find('@')));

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
    if (own) {
        const EditionCandidate* found = nullptr;
        if (!edition_is.empty()) {
            found = table.find(edition_is);
            fmt::print("{}: taken for the edition {} ({}), as the build was told\n", input, found->name, found->label);
        } else {
            const Identification id = identify_edition(*image, file_name_of(input), table);
            if (!id.edition)
                return empty_module(fmt::format("{} isn't an edition this build can tell ({}); configure with the "
                                                "edition's name to say which it is",
                                                input, id.report));
            found = id.edition;
            fmt::print("{}: {}: it is the edition {} ({})\n", input, id.report, found->name, found->label);
        }
        if (found != own) return empty_module(fmt::format("{} is the edition {}", input, found->name));
    }
    if (!rebase_image(*image, base)) {
        fmt::print(stderr, "translate: {} can't be moved to {:#x}\n", input, base);
        return 1;
    }
    o.source_name = file_name_of(input);
    o.sha256 = sha256_hex(bytes);
    o.file_size = bytes.size();
    if (!translate_image(*image, o, error)) {
        fmt::print(stderr, "translate: {}\n", error);
        return 1;
    }
    return 0;
}
