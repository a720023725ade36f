// PE files: load, check (every section inside the image), move to another base and back, query.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = load_pe(std::span<const uint8_t>(data, size), FUZZ_MAX_IMAGE_SIZE);
    if (!image) return 0;
    for (const ImageSection& s : image->sections) IMAGE_CHECK(uint64_t(s.end) <= image->base + image->image.size());
    check_image(*image);
    check_moves(*image);
    return 0;
}
