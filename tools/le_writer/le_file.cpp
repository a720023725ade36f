#include "le_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "le/le_loader.h"
#include "pe/file_bytes.h"
#include "pe/image.h"

namespace {

struct Unwritable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// LE object flags.
constexpr uint32_t OBJECT_READABLE = 0x0001;
constexpr uint32_t OBJECT_WRITABLE = 0x0002;
constexpr uint32_t OBJECT_EXECUTABLE = LE_OBJECT_EXECUTABLE;
constexpr uint32_t OBJECT_32BIT = 0x2000;

constexpr uint8_t FIXUP_OFFSET32 = 0x07;
constexpr uint8_t TARGET_OFFSET32 = 0x10;
constexpr uint8_t TARGET_OBJECT16 = 0x40;

constexpr uint32_t LE_HEADER_SIZE = 0xAC;

struct Object {
    uint32_t base = 0;
    uint32_t virtual_size = 0;
    uint32_t file_size = 0;  // bytes backed by the ELF file
    uint32_t flags = 0;
    uint32_t first_page = 0;  // 1-based module page index
    uint32_t page_count = 0;
};

// A 32-bit offset fixup: the site and where its address points.
struct Fixup {
    uint32_t site = 0;
    uint32_t object = 0;  // 0-based
    uint32_t offset = 0;  // from the object's base
};

uint32_t round_up(uint64_t value, uint32_t to) { return uint32_t((value + to - 1) / to * to); }

class Writer {
public:
    Writer(const elf::Executable& exe, std::span<const uint8_t> file, const LeWriterOptions& options)
        : exe_(exe), file_(file), options_(options) {}

    std::vector<uint8_t> write() {
        if (exe_.segments.empty()) throw Unwritable("it has no loadable segment");
        lay_out_objects();
        compose_memory();
        for (const elf::Relocation& r : exe_.relocations) take_relocation(r);
        std::sort(fixups_.begin(), fixups_.end(), [](auto& a, auto& b) { return a.site < b.site; });
        find_entry_and_stack();
        std::vector<uint8_t> out = assemble();
        check_loads_back(out);
        return out;
    }

private:
    void lay_out_objects() {
        uint32_t next_page = 1;
        uint64_t end = 0;
        for (const elf::Segment& s : exe_.segments) {
            Object o;
            o.base = s.address;
            o.virtual_size = s.memory_size;
            o.file_size = s.file_size;
            o.flags = OBJECT_32BIT;
            if (s.flags & elf::PF_R) o.flags |= OBJECT_READABLE;
            if (s.flags & elf::PF_W) o.flags |= OBJECT_WRITABLE;
            if (s.flags & elf::PF_X) o.flags |= OBJECT_EXECUTABLE;
            o.first_page = next_page;
            o.page_count = (s.file_size + LE_PAGE_SIZE - 1) / LE_PAGE_SIZE;
            next_page += o.page_count;
            end = std::max(end, uint64_t(o.base) + std::max<uint64_t>(o.virtual_size, uint64_t(o.page_count) * LE_PAGE_SIZE));
            objects_.push_back(o);
        }
        if (!options_.stack_symbol) {
            if (options_.stack_size == 0) throw Unwritable("the stack can't be empty");
            Object stack;
            stack.base = round_up(end, LE_PAGE_SIZE);
            stack.virtual_size = round_up(options_.stack_size, 4);
            stack.flags = OBJECT_32BIT | OBJECT_READABLE | OBJECT_WRITABLE;
            stack.first_page = next_page;
            end = uint64_t(stack.base) + stack.virtual_size;
            objects_.push_back(stack);
        }
        page_count_ = next_page - 1;
        low_ = objects_.front().base;
        // The loader places the lowest object at LE_LOAD_BASE.
        if (end - low_ > MAX_IMAGE_SIZE || end - low_ + LE_LOAD_BASE >= 0x100000000ull) {
            throw Unwritable(fmt::format("it spans {:#x} bytes, more than a loaded image may", end - low_));
        }
        span_ = end - low_;
    }

    // The program's memory from its lowest address, as the loader must give it
    // before fixups.
    void compose_memory() {
        memory_.assign(span_, 0);
        for (const elf::Segment& s : exe_.segments) {
            std::copy_n(file_.begin() + s.file_offset, s.file_size, memory_.begin() + (s.address - low_));
        }
    }

    std::optional<uint32_t> object_at(uint32_t address, bool end_included) const {
        for (uint32_t i = 0; i < objects_.size(); ++i) {
            const Object& o = objects_[i];
            uint64_t end = uint64_t(o.base) + o.virtual_size;
            if (address >= o.base && (address < end || (end_included && address == end))) return i;
        }
        return std::nullopt;
    }

    // The object a symbol belongs to; none for symbols whose address doesn't
    // move with the program (absolute ones and undefined weak ones).
    std::optional<uint32_t> symbol_object(const std::optional<elf::Symbol>& symbol, uint32_t site) const {
        if (!symbol || symbol->section == elf::SHN_UNDEF || symbol->section == elf::SHN_ABS) return std::nullopt;
        if (symbol->section >= elf::SHN_LORESERVE || symbol->section >= exe_.sections.size()) {
            throw Unwritable(fmt::format("the relocation at {:#x} names a symbol in section {:#x}, which the program "
                                         "doesn't load", site, symbol->section));
        }
        const elf::Section& s = exe_.sections[symbol->section];
        if (auto o = object_at(s.address, true)) return o;
        throw Unwritable(fmt::format("the relocation at {:#x} refers to section {}, which no segment loads", site,
                                     s.name));
    }

    bool in_file_bytes(uint32_t site, uint32_t size) const {
        for (const Object& o : objects_) {
            if (site >= o.base && uint64_t(site) + size <= uint64_t(o.base) + o.file_size) return true;
        }
        return false;
    }

    void take_relocation(const elf::Relocation& r) {
        switch (r.type) {
        case elf::R_386_NONE:
            return;
        case elf::R_386_32: {
            auto target = symbol_object(r.symbol, r.offset);
            if (!target) return;  // a fixed address stays where it is
            if (!in_file_bytes(r.offset, 4)) {
                throw Unwritable(fmt::format("the relocation at {:#x} patches no bytes of the file", r.offset));
            }
            uint32_t value = *read_u32(memory_, r.offset - low_);
            fixups_.push_back({r.offset, *target, value - objects_[*target].base});
            return;
        }
        case elf::R_386_PC32:
        case elf::R_386_PLT32:
        case elf::R_386_PC16:
        case elf::R_386_PC8:
            // Both ends move together, unless the target is a fixed address.
            if (!symbol_object(r.symbol, r.offset)) {
                throw Unwritable(fmt::format("the relative reference at {:#x} points to a fixed address, so it "
                                             "can't move with the program", r.offset));
            }
            return;
        case elf::R_386_16:
        case elf::R_386_8:
            if (!symbol_object(r.symbol, r.offset)) return;
            throw Unwritable(fmt::format("the {}-bit absolute reference at {:#x} can't move with the program",
                                         r.type == elf::R_386_16 ? 16 : 8, r.offset));
        default:
            throw Unwritable(fmt::format("relocation type {} at {:#x} isn't supported", r.type, r.offset));
        }
    }

    void find_entry_and_stack() {
        auto entry = object_at(exe_.entry, false);
        if (!entry) throw Unwritable(fmt::format("the entry point {:#x} lies outside the program", exe_.entry));
        eip_object_ = *entry;
        eip_ = exe_.entry - objects_[*entry].base;

        if (!options_.stack_symbol) {
            esp_object_ = uint32_t(objects_.size() - 1);
            esp_ = objects_.back().virtual_size;
            return;
        }
        auto symbol = std::find_if(exe_.symbols.begin(), exe_.symbols.end(), [&](const elf::Symbol& s) {
            return s.name == *options_.stack_symbol && s.section != elf::SHN_UNDEF;
        });
        if (symbol == exe_.symbols.end()) {
            throw Unwritable(fmt::format("it has no symbol {} for the stack", *options_.stack_symbol));
        }
        auto object = symbol_object(*symbol, symbol->value);
        if (!object || !object_at(symbol->value, true)) {
            throw Unwritable(fmt::format("the stack symbol {} lies outside the program", symbol->name));
        }
        esp_object_ = *object;
        esp_ = symbol->value - objects_[*object].base;
    }

    // Fixup records of each module page (0-based index).  A site whose four
    // bytes run into the next page is listed there too, with a negative
    // source offset, so that a loader that patches page by page sees it.
    std::map<uint32_t, std::vector<uint8_t>> page_records() const {
        std::map<uint32_t, std::vector<uint8_t>> pages;
        auto add = [&](uint32_t page, int32_t source_offset, const Fixup& f) {
            std::vector<uint8_t>& out = pages[page];
            uint8_t flags = 0;
            if (f.object + 1 > 0xFF) flags |= TARGET_OBJECT16;
            if (f.offset > 0xFFFF) flags |= TARGET_OFFSET32;
            out.push_back(FIXUP_OFFSET32);
            out.push_back(flags);
            out.push_back(uint8_t(source_offset));
            out.push_back(uint8_t(source_offset >> 8));
            const uint32_t number = f.object + 1;
            out.push_back(uint8_t(number));
            if (flags & TARGET_OBJECT16) out.push_back(uint8_t(number >> 8));
            for (int i = 0; i < (flags & TARGET_OFFSET32 ? 4 : 2); ++i) out.push_back(uint8_t(f.offset >> (8 * i)));
        };
        for (const Fixup& f : fixups_) {
            const Object& o = objects_[*object_at(f.site, false)];
            const uint32_t relative = f.site - o.base;
            const uint32_t m = relative / LE_PAGE_SIZE;
            const int32_t offset = int32_t(relative % LE_PAGE_SIZE);
            add(o.first_page - 1 + m, offset, f);
            if (offset > int32_t(LE_PAGE_SIZE) - 4 && m + 1 < o.page_count) {
                add(o.first_page + m, offset - int32_t(LE_PAGE_SIZE), f);
            }
        }
        return pages;
    }

    std::vector<uint8_t> assemble() const {
        std::vector<uint8_t> out = dos_stub();
        const uint32_t l = uint32_t(out.size());
        auto put_u32 = [&](uint32_t at, uint32_t value) { write_u32(out, l + at, value); };
        out.resize(l + LE_HEADER_SIZE, 0);

        // Loader section: object table, object page table, resident names,
        // entry table.
        const uint32_t object_table = uint32_t(out.size()) - l;
        for (const Object& o : objects_) {
            for (uint32_t v : {o.virtual_size, o.base, o.flags, o.first_page, o.page_count, 0u}) append_u32(out, v);
        }
        const uint32_t page_table = uint32_t(out.size()) - l;
        for (uint32_t n = 1; n <= page_count_; ++n) {
            for (uint8_t b : {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(0)}) out.push_back(b);
        }
        const uint32_t resident_names = uint32_t(out.size()) - l;
        const std::string name = options_.module_name.substr(0, 255);
        out.push_back(uint8_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), {0, 0, 0});  // ordinal 0, end of table
        const uint32_t entry_table = uint32_t(out.size()) - l;
        out.push_back(0);
        const uint32_t loader_size = uint32_t(out.size()) - l - object_table;

        // Fixup section: page table (one entry per page and one past the
        // last), records, and empty import tables.
        const uint32_t fixup_page_table = uint32_t(out.size()) - l;
        const auto records = page_records();
        std::vector<uint8_t> record_bytes;
        for (uint32_t page = 0; page <= page_count_; ++page) {
            append_u32(out, uint32_t(record_bytes.size()));
            if (auto it = records.find(page); it != records.end()) {
                record_bytes.insert(record_bytes.end(), it->second.begin(), it->second.end());
            }
        }
        const uint32_t fixup_records = uint32_t(out.size()) - l;
        out.insert(out.end(), record_bytes.begin(), record_bytes.end());
        const uint32_t import_tables = uint32_t(out.size()) - l;
        const uint32_t fixup_size = import_tables - fixup_page_table;

        out.resize(round_up(out.size(), 16), 0);
        const uint32_t data_pages = uint32_t(out.size());
        uint32_t last_page_bytes = 0;
        for (const Object& o : objects_) {
            for (uint32_t m = 0; m < o.page_count; ++m) {
                const uint64_t from = uint64_t(o.base) - low_ + uint64_t(m) * LE_PAGE_SIZE;
                const bool last = o.first_page + m == page_count_;
                const uint64_t length = last ? o.file_size - uint64_t(m) * LE_PAGE_SIZE : LE_PAGE_SIZE;
                out.insert(out.end(), memory_.begin() + from, memory_.begin() + from + length);
                if (last) last_page_bytes = uint32_t(length);
            }
        }

        out[l] = 'L';
        out[l + 1] = 'E';
        write_u16(out, l + 0x08, 2);  // 80386
        write_u16(out, l + 0x0A, 1);
        put_u32(0x14, page_count_);
        put_u32(0x18, eip_object_ + 1);
        put_u32(0x1C, eip_);
        put_u32(0x20, esp_object_ + 1);
        put_u32(0x24, esp_);
        put_u32(0x28, LE_PAGE_SIZE);
        put_u32(0x2C, last_page_bytes);
        put_u32(0x30, fixup_size);
        put_u32(0x38, loader_size);
        put_u32(0x40, object_table);
        put_u32(0x44, uint32_t(objects_.size()));
        put_u32(0x48, page_table);
        put_u32(0x58, resident_names);
        put_u32(0x5C, entry_table);
        put_u32(0x68, fixup_page_table);
        put_u32(0x6C, fixup_records);
        put_u32(0x70, import_tables);
        put_u32(0x78, import_tables);
        put_u32(0x80, data_pages);
        return out;
    }

    // A real-mode program that says the file needs a DOS extender and exits
    // with code 1, and the MZ header whose word at 0x3C leads to the LE header.
    static std::vector<uint8_t> dos_stub() {
        static const char message[] = "This program needs a 32-bit DOS extender.\r\n$";
        std::vector<uint8_t> code = {
            0x0E, 0x1F,              // push cs; pop ds
            0xBA, 14, 0x00,          // mov dx, message
            0xB4, 0x09, 0xCD, 0x21,  // mov ah, 9; int 21h
            0xB8, 0x01, 0x4C,        // mov ax, 4C01h
            0xCD, 0x21,              // int 21h
        };
        code.insert(code.end(), message, message + sizeof message - 1);
        std::vector<uint8_t> out(0x40, 0);
        out.insert(out.end(), code.begin(), code.end());
        out.resize(round_up(out.size(), 16), 0);
        const uint32_t size = uint32_t(out.size());
        out[0] = 'M';
        out[1] = 'Z';
        write_u16(out, 0x02, size % 512);
        write_u16(out, 0x04, (size + 511) / 512);
        write_u16(out, 0x08, 0x40 / 16);      // header paragraphs
        write_u16(out, 0x0A, 0x10);           // room for the stack below
        write_u16(out, 0x0C, 0xFFFF);
        write_u16(out, 0x10, 0x100);          // SP
        write_u16(out, 0x18, 0x40);           // relocation table (empty)
        write_u32(out, 0x3C, size);
        return out;
    }

    static void append_u32(std::vector<uint8_t>& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
    }

    // The written file must load, with the runtime's own loader, as exactly
    // this program placed at LE_LOAD_BASE.
    void check_loads_back(const std::vector<uint8_t>& file) const {
        auto image = load_le(file);
        if (!image) throw Unwritable("internal error: the written file doesn't load");
        const uint32_t delta = LE_LOAD_BASE - low_;
        std::vector<uint8_t> expected = memory_;
        std::vector<uint32_t> sites;
        for (const Fixup& f : fixups_) {
            write_u32(expected, f.site - low_, objects_[f.object].base + delta + f.offset);
            sites.push_back(f.site + delta);
        }
        sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
        if (!std::ranges::equal(image->image, expected) || image->relocations != sites || image->entry != exe_.entry + delta ||
            image->initial_esp != objects_[esp_object_].base + esp_ + delta) {
            throw Unwritable("internal error: the written file doesn't load as the program");
        }
    }

    const elf::Executable& exe_;
    std::span<const uint8_t> file_;
    const LeWriterOptions& options_;
    std::vector<Object> objects_;
    std::vector<Fixup> fixups_;
    std::vector<uint8_t> memory_;
    uint32_t low_ = 0;
    uint64_t span_ = 0;
    uint32_t page_count_ = 0;
    uint32_t eip_object_ = 0, eip_ = 0, esp_object_ = 0, esp_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> write_le_file(const elf::Executable& exe, std::span<const uint8_t> elf_file,
                                                  const LeWriterOptions& options, std::string& error) {
    try {
        return Writer(exe, elf_file, options).write();
    } catch (const Unwritable& e) {
        error = e.what();
        return std::nullopt;
    }
}
