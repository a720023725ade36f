// Test driver of the translator for the guest test programs: reads a static
// ELF32 executable (as ld links nasm tables and freestanding C programs),
// hands its loadable segments to the translator as a loaded image, and writes
// a header naming each function symbol with its address and the flags the
// processor leaves undefined at the end of its straight-line code.
//
//   elf_translate --input FILE --name NAME --namespace NS --out DIR [--shards N]
//                 [--without OPTIMISATION]... [--replace SYMBOL=ROUTINE]... [--include HEADER]... [--part-size BYTES]
//                 [--claim-registers SYMBOL=READS,KILLS,RETURNS]...
//
// Every function symbol is an extra entry, as an entry file would list it;
// immediates never make entries (the image has no relocations, but stands
// for an LE program, which has).  --claim-registers gives the routine at
// SYMBOL (any symbol, a local label too) the register summary of the three
// hexadecimal masks (bit 0 EAX ... bit 7 EDI) in place of the one the
// translator finds: a test's wrong summary.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "decoder.h"
#include "sha256/sha256.h"
#include "translate.h"

namespace {

template <typename T>
bool get(const std::vector<uint8_t>& f, uint64_t off, T& out) {
    if (off + sizeof(T) > f.size()) return false;
    std::memcpy(&out, f.data() + off, sizeof(T));
    return true;
}

struct Symbol {
    std::string name;
    uint32_t address;
};

bool read_elf(const std::vector<uint8_t>& f, LoadedImage& image, std::vector<Symbol>& functions,
              std::vector<Symbol>& objects, std::vector<Symbol>& labels, std::string& error) {
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1) {
        error = "not a little-endian ELF32 file";
        return false;
    }
    uint32_t entry, phoff, shoff;
    uint16_t phentsize, phnum, shentsize, shnum;
    get(f, 24, entry);
    get(f, 28, phoff);
    get(f, 32, shoff);
    get(f, 42, phentsize);
    get(f, 44, phnum);
    get(f, 46, shentsize);
    get(f, 48, shnum);
    struct Segment {
        uint32_t offset, vaddr, filesz, memsz, flags;
    };
    std::vector<Segment> loads;
    for (uint32_t i = 0; i < phnum; ++i) {
        uint64_t p = phoff + uint64_t(i) * phentsize;
        uint32_t type;
        Segment s;
        if (!get(f, p, type) || !get(f, p + 4, s.offset) || !get(f, p + 8, s.vaddr) || !get(f, p + 16, s.filesz) ||
            !get(f, p + 20, s.memsz) || !get(f, p + 24, s.flags)) {
            error = "program headers cut off";
            return false;
        }
        if (type != 1 || s.memsz == 0) continue;
        if (s.filesz > s.memsz || uint64_t(s.offset) + s.filesz > f.size()) {
            error = "a segment lies outside the file";
            return false;
        }
        loads.push_back(s);
    }
    if (loads.empty()) {
        error = "no loadable segment";
        return false;
    }
    uint64_t low = UINT64_MAX, high = 0;
    for (const Segment& s : loads) {
        low = std::min<uint64_t>(low, s.vaddr & ~0xFFFu);
        high = std::max<uint64_t>(high, uint64_t(s.vaddr) + s.memsz);
    }
    if (high > 0x100000000ull || high - low > (256u << 20)) {
        error = "segments span more than the image may";
        return false;
    }
    image.base = static_cast<uint32_t>(low);
    image.entry = entry;
    image.image = ImageBytes(high - low);
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const Segment& s = loads[i];
        std::memcpy(image.image.data() + (s.vaddr - low), f.data() + s.offset, s.filesz);
        image.image.mark_written(s.vaddr - low, s.filesz);
        image.sections.push_back({s.vaddr, static_cast<uint32_t>(uint64_t(s.vaddr) + s.memsz), (s.flags & 1) != 0,
                                  s.filesz, "segment " + std::to_string(i + 1)});
    }
    // Function symbols from the symbol table.
    for (uint32_t i = 0; i < shnum; ++i) {
        uint64_t sh = shoff + uint64_t(i) * shentsize;
        uint32_t type, offset, size, link, entsize;
        if (!get(f, sh + 4, type) || type != 2) continue;
        get(f, sh + 16, offset);
        get(f, sh + 20, size);
        get(f, sh + 24, link);
        get(f, sh + 36, entsize);
        uint32_t str_offset = 0, str_size = 0;
        get(f, shoff + uint64_t(link) * shentsize + 16, str_offset);
        get(f, shoff + uint64_t(link) * shentsize + 20, str_size);
        if (entsize < 16) continue;
        for (uint64_t s = offset; s + 16 <= uint64_t(offset) + size && s + 16 <= f.size(); s += entsize) {
            uint32_t name, value;
            uint8_t info;
            get(f, s, name);
            get(f, s + 4, value);
            get(f, s + 12, info);
            const unsigned type = info & 0xF;
            if (type > 2 || name >= str_size) continue;
            const char* text = reinterpret_cast<const char*>(f.data() + str_offset + name);
            (type == 2 ? functions : type == 1 ? objects : labels)
                .push_back({std::string(text, strnlen(text, str_size - name)), value});
        }
    }
    return true;
}

// The flags left undefined by the straight-line code from an address to its
// first return.
uint32_t undefined_at_end(CodeReader& code, uint32_t address) {
    uint32_t undefined = 0;
    for (int i = 0; i < 256 && code.in_code(address); ++i) {
        const Insn& insn = code.at(address);
        if (insn.status != DecodeStatus::ok) break;
        if (const ZydisAccessedFlags* f = insn.z.cpu_flags) {
            undefined = (undefined & ~(f->modified | f->set_0 | f->set_1)) | f->undefined;
        }
        if (insn.z.mnemonic == ZYDIS_MNEMONIC_RET) break;
        address = insn.next();
    }
    return undefined;
}

// The x87 condition codes (bit i for Ci) that the sequence's straight-line
// code leaves without a value both the processor and generated code define:
// those the processor leaves undefined, and C1 where the processor sets it
// for the rounding direction or a stack fault, which the context doesn't
// keep; compares, FXAM, FPREM and FNINIT define it.
uint32_t fpu_ignored_at_end(CodeReader& code, uint32_t address) {
    uint32_t ignored = 0;
    for (int i = 0; i < 256 && code.in_code(address); ++i) {
        const Insn& insn = code.at(address);
        if (insn.status != DecodeStatus::ok) break;
        if (const ZydisAccessedFlags* f = insn.z.fpu_flags) {
            ignored = (ignored & ~(f->modified | f->set_0 | f->set_1)) | f->undefined;
            const std::string name = ZydisMnemonicGetString(insn.z.mnemonic);
            const bool defines_c1 = name.starts_with("fcom") || name.starts_with("fucom") ||
                                    name.starts_with("ficom") || name == "ftst" || name == "fxam" ||
                                    name == "fprem" || name == "fninit";
            if ((f->modified & ZYDIS_FPUFLAG_C1) && !defines_c1) ignored |= ZYDIS_FPUFLAG_C1;
        }
        if (insn.z.mnemonic == ZYDIS_MNEMONIC_RET) break;
        address = insn.next();
    }
    return ignored;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    std::vector<std::string> without, replace, includes, claims;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--without")
            without.push_back(argv[i + 1]);
        else if (arg == "--replace")
            replace.push_back(argv[i + 1]);
        else if (arg == "--include")
            includes.push_back(argv[i + 1]);
        else if (arg == "--claim-registers")
            claims.push_back(argv[i + 1]);
        else
            args[arg] = argv[i + 1];
    }
    for (const char* key : {"--input", "--name", "--namespace", "--out"})
        if (!args.contains(key)) {
            fmt::print(stderr, "elf_translate: {} is needed\n", key);
            return 2;
        }
    std::ifstream in(args["--input"], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadedImage image;
    std::vector<Symbol> functions, objects, labels;
    std::string error;
    if (!read_elf(bytes, image, functions, objects, labels, error)) {
        fmt::print(stderr, "elf_translate: {}: {}\n", args["--input"], error);
        return 1;
    }
    TranslateOptions o;
    o.source_name = args["--input"].substr(args["--input"].find_last_of('/') + 1);
    o.module_name = args["--name"];
    o.name_space = args["--namespace"];
    o.out_dir = args["--out"];
    o.sha256 = sha256_hex(bytes);
    if (args.contains("--shards")) o.shards = std::max(1, std::atoi(args["--shards"].c_str()));
    if (args.contains("--part-size")) o.emit.part_size = std::strtoul(args["--part-size"].c_str(), nullptr, 10);
    for (const Symbol& s : functions) o.extra_entries.push_back(s.address);
    // The ELF files stand for LE programs, whose relocations name the code
    // they take: without relocations of their own, their immediates (the
    // labels of their computed jumps) would become entries no LE's would.
    o.emit.immediate_entries = false;
    o.includes = includes;
    for (const std::string& r : replace) {
        const std::string name = r.substr(0, r.find('='));
        auto s = std::find_if(functions.begin(), functions.end(), [&](const Symbol& f) { return f.name == name; });
        if (r.find('=') == std::string::npos || s == functions.end()) {
            fmt::print(stderr, "elf_translate: --replace {}: no such function symbol\n", r);
            return 2;
        }
        o.replacements[s->address] = r.substr(r.find('=') + 1);
    }
    for (const std::string& claim : claims) {
        const std::string name = claim.substr(0, claim.find('='));
        const Symbol* s = nullptr;
        for (const std::vector<Symbol>* list : {&functions, &labels})
            for (const Symbol& f : *list)
                if (!s && f.name == name) s = &f;
        unsigned reads = 0, kills = 0, returns = 0;
        if (claim.find('=') == std::string::npos || !s ||
            std::sscanf(claim.c_str() + claim.find('=') + 1, "%x,%x,%x", &reads, &kills, &returns) != 3) {
            fmt::print(stderr, "elf_translate: --claim-registers {}: not SYMBOL=READS,KILLS,RETURNS\n", claim);
            return 2;
        }
        o.register_claims[s->address] = {uint8_t(reads), uint8_t(kills), uint8_t(returns)};
    }
    for (const std::string& name : without)
        if (!turn_off(o.emit, name)) {
            fmt::print(stderr, "elf_translate: no optimisation is called {}\n", name);
            return 2;
        }
    if (!translate_image(image, o, error)) {
        fmt::print(stderr, "elf_translate: {}\n", error);
        return 1;
    }

    CodeReader code(image);
    std::sort(functions.begin(), functions.end(), [](auto& a, auto& b) { return a.address < b.address; });
    std::string h = "// Generated by elf_translate; do not edit.\n#pragma once\n\n#include <cstdint>\n\n";
    h += fmt::format("namespace {}_symbols {{\n\n", o.name_space);
    h += "struct Symbol {\n    const char* name;\n    uint32_t address;\n    uint32_t undefined_flags;\n    uint32_t fpu_ignored;\n};\n\n";
    h += "inline constexpr Symbol functions[] = {\n";
    for (const Symbol& s : functions)
        h += fmt::format("    {{\"{}\", 0x{:08x}u, 0x{:x}u, 0x{:x}u}},\n", s.name, s.address,
                         undefined_at_end(code, s.address), fpu_ignored_at_end(code, s.address));
    h += "};\n\n";
    h += "inline constexpr Symbol objects[] = {\n    {\"\", 0, 0, 0},\n";
    for (const Symbol& s : objects) h += fmt::format("    {{\"{}\", 0x{:08x}u, 0, 0}},\n", s.name, s.address);
    h += "};\n\n";
    // The image, for tests that copy it into guest memory.
    h += fmt::format("inline constexpr uint32_t image_base = 0x{:08x}u;\n", image.base);
    h += "inline constexpr unsigned char image[] = {";
    for (std::size_t i = 0; i < image.image.size(); ++i) h += fmt::format("{}{}", i == 0 ? "\n    " : i % 32 ? "," : ",\n    ", image.image[i]);
    h += "};\n\n}\n";
    std::ofstream(o.out_dir + "/" + o.module_name + "_symbols.h") << h;
    return 0;
}
