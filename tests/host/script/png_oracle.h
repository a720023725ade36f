// PNG files read back by libpng and checked by pngcheck: the oracles for the
// pictures the runtime writes.
#pragma once

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "support/test_system.h"

struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Decoded read_with_libpng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

// pngcheck verifies every chunk's CRC and the zlib stream's Adler-32.
inline bool pngcheck_accepts(const std::string& path) {
    return test_system::run_command("pngcheck -q '" + path + "' > /dev/null").exit_code == 0;
}
