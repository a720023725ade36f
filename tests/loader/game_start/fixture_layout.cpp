// Writes a header with what the test program's hand-written routines need to
// know of the fixture files, as a translator would know it: each file's
// SHA-256, entry point, export addresses and import address table slots,
// after the file is loaded with the runtime's own loaders and moved to its
// load base.
//
//   fixture_layout OUTPUT NAME=FILE@BASE...
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "pe/image.h"
#include "sha256/sha256.h"
#include "sys/host_file.h"

namespace {
std::string identifier(std::string s) {
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(stderr, "usage: fixture_layout OUTPUT NAME=FILE@BASE...\n");
        return 2;
    }
    std::string out = "// Made by fixture_layout from the fixture files.\n#pragma once\n\n#include <cstdint>\n\n"
                      "namespace fixture {\n";
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('='), at = arg.rfind('@');
        if (eq == std::string::npos || at == std::string::npos || at < eq) return 2;
        std::string name = arg.substr(0, eq), file = arg.substr(eq + 1, at - eq - 1);
        uint32_t base = static_cast<uint32_t>(std::stoul(arg.substr(at + 1), nullptr, 0));
        auto bytes = read_whole_file(file);
        auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
        if (!data) {
            fmt::print(stderr, "{}: can't be read\n", file);
            return 1;
        }
        auto image = load_image(*data);
        if (!image || !rebase_image(*image, base)) {
            fmt::print(stderr, "{}: not a program that can be placed at {:#x}\n", file, base);
            return 1;
        }
        out += fmt::format("inline constexpr char {}_digest[] = \"{}\";\n", name, sha256_hex(*data));
        out += fmt::format("inline constexpr uint32_t {}_entry = {:#x};\n", name, image->entry);
        for (const ImageExport& e : image->exports)
            out += fmt::format("inline constexpr uint32_t {}_export_{} = {:#x};\n", name,
                               e.name ? identifier(*e.name) : fmt::format("ordinal{}", e.ordinal), e.address);
        for (const ImageImport& im : image->imports) {
            std::string item = std::holds_alternative<std::string>(im.item)
                                   ? std::get<std::string>(im.item)
                                   : fmt::format("ordinal{}", std::get<uint16_t>(im.item));
            out += fmt::format("inline constexpr uint32_t {}_slot_{}_{} = {:#x};\n", name,
                               identifier(im.dll.substr(0, im.dll.rfind('.'))), identifier(item), im.slot);
        }
    }
    out += "}  // namespace fixture\n";
    std::ofstream(argv[1], std::ios::binary) << out;
    return 0;
}
