#include "elf32.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "pe/file_bytes.h"

namespace elf {
namespace {

constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_386 = 3;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHF_ALLOC = 2;

struct BadElf : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> file) : file_(file) {}
    uint8_t u8(uint64_t at) const { return need(read_u8(file_, at)); }
    uint16_t u16(uint64_t at) const { return need(read_u16(file_, at)); }
    uint32_t u32(uint64_t at) const { return need(read_u32(file_, at)); }
    void check_range(uint64_t at, uint64_t size, const char* what) const {
        if (!bytes_hold(file_, at, size)) throw BadElf(fmt::format("its {} lies beyond the end of the file", what));
    }
    std::string string(uint64_t table, uint64_t table_size, uint32_t at) const {
        if (at >= table_size) throw BadElf("a name lies outside its string table");
        auto s = bytes_string(file_.subspan(table, table_size), at);
        return std::string(*s);
    }

private:
    template <class T>
    static T need(std::optional<T> v) {
        if (!v) throw BadElf("it is cut short");
        return *v;
    }
    std::span<const uint8_t> file_;
};

Executable read(std::span<const uint8_t> file) {
    Reader r(file);
    if (file.size() < 52 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
        throw BadElf("it is not an ELF file");
    }
    if (file[4] != 1 || file[5] != 1) throw BadElf("it is not a 32-bit little-endian ELF file");
    if (r.u16(18) != EM_386) throw BadElf("it is not for the i386");
    if (r.u16(16) != ET_EXEC) throw BadElf("it is not a linked executable (link it with ld, without -pie)");

    Executable exe;
    exe.entry = r.u32(24);
    const uint32_t phoff = r.u32(28), shoff = r.u32(32);
    const uint16_t phentsize = r.u16(42), phnum = r.u16(44);
    const uint16_t shentsize = r.u16(46), shnum = r.u16(48), shstrndx = r.u16(50);
    if (phnum != 0 && phentsize < 32) throw BadElf("its program header entries are too small");
    if (shnum != 0 && shentsize < 40) throw BadElf("its section header entries are too small");
    r.check_range(phoff, uint64_t(phnum) * phentsize, "program header table");
    r.check_range(shoff, uint64_t(shnum) * shentsize, "section header table");

    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t at = phoff + i * phentsize;
        if (r.u32(at) != PT_LOAD) continue;
        Segment s{r.u32(at + 4), r.u32(at + 8), r.u32(at + 16), r.u32(at + 20), r.u32(at + 24)};
        if (s.memory_size == 0) continue;
        if (s.file_size > s.memory_size) throw BadElf("a segment holds more file bytes than memory");
        if (uint64_t(s.address) + s.memory_size > 0x100000000ull) throw BadElf("a segment reaches past 4 GiB");
        r.check_range(s.file_offset, s.file_size, "segment data");
        exe.segments.push_back(s);
    }
    std::sort(exe.segments.begin(), exe.segments.end(),
              [](const Segment& a, const Segment& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < exe.segments.size(); ++i) {
        const Segment& a = exe.segments[i - 1];
        if (uint64_t(a.address) + a.memory_size > exe.segments[i].address) throw BadElf("two segments overlap");
    }

    std::vector<uint32_t> name_offsets;
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + i * shentsize;
        Section s;
        name_offsets.push_back(r.u32(at));
        s.type = r.u32(at + 4);
        s.flags = r.u32(at + 8);
        s.address = r.u32(at + 12);
        s.file_offset = r.u32(at + 16);
        s.size = r.u32(at + 20);
        s.link = r.u32(at + 24);
        s.info = r.u32(at + 28);
        s.entry_size = r.u32(at + 36);
        exe.sections.push_back(s);
    }
    if (shstrndx < exe.sections.size()) {
        const Section& names = exe.sections[shstrndx];
        r.check_range(names.file_offset, names.size, "section name table");
        for (std::size_t i = 0; i < exe.sections.size(); ++i) {
            exe.sections[i].name = r.string(names.file_offset, names.size, name_offsets[i]);
        }
    }

    const Section* symtab = nullptr;
    for (const Section& s : exe.sections) {
        if (s.type == SHT_SYMTAB) symtab = &s;
    }
    std::vector<Symbol> symbols;
    if (symtab) {
        if (symtab->entry_size < 16) throw BadElf("its symbol table entries are too small");
        if (symtab->link >= exe.sections.size()) throw BadElf("its symbol table has no string table");
        const Section& strings = exe.sections[symtab->link];
        r.check_range(symtab->file_offset, symtab->size, "symbol table");
        r.check_range(strings.file_offset, strings.size, "symbol name table");
        for (uint64_t at = symtab->file_offset; at + 16 <= uint64_t(symtab->file_offset) + symtab->size;
             at += symtab->entry_size) {
            symbols.push_back({r.string(strings.file_offset, strings.size, r.u32(at)), r.u32(at + 4), r.u16(at + 14)});
        }
    }
    exe.symbols = symbols;

    for (const Section& s : exe.sections) {
        if (s.type != SHT_REL && s.type != SHT_RELA) continue;
        // Relocations of debugging and other unloaded sections don't matter.
        if (s.info >= exe.sections.size() || !(exe.sections[s.info].flags & SHF_ALLOC)) continue;
        if (s.type == SHT_RELA) throw BadElf(fmt::format("it has RELA relocations ({}), which i386 code never needs", s.name));
        if (s.entry_size < 8) throw BadElf("its relocation entries are too small");
        r.check_range(s.file_offset, s.size, "relocation table");
        for (uint64_t at = s.file_offset; at + 8 <= uint64_t(s.file_offset) + s.size; at += s.entry_size) {
            Relocation rel{r.u32(at), static_cast<uint8_t>(r.u32(at + 4) & 0xFF), std::nullopt};
            const uint32_t symbol = r.u32(at + 4) >> 8;
            if (symbol != 0) {
                if (symbol >= symbols.size()) throw BadElf("a relocation names a symbol that doesn't exist");
                rel.symbol = symbols[symbol];
            }
            exe.relocations.push_back(rel);
        }
    }
    return exe;
}

}  // namespace

std::optional<Executable> read_executable(std::span<const uint8_t> file, std::string& error) {
    try {
        return read(file);
    } catch (const BadElf& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace elf
