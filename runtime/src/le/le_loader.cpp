// DOS/4GW linear executables as loaded images.  Only internal fixups are
// supported: the game's executables import nothing.
#include "le/le_loader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pe/file_bytes.h"
#include "pe/image.h"
#include "sys/guest_memory.h"

namespace {

// Fixup source types.
constexpr uint8_t SOURCE_SELECTOR = 2;
constexpr uint8_t SOURCE_OFFSET16 = 5;
constexpr uint8_t SOURCE_POINTER1632 = 6;
constexpr uint8_t SOURCE_OFFSET32 = 7;
constexpr uint8_t SOURCE_SELF_RELATIVE32 = 8;
constexpr uint8_t SOURCE_TYPE_MASK = 0x0F;
constexpr uint8_t SOURCE_LIST = 0x20;

// Fixup target flags.
constexpr uint8_t TARGET_TYPE_MASK = 0x03;  // 0: internal reference
constexpr uint8_t TARGET_ADDITIVE = 0x04;
constexpr uint8_t TARGET_OFFSET32 = 0x10;
constexpr uint8_t TARGET_ADDITIVE32 = 0x20;
constexpr uint8_t TARGET_OBJECT16 = 0x40;

// Reads the fields of one fixup record in order; any field that leaves the
// file fails the whole record.
class RecordReader {
public:
    RecordReader(std::span<const uint8_t> file, uint64_t at) : file_(file), at_(at) {}
    uint64_t position() const { return at_; }
    bool ok() const { return ok_; }
    uint32_t u8() { return take(1); }
    uint32_t u16() { return take(2); }
    uint32_t u32() { return take(4); }
    int32_t s16() { return static_cast<int16_t>(take(2)); }

private:
    uint32_t take(int size) {
        std::optional<uint32_t> v;
        if (size == 1) v = read_u8(file_, at_);
        else if (size == 2) v = read_u16(file_, at_);
        else v = read_u32(file_, at_);
        at_ += size;
        if (!v) ok_ = false;
        return v.value_or(0);
    }
    std::span<const uint8_t> file_;
    uint64_t at_;
    bool ok_ = true;
};

struct Fixups {
    std::span<const uint8_t> file;
    const std::vector<LeObject>& objects;
    ImageBytes& image;
    std::vector<uint32_t>& relocations;
};

// Applies the records in [from, to) of one page; false when the file is
// unusable.
bool apply_page_fixups(Fixups& f, uint64_t page_address, uint64_t from, uint64_t to) {
    RecordReader r(f.file, from);
    std::vector<int32_t> sources;
    while (r.position() < to) {
        const uint8_t source = r.u8();
        const uint8_t target_flags = r.u8();
        if (!r.ok() || (target_flags & TARGET_TYPE_MASK) != 0) return false;
        const uint8_t type = source & SOURCE_TYPE_MASK;
        sources.clear();
        uint32_t source_count = 1;
        if (source & SOURCE_LIST) source_count = r.u8();
        else sources.push_back(r.s16());
        const uint32_t object = target_flags & TARGET_OBJECT16 ? r.u16() : r.u8();
        uint32_t offset = 0;
        if (type != SOURCE_SELECTOR) offset = target_flags & TARGET_OFFSET32 ? r.u32() : r.u16();
        if (target_flags & TARGET_ADDITIVE) offset += target_flags & TARGET_ADDITIVE32 ? r.u32() : r.u16();
        if (source & SOURCE_LIST) {
            for (uint32_t i = 0; i < source_count; ++i) sources.push_back(r.s16());
        }
        if (!r.ok() || object == 0 || object > f.objects.size()) return false;

        const uint32_t target = f.objects[object - 1].base + offset;
        for (int32_t source_offset : sources) {
            const int64_t site = int64_t(page_address) + source_offset;
            if (site < LE_LOAD_BASE) continue;
            const uint64_t at = uint64_t(site) - LE_LOAD_BASE;
            std::span<uint8_t> bytes(f.image);
            if (!bytes_hold(bytes, at, 4)) continue;
            switch (type) {
            case SOURCE_OFFSET32:
            case SOURCE_POINTER1632:  // the selector word is left as it is
                write_u32(bytes, at, target);
                f.image.mark_written(at, 4);
                f.relocations.push_back(uint32_t(site));
                break;
            case SOURCE_OFFSET16:
                write_u16(bytes, at, static_cast<uint16_t>(target));
                f.image.mark_written(at, 2);
                break;
            case SOURCE_SELF_RELATIVE32:
                write_u32(bytes, at, target - (uint32_t(site) + 4));
                f.image.mark_written(at, 4);
                break;
            default:  // byte, selector, 16:16 pointer and the rest change nothing
                break;
            }
        }
    }
    return true;
}

// An object's sections: one for each run of bytes the file holds (a page
// table entry without a page leaves a gap) with the zero fill after it, up
// to the next run or the object's end; the first from the object's start.
// `held` gives offsets into the image.
void add_object_sections(LoadedImage& image, const LeObject& o, std::size_t index,
                         const std::vector<ImageBytes::Range>& held) {
    const std::string name = "object " + std::to_string(index + 1);
    const bool executable = (o.flags & LE_OBJECT_EXECUTABLE) != 0;
    const uint64_t end = uint64_t(o.base) + o.virtual_size;
    ImageSection piece{o.base, o.base, executable, 0, name};
    for (const ImageBytes::Range& run : held) {
        const uint64_t from = std::max<uint64_t>(LE_LOAD_BASE + run.offset, o.base);
        const uint64_t to = std::min<uint64_t>(LE_LOAD_BASE + run.offset + run.length, end);
        if (from >= to) continue;
        if (from > uint64_t(piece.start) + piece.file_size) {
            piece.end = uint32_t(from);
            image.sections.push_back(piece);
            piece.start = uint32_t(from);
            piece.file_size = 0;
        }
        piece.file_size = uint32_t(to - piece.start);
    }
    piece.end = uint32_t(end);
    image.sections.push_back(piece);
}

}  // namespace

std::optional<LeObject> read_le_object(std::span<const uint8_t> file, uint64_t table, uint64_t index) {
    const uint64_t at = table + 24 * index;
    if (!bytes_hold(file, at, 20)) return std::nullopt;
    return LeObject{*read_u32(file, at), *read_u32(file, at + 4), *read_u32(file, at + 8),
                    *read_u32(file, at + 12), *read_u32(file, at + 16)};
}

std::optional<LoadedImage> load_le(std::span<const uint8_t> file, uint64_t max_image_size) {
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
    const uint64_t l = *read_u32(file, 0x3C);
    if (!bytes_hold(file, l, 0x84) || file[l] != 'L' || file[l + 1] != 'E') return std::nullopt;
    auto header = [&](uint64_t at) { return *read_u32(file, l + at); };
    const uint32_t module_pages = header(0x14);
    const uint32_t eip_object = header(0x18);
    const uint32_t eip = header(0x1C);
    const uint32_t esp_object = header(0x20);
    const uint32_t esp = header(0x24);
    const uint32_t page_size = header(0x28);
    const uint32_t last_page_bytes = header(0x2C);
    const uint64_t object_table = l + header(0x40);
    const uint32_t object_count = header(0x44);
    const uint64_t page_table = l + header(0x48);
    const uint64_t fixup_page_table = l + header(0x68);
    const uint64_t fixup_records = l + header(0x6C);
    const uint64_t data_pages = header(0x80);

    // The whole table must be in the file before anything is allocated for it.
    if (object_count == 0 || !read_le_object(file, object_table, object_count - 1)) return std::nullopt;
    std::vector<LeObject> objects;
    objects.reserve(object_count);
    for (uint32_t i = 0; i < object_count; ++i) objects.push_back(*read_le_object(file, object_table, i));

    // Objects whose pages together need more page table entries than the
    // file holds share entries, which no sound file does; refusing them keeps
    // the work proportional to the file.
    const uint64_t page_table_room = page_table < file.size() ? (file.size() - page_table + 1) / 4 : 0;
    uint64_t total_pages = 0;
    for (const LeObject& o : objects) total_pages += o.page_count;
    if (total_pages > page_table_room) return std::nullopt;

    // Placement: the lowest object at LE_LOAD_BASE, the others at their
    // distances from it.  The image must end below the top of the 4 GiB (its
    // end is held as a 32-bit address) and keep within the size cap.
    const uint32_t lowest = std::min_element(objects.begin(), objects.end(), [](auto& a, auto& b) {
                                return a.base < b.base;
                            })->base;
    uint64_t image_end = LE_LOAD_BASE;
    for (LeObject& o : objects) {
        const uint64_t moved = uint64_t(o.base) - lowest + LE_LOAD_BASE;
        const uint64_t paged = uint64_t(o.page_count) * page_size;
        image_end = std::max(image_end, moved + std::max<uint64_t>(o.virtual_size, paged));
        if (image_end >= GUEST_WINDOW_SIZE || image_end - LE_LOAD_BASE > max_image_size) return std::nullopt;
        o.base = uint32_t(moved);
    }

    LoadedImage image;
    image.base = LE_LOAD_BASE;
    image.image = ImageBytes(image_end - LE_LOAD_BASE);

    // The runs of bytes the file holds for each object, in address order.
    std::vector<std::vector<ImageBytes::Range>> held(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const LeObject& o = objects[i];
        for (uint64_t m = 0; m < o.page_count; ++m) {
            const uint64_t index = uint64_t(o.page_table_index) + m;
            if (index == 0) return std::nullopt;
            const uint64_t entry = page_table + 4 * (index - 1);
            if (!bytes_hold(file, entry, 3)) return std::nullopt;
            const uint32_t page_number = uint32_t(file[entry]) << 16 | uint32_t(file[entry + 1]) << 8 | file[entry + 2];
            if (page_number == 0) continue;
            const uint64_t from = data_pages + uint64_t(page_number - 1) * page_size;
            if (from > file.size()) return std::nullopt;
            // The module's last page may be shorter, never longer, than a page.
            uint64_t length = index == module_pages ? std::min(last_page_bytes, page_size) : page_size;
            length = std::min<uint64_t>(length, file.size() - from);
            const uint64_t to = (o.base - LE_LOAD_BASE) + m * page_size;
            std::copy_n(file.begin() + from, length, image.image.begin() + to);
            image.image.mark_written(to, length);
            if (length == 0) continue;
            if (!held[i].empty() && held[i].back().offset + held[i].back().length == to)
                held[i].back().length += length;
            else
                held[i].push_back({to, length});
        }
    }

    // Each byte of the fixup record table belongs to one page in a sound
    // file; pages whose record ranges add up to more than the file overlap,
    // and are refused so that crafted tables can't multiply the work.
    Fixups fixups{file, objects, image.image, image.relocations};
    uint64_t record_bytes = 0;
    for (const LeObject& o : objects) {
        for (uint64_t m = 0; m < o.page_count; ++m) {
            const uint64_t k = uint64_t(o.page_table_index) + m - 1;
            auto first = read_u32(file, fixup_page_table + 4 * k);
            auto last = read_u32(file, fixup_page_table + 4 * (k + 1));
            if (!first || !last) return std::nullopt;
            if (*first >= *last) continue;
            record_bytes += *last - *first;
            if (record_bytes > file.size()) return std::nullopt;
            if (!apply_page_fixups(fixups, o.base + m * page_size, fixup_records + *first, fixup_records + *last)) {
                return std::nullopt;
            }
        }
    }
    std::sort(image.relocations.begin(), image.relocations.end());
    image.relocations.erase(std::unique(image.relocations.begin(), image.relocations.end()), image.relocations.end());

    if (eip_object == 0 || eip_object > object_count || esp_object == 0 || esp_object > object_count) {
        return std::nullopt;
    }
    // The entry point must lie in the image, the stack at most at its end.
    const uint64_t entry = uint64_t(objects[eip_object - 1].base) + eip;
    const uint64_t stack = uint64_t(objects[esp_object - 1].base) + esp;
    if (entry >= image_end || stack > image_end) return std::nullopt;
    image.entry = uint32_t(entry);
    image.initial_esp = uint32_t(stack);
    for (std::size_t i = 0; i < objects.size(); ++i) add_object_sections(image, objects[i], i, held[i]);
    return image;
}
