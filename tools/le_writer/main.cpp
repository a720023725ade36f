// le_writer: turns a linked i386 ELF executable into a DOS/4GW-style LE file.
#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "le_file.h"

namespace {

constexpr const char* USAGE = R"(usage: le_writer [options] INPUT.elf -o OUTPUT.le

Writes a DOS/4GW-style linear executable (LE) from an i386 ELF executable
that was linked with its relocations kept (ld -m elf_i386 --emit-relocs).
Every loadable segment becomes an object; every 32-bit absolute address the
relocations name becomes an internal fixup, so the program can be loaded at
any base.

options:
  -o, --output FILE       the LE file to write
  --stack-size BYTES      size of the stack object added after the program
                          (default 0x10000); ESP starts at its top
  --stack-symbol NAME     start ESP at the program's own symbol NAME instead;
                          no stack object is added
  -h, --help              show this text
)";

std::optional<uint32_t> parse_number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

int usage_error(const std::string& message) {
    fmt::print(stderr, "le_writer: {}\n(le_writer --help shows the usage)\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> input, output;
    LeWriterOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "-h" || arg == "--help") {
            fmt::print("{}", USAGE);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            if (!(output = value())) return usage_error(fmt::format("{} needs a file name", arg));
        } else if (arg == "--stack-size") {
            auto text = value();
            auto size = text ? parse_number(*text) : std::nullopt;
            if (!size || *size == 0) return usage_error("--stack-size needs a positive number of bytes");
            options.stack_size = *size;
        } else if (arg == "--stack-symbol") {
            if (!(options.stack_symbol = value())) return usage_error("--stack-symbol needs a symbol name");
        } else if (arg.starts_with("-") && arg.size() > 1) {
            return usage_error(fmt::format("unknown option {}", arg));
        } else if (input) {
            return usage_error("only one input file can be given");
        } else {
            input = std::string(arg);
        }
    }
    if (!input) return usage_error("no input file given");
    if (!output) return usage_error("no output file given (-o)");

    std::ifstream in(*input, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "le_writer: can't open {}: {}\n", *input, std::strerror(errno));
        return 1;
    }
    const std::vector<uint8_t> elf_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string error;
    auto exe = elf::read_executable(elf_bytes, error);
    if (!exe) {
        fmt::print(stderr, "le_writer: {} can't be used: {}\n", *input, error);
        return 1;
    }
    for (char ch : std::filesystem::path(*output).stem().string()) {
        options.module_name += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    auto le = write_le_file(*exe, elf_bytes, options, error);
    if (!le) {
        fmt::print(stderr, "le_writer: {} can't be written as an LE file: {}\n", *input, error);
        return 1;
    }

    // Written beside the target and renamed over it, so that a failed write
    // never leaves a half file that a build would take as up to date.
    const std::filesystem::path target(*output);
    std::filesystem::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(le->data()), std::streamsize(le->size()));
        if (!out.flush()) {
            fmt::print(stderr, "le_writer: can't write {}: {}\n", temporary.string(), std::strerror(errno));
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        fmt::print(stderr, "le_writer: can't write {}: {}\n", target.string(), ec.message());
        std::filesystem::remove(temporary, ec);
        return 1;
    }
    return 0;
}
