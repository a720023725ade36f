// 32-bit Windows programs and DLLs (PE32, Intel 386) as loaded images: the
// image at its preferred base, its sections, exports, imports and the sites
// its base relocations patch.  Works on the whole file in memory and never
// touches guest memory.
#include <algorithm>
#include <string>
#include <string_view>

#include "host/mod/guest_strings.h"
#include "pe/file_bytes.h"
#include "pe/image.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t PE_SIGNATURE = 0x00004550;  // "PE" and two zero bytes
constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t FILE_DLL = 0x2000;
constexpr uint32_t SECTION_EXECUTABLE = 0x20000000;
constexpr uint32_t IMPORT_BY_ORDINAL = 0x80000000;
constexpr uint16_t RELOCATION_HIGHLOW = 3;

// What a directory reader collects is bounded by the image it comes from.
// A crafted file can point many descriptors, names or thunks at the same
// bytes; the lists must then stop instead of growing quadratically.  Every
// item costs its four table bytes and the bytes of its names; a sound file
// spends well under this, since each item has its own slot and name bytes.
class TableBudget {
public:
    explicit TableBudget(uint64_t image_size) : left_(4 * image_size + 0x10000) {}
    uint64_t left() const { return left_; }
    bool take(uint64_t cost) {
        if (cost > left_) {
            left_ = 0;
            return false;
        }
        left_ -= cost;
        return true;
    }

private:
    uint64_t left_;
};

uint64_t table_room(std::span<const uint8_t> bytes, uint64_t table, uint64_t entry_size) {
    return table < bytes.size() ? (bytes.size() - table) / entry_size : 0;
}

}  // namespace

void read_pe_exports(LoadedImage& image, uint32_t rva, uint32_t size) {
    if (size == 0) return;
    std::span<const uint8_t> bytes(image.image);
    auto field = [&](uint64_t at, uint32_t otherwise) {
        return read_u32(bytes, uint64_t(rva) + at).value_or(otherwise);
    };
    const uint32_t ordinal_base = field(16, 1);
    const uint32_t function_count = field(20, 0);
    const uint32_t name_count = field(24, 0);
    const uint32_t function_table = field(28, 0);
    const uint32_t name_table = field(32, 0);
    const uint32_t ordinal_table = field(36, 0);
    if (function_count == 0) return;

    // Table entries beyond the image are skipped or never match, so only the
    // entries that fit are visited.
    const uint64_t functions = std::min<uint64_t>(function_count, table_room(bytes, function_table, 4));
    const uint64_t names = std::min<uint64_t>(name_count, table_room(bytes, ordinal_table, 2));

    // The first name-table index whose ordinal-table word names each function
    // index: one pass instead of a scan per function.  The words are 16-bit,
    // so function indexes from 65536 up have no name.
    constexpr uint32_t NO_NAME = UINT32_MAX;
    std::vector<uint32_t> first_name(std::min<uint64_t>(names == 0 ? 0 : functions, 0x10000), NO_NAME);
    for (uint64_t j = 0; j < names && !first_name.empty(); ++j) {
        uint16_t index = *read_u16(bytes, ordinal_table + 2 * j);
        if (index < first_name.size() && first_name[index] == NO_NAME) first_name[index] = uint32_t(j);
    }

    TableBudget budget(bytes.size());
    for (uint64_t i = 0; i < functions; ++i) {
        uint32_t function = *read_u32(bytes, function_table + 4 * i);
        if (function == 0) continue;
        if (function >= rva && uint64_t(function) < uint64_t(rva) + size) continue;  // a forwarder
        // An address outside the image can't be code or data of this file.
        if (function >= bytes.size()) continue;

        std::optional<std::string> name;
        if (i < first_name.size() && first_name[i] != NO_NAME) {
            if (auto name_rva = read_u32(bytes, name_table + 4 * uint64_t(first_name[i]))) {
                auto raw = bytes_string(bytes, *name_rva, budget.left());
                if (!raw) return;
                name = utf8_from_bytes(*raw);
            }
        }
        if (!budget.take(4 + (name ? name->size() : 0))) return;
        image.exports.push_back({std::move(name), image.base + function, ordinal_base + uint32_t(i)});
    }
}

void read_pe_imports(LoadedImage& image, uint32_t rva, uint32_t size) {
    if (size == 0) return;
    std::span<const uint8_t> bytes(image.image);
    TableBudget budget(bytes.size());
    for (uint64_t descriptor = rva; bytes_hold(bytes, descriptor, 20); descriptor += 20) {
        const uint32_t first_thunk = *read_u32(bytes, descriptor + 16);
        if (first_thunk == 0) return;
        const uint32_t lookup_table = *read_u32(bytes, descriptor) ? *read_u32(bytes, descriptor) : first_thunk;
        auto raw_dll = bytes_string(bytes, *read_u32(bytes, descriptor + 12), budget.left());
        if (!raw_dll || !budget.take(raw_dll->size())) return;
        const std::string dll = utf8_lower(utf8_from_bytes(*raw_dll));

        for (uint64_t j = 0;; ++j) {
            auto entry = read_u32(bytes, lookup_table + 4 * j);
            if (!entry || *entry == 0) break;
            // The binder writes each slot, so a slot must lie in the image.
            const uint64_t slot = first_thunk + 4 * j;
            if (!bytes_hold(bytes, slot, 4)) break;
            ImageImport import{dll, {}, image.base + uint32_t(slot)};
            if (*entry & IMPORT_BY_ORDINAL) {
                import.item = static_cast<uint16_t>(*entry & 0xFFFF);
            } else {
                auto raw = bytes_string(bytes, uint64_t(*entry) + 2, budget.left());  // past the hint
                if (!raw) return;
                import.item = utf8_from_bytes(*raw);
            }
            const auto* name = std::get_if<std::string>(&import.item);
            if (!budget.take(4 + dll.size() + (name ? name->size() : 0))) return;
            image.imports.push_back(std::move(import));
        }
    }
}

void read_pe_relocations(LoadedImage& image, uint32_t rva, uint32_t size) {
    std::span<const uint8_t> bytes(image.image);
    const uint64_t end = uint64_t(rva) + size;
    for (uint64_t cursor = rva; cursor + 8 <= end;) {
        const uint32_t page = read_u32(bytes, cursor).value_or(0);
        if (cursor + 8 > bytes.size()) return;
        const uint32_t block_size = *read_u32(bytes, cursor + 4);
        if (block_size < 8) return;
        for (uint64_t at = cursor + 8; at < cursor + block_size; at += 2) {
            auto entry = read_u16(bytes, at);
            if (!entry) break;  // this and every later word lie beyond the image
            if ((*entry >> 12) == RELOCATION_HIGHLOW) {
                image.relocations.push_back(image.base + page + (*entry & 0xFFFu));
            }
        }
        cursor += block_size;
    }
}

std::optional<LoadedImage> load_pe(std::span<const uint8_t> file, uint64_t max_image_size) {
    if (file.size() < 64) return std::nullopt;
    const uint64_t e = *read_u32(file, 0x3C);
    if (read_u32(file, e) != PE_SIGNATURE || read_u16(file, e + 4) != MACHINE_I386) return std::nullopt;
    if (!bytes_hold(file, e, 0x58)) return std::nullopt;

    const uint16_t section_count = *read_u16(file, e + 6);
    const uint16_t optional_header_size = *read_u16(file, e + 0x14);
    const uint16_t characteristics = *read_u16(file, e + 0x16);
    const uint32_t entry_rva = *read_u32(file, e + 0x28);
    const uint32_t image_base = *read_u32(file, e + 0x34);
    const uint32_t image_size = *read_u32(file, e + 0x50);
    const uint32_t headers_size = *read_u32(file, e + 0x54);

    // The image must end below the top of the 4 GiB (its end is held as a
    // 32-bit address) and keep within the size cap, and the entry point must
    // lie in it.
    if (image_size > max_image_size) return std::nullopt;
    if (uint64_t(image_base) + image_size >= GUEST_WINDOW_SIZE) return std::nullopt;
    if (entry_rva != 0 && entry_rva >= image_size) return std::nullopt;
    if (headers_size > file.size() || headers_size > image_size) return std::nullopt;

    LoadedImage image;
    image.image = ImageBytes(image_size);
    std::copy_n(file.begin(), headers_size, image.image.begin());
    image.image.mark_written(0, headers_size);

    const uint64_t section_table = e + 24 + optional_header_size;
    for (uint64_t i = 0; i < section_count; ++i) {
        const uint64_t header = section_table + 40 * i;
        if (!bytes_hold(file, header, 40)) return std::nullopt;
        const uint32_t virtual_size = *read_u32(file, header + 8);
        const uint32_t virtual_address = *read_u32(file, header + 12);
        const uint32_t raw_size = *read_u32(file, header + 16);
        const uint32_t raw_pointer = *read_u32(file, header + 20);
        const uint32_t section_flags = *read_u32(file, header + 36);

        const uint64_t room = virtual_address < image_size ? image_size - virtual_address : 0;
        const uint64_t n = std::min<uint64_t>(raw_size, room);
        uint64_t from_file = 0;
        if (n > 0 && raw_pointer != 0) {
            if (raw_pointer > file.size()) return std::nullopt;  // raw data beyond the end of the file
            from_file = std::min<uint64_t>(n, file.size() - raw_pointer);
            std::copy_n(file.begin() + raw_pointer, from_file, image.image.begin() + virtual_address);
            image.image.mark_written(virtual_address, from_file);
        }

        const uint64_t declared_start = uint64_t(image_base) + virtual_address;
        const uint64_t declared_end = declared_start + std::max(virtual_size, raw_size);
        if (declared_end >= GUEST_WINDOW_SIZE) return std::nullopt;
        // A section holds only what lies in the image: the part declared
        // past SizeOfImage has no bytes, and scanning it would only make
        // work out of nothing.
        const uint64_t image_end = uint64_t(image_base) + image_size;
        const uint64_t start = std::min(declared_start, image_end);
        const uint64_t end = std::min(declared_end, image_end);
        image.sections.push_back({uint32_t(start), uint32_t(end), (section_flags & SECTION_EXECUTABLE) != 0,
                                  uint32_t(from_file), "section " + std::to_string(i + 1)});
    }

    image.base = image_base;
    image.entry = entry_rva == 0 ? 0 : image_base + entry_rva;
    image.initial_esp = 0;
    image.is_dll = (characteristics & FILE_DLL) != 0;

    if (!bytes_hold(file, e + 0x78, 8)) return std::nullopt;
    read_pe_exports(image, *read_u32(file, e + 0x78), *read_u32(file, e + 0x7C));
    if (!bytes_hold(file, e + 0x80, 8)) return std::nullopt;
    read_pe_imports(image, *read_u32(file, e + 0x80), *read_u32(file, e + 0x84));
    if (!bytes_hold(file, e + 0xA0, 8)) return std::nullopt;
    read_pe_relocations(image, *read_u32(file, e + 0xA0), *read_u32(file, e + 0xA4));
    return image;
}
