// What every loaded image must satisfy, checked by the loader fuzz targets
// after loading and after moving it.  A broken promise aborts, which
// libFuzzer reports with the input.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "pe/image.h"

// Our fixtures' images are well below this; the 256 MiB cap itself is
// covered by the loaders' unit tests.
inline constexpr uint64_t FUZZ_MAX_IMAGE_SIZE = 1 << 20;

#define IMAGE_CHECK(condition) \
    do {                       \
        if (!(condition)) std::abort(); \
    } while (0)

inline void check_image(const LoadedImage& image) {
    const uint64_t end = uint64_t(image.base) + image.image.size();
    IMAGE_CHECK(image.image.size() <= MAX_IMAGE_SIZE);
    IMAGE_CHECK(end < 0x100000000ull);
    IMAGE_CHECK(image.entry == 0 || (image.entry >= image.base && image.entry < end));
    IMAGE_CHECK(image.initial_esp == 0 || (image.initial_esp >= image.base && image.initial_esp <= end));
    for (const ImageSection& s : image.sections) IMAGE_CHECK(s.start >= image.base && s.start <= s.end);
    for (const ImageImport& i : image.imports) IMAGE_CHECK(read_image_u32(image, i.slot).has_value());
    for (const ImageExport& e : image.exports) IMAGE_CHECK(e.address >= image.base && e.address < end);
    IMAGE_CHECK(image.imports.size() <= image.image.size());
    IMAGE_CHECK(image.exports.size() <= image.image.size());
    // The queries answer for any address.
    for (const ImageSection& s : image.sections) {
        (void)is_code_address(image, s.start);
        (void)is_code_address(image, s.end);
        (void)read_image_u32(image, s.start);
        (void)read_image_u32(image, s.end - 4);
    }
    for (uint32_t site : image.relocations) (void)read_image_u32(image, site);
    (void)code_size(image);
    // Only the written ranges are copied into guest memory: every byte
    // outside them must be zero.
    auto zero = [&](uint64_t from, uint64_t to) {
        return std::all_of(image.image.begin() + from, image.image.begin() + to, [](uint8_t b) { return b == 0; });
    };
    uint64_t at = 0;
    for (const ImageBytes::Range& r : image.image.written_ranges()) {
        IMAGE_CHECK(r.offset >= at && r.length > 0 && r.offset + r.length <= image.image.size());
        IMAGE_CHECK(zero(at, r.offset));
        at = r.offset + r.length;
    }
    IMAGE_CHECK(zero(at, image.image.size()));
}

// Whether no two relocation sites share a byte.  Moving an image whose
// sites overlap patches the shared bytes twice, and moving it back in the
// same order then need not restore them (the carries differ); that is what a
// malformed file asks for, not a fault.
inline bool sites_apart(std::vector<uint32_t> sites) {
    std::sort(sites.begin(), sites.end());
    return std::adjacent_find(sites.begin(), sites.end(), [](uint32_t a, uint32_t b) { return b - a < 4; }) ==
           sites.end();
}

// Moves the image away and back: a move either happens whole or not at all,
// and moving back restores every address, and every byte when the sites
// don't overlap.
inline void check_moves(const LoadedImage& image) {
    const uint32_t other = image.base == 0x20000000 ? 0x30000000 : 0x20000000;
    LoadedImage moved = image;
    if (!rebase_image(moved, other)) {
        // Refused only without relocations or when it would reach the top.
        uint64_t extent = image.image.size();
        for (const ImageSection& s : image.sections) extent = std::max<uint64_t>(extent, uint32_t(s.end - image.base));
        IMAGE_CHECK(image.relocations.empty() || other + extent >= 0x100000000ull);
        IMAGE_CHECK(moved.base == image.base && moved.image == image.image);
        return;
    }
    IMAGE_CHECK(moved.base == other);
    check_image(moved);
    IMAGE_CHECK(rebase_image(moved, image.base));
    IMAGE_CHECK(moved.entry == image.entry && moved.relocations == image.relocations);
    IMAGE_CHECK(moved.image == image.image || !sites_apart(image.relocations));
    IMAGE_CHECK(moved.initial_esp == image.initial_esp);
}
