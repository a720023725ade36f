// What PE and LE images share once loaded: the choice of loader, moving an
// image to another base, and the queries on it.
#include "pe/image.h"

#include <algorithm>
#include <string_view>

#include "host/mod/guest_strings.h"
#include "pe/file_bytes.h"
#include "sys/guest_memory.h"

std::optional<LoadedImage> load_image(std::span<const uint8_t> bytes) {
    if (auto pe = load_pe(bytes)) return pe;
    return load_le(bytes);
}

namespace {

// How far above its base the image reaches: its bytes, and any section that
// claims addresses past them.
uint64_t image_extent(const LoadedImage& image) {
    uint64_t extent = image.image.size();
    for (const ImageSection& s : image.sections) {
        extent = std::max<uint64_t>(extent, uint32_t(s.end - image.base));
    }
    return extent;
}

}  // namespace

bool rebase_image(LoadedImage& image, uint32_t new_base) {
    if (new_base == image.base) return true;
    // Without relocation sites nothing says which words hold addresses, so
    // the image can only stay where it was linked.
    if (image.relocations.empty()) return false;
    // The moved image must still end below the top of the 4 GiB.
    if (uint64_t(new_base) + image_extent(image) >= GUEST_WINDOW_SIZE) return false;

    const uint32_t delta = new_base - image.base;
    std::span<uint8_t> bytes(image.image);
    for (uint32_t site : image.relocations) {
        uint32_t offset = site - image.base;
        if (uint64_t(offset) + 4 <= bytes.size()) {
            write_u32(bytes, offset, *read_u32(bytes, offset) + delta);
            image.image.mark_written(offset, 4);
        }
    }
    image.base = new_base;
    if (image.entry != 0) image.entry += delta;
    if (image.initial_esp != 0) image.initial_esp += delta;
    for (uint32_t& site : image.relocations) site += delta;
    for (ImageImport& import : image.imports) import.slot += delta;
    for (ImageExport& e : image.exports) e.address += delta;
    for (ImageSection& s : image.sections) {
        s.start += delta;
        s.end += delta;
    }
    return true;
}

std::optional<uint32_t> read_image_u32(const LoadedImage& image, uint32_t address) {
    if (address < image.base) return std::nullopt;
    return read_u32(image.image, address - image.base);
}

bool is_code_address(const LoadedImage& image, uint32_t address) {
    return std::any_of(image.sections.begin(), image.sections.end(), [&](const ImageSection& s) {
        return s.executable && s.start <= address && address < s.end;
    });
}

uint64_t code_size(const LoadedImage& image) {
    uint64_t total = 0;
    for (const ImageSection& s : image.sections) {
        if (s.executable && s.end > s.start) total += s.end - s.start;
    }
    return total;
}

std::string read_image_cstr(std::span<const uint8_t> bytes, uint64_t offset) {
    return utf8_from_bytes(*bytes_string(bytes, offset));
}
