// The check that a Glide picture is a scene's reference picture within the
// scene's tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
