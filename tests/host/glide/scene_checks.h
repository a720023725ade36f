// The checks that a Glide picture is a scene's reference picture within the
// scene's tolerance, and that the OpenGL renderer's picture is like another
// within the scene's OpenGL limits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scenes.h"

inline ::testing::AssertionResult is_reference_picture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                                                        const scenes::Scene& scene, const ref::Frame& expected) {
    if (width != expected.width || height != expected.height)
        return ::testing::AssertionFailure() << "a " << width << "x" << height << " picture, not " << expected.width
                                             << "x" << expected.height;
    const scenes::Comparison cmp = scenes::compare_rgb(rgb, expected.colour, scene.tolerance);
    if (static_cast<double>(cmp.beyond) > scene.fraction * static_cast<double>(expected.colour.size()))
        return ::testing::AssertionFailure() << cmp.beyond << " pixels off by more than " << scene.tolerance
                                             << ", at worst " << cmp.worst;
    return ::testing::AssertionSuccess();
}

// RGB888 bytes as 0x00RRGGBB words.
inline std::vector<uint32_t> rgb_words(const std::vector<uint8_t>& rgb) {
    std::vector<uint32_t> out(rgb.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return out;
}

// The OpenGL renderer's picture against another of the same scene (the
// reference's or the processor's, 0x00RRGGBB words): within the scene's
// OpenGL limits.  A pixel off by more than the tolerance counts as an edge
// when the other picture has a pixel within the tolerance in the 3x3 block
// around it.
inline ::testing::AssertionResult is_like_picture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                                                   const scenes::Scene& scene, const std::vector<uint32_t>& other,
                                                   const char* other_name) {
    if (rgb.size() != std::size_t{width} * height * 3 || other.size() != std::size_t{width} * height)
        return ::testing::AssertionFailure() << "a " << width << "x" << height << " picture of " << rgb.size() / 3
                                             << " pixels against " << other.size() << " of the " << other_name;
    const int tolerance = scene.gl_tolerance();
    auto near = [&](std::size_t p, uint32_t o) {
        for (int ch = 0; ch < 3; ++ch)
            if (std::abs(static_cast<int>(rgb[3 * p + ch]) - static_cast<int>((o >> (16 - 8 * ch)) & 255)) > tolerance)
                return false;
        return true;
    };
    std::size_t edges = 0, beyond = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t p = std::size_t{y} * width + x;
            if (near(p, other[p])) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int64_t nx = int64_t{x} + dx, ny = int64_t{y} + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    edge = near(p, other[static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx)]);
                }
            ++(edge ? edges : beyond);
        }
    const double pixels = static_cast<double>(std::size_t{width} * height);
    if (static_cast<double>(beyond) > scene.gl.fraction * pixels || static_cast<double>(edges) > scene.gl.edges * pixels)
        return ::testing::AssertionFailure() << "against the " << other_name << ": " << beyond
                                             << " pixels off by more than " << tolerance << " and " << edges
                                             << " edge pixels (" << scene.gl.fraction * pixels << " and "
                                             << scene.gl.edges * pixels << " allowed)";
    return ::testing::AssertionSuccess() << beyond << " pixels off, " << edges << " at edges";
}
