// LE files: load, check (relocation sites sorted, each inside the image),
// move to another base and back, query.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image_checks.h"
#include "le/le_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = load_le(std::span<const uint8_t>(data, size), FUZZ_MAX_IMAGE_SIZE);
    if (!image) return 0;
    IMAGE_CHECK(image->base == LE_LOAD_BASE);
    IMAGE_CHECK(std::adjacent_find(image->relocations.begin(), image->relocations.end(),
                                   [](uint32_t a, uint32_t b) { return a >= b; }) == image->relocations.end());
    for (uint32_t site : image->relocations) IMAGE_CHECK(read_image_u32(*image, site).has_value());
    for (const ImageSection& s : image->sections) IMAGE_CHECK(uint64_t(s.end) <= image->base + image->image.size());
    check_image(*image);
    check_moves(*image);
    return 0;
}
