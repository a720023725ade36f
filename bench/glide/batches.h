// Three recorded batches both Glide renderers are measured on: about 3,000
// small textured triangles filtered bilinearly and depth-tested, forty
// screen-sized blended quads over each other, and textured triangles that
// only take the processor's decal path.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "host/glide/glide_state.h"

namespace bench_batches {

// Halves the side from 64 down to 1, which gives seven levels; the loop ends when 1 / 2 becomes 0.
// The same seed gives the same texels.
inline std::shared_ptr<const GlideTexture> mipmapped_texture(uint32_t seed) {
    std::mt19937 rng(seed);
    auto t = std::make_shared<GlideTexture>();
    for (uint64_t side = 64; side >= 1; side /= 2) {
        GlideTexture::Level level{side, side, std::vector<uint32_t>(side * side)};
        // The top byte is forced to 255; only the lower 24 bits are random.
        for (uint32_t& p : level.pixels) p = static_cast<uint32_t>(rng()) | 0xFF000000u;
        t->levels.push_back(std::move(level));
    }
    return t;
}

// Positions are snapped to sixteenths of a pixel: 3.14 becomes 50 / 16 = 3.125. The texture
// coordinates are stored already multiplied by oow, so s = 128 at oow 0.5 is kept as 64. Alpha is
// 255 until the caller changes it.
inline GlideVertex vertex(float x, float y, float oow, float s, float t, uint32_t rgb) {
    return {std::round(x * 16) / 16, std::round(y * 16) / 16, static_cast<float>((rgb >> 16) & 255),
            static_cast<float>((rgb >> 8) & 255), static_cast<float>(rgb & 255), 255, oow, s * oow, t * oow};
}

// A grid of small triangles over the screen, like a textured world.
inline GlideBatch small_textured_triangles(bool decal_only) {
    GlideBatch batch;
    // A fixed seed, and the same draws whichever way decal_only is set: the two variants differ in
    // their settings, not in how their triangles are made.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> jitter(-3, 3), depth(0.02f, 1.0f);
    GlideSettings st;
    st.colour = decal_only ? CombineUnit{3, 8, 0, 1, false} : CombineUnit{3, 1, 0, 1, false};
    st.bilinear = !decal_only;
    st.depth_mode = 1;
    st.depth_function = 1;
    st.depth_mask = true;
    batch.states.push_back({mipmapped_texture(2), st});
    const int columns = 50, rows = 30;  // 3,000 triangles
    const float w = 640.0f / columns, h = 480.0f / rows;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const float x = i * w, y = j * h, oow = depth(rng);
            // Setting the top bit of every channel keeps the colours at 128 or above.
            const uint32_t rgb = static_cast<uint32_t>(rng()) | 0x808080u;
            // The legs are two cells long, about 25.6 by 32 pixels, so neighbours overlap and the
            // depth test has work to do. One oow for all three corners keeps a triangle at
            // constant depth. Those at the edges reach past the screen: the last column starts at
            // 627.2 and ends near 652.8.
            batch.triangles.push_back(
                {0,
                 {vertex(x + jitter(rng), y + jitter(rng), oow, 0, 0, rgb),
                  vertex(x + 2 * w + jitter(rng), y + jitter(rng), oow, 128, 0, rgb),
                  vertex(x + jitter(rng), y + 2 * h + jitter(rng), oow, 0, 128, rgb)}});
        }
    return batch;
}

// Forty screen-sized blended quads over each other.
inline GlideBatch blended_overdraw() {
    GlideBatch batch;
    GlideSettings st;
    st.colour = {1, 0, 0, 0, false};
    st.alpha = {1, 0, 0, 0, false};
    st.blend = {1, 5};
    batch.states.push_back({nullptr, st});
    for (int n = 0; n < 40; ++n) {
        // The product outgrows 24 bits for later quads, and vertex() masks the excess away: the
        // fortieth gives 0x2850780, which is red 0x85, green 0x07, blue 0x80.
        const uint32_t rgb = 0x102030u * static_cast<uint32_t>(n + 1);
        // Neighbouring corners get complementary colours, so the colour has to be interpolated
        // across the quad.
        const GlideVertex a = vertex(0, 0, 1, 0, 0, rgb), b = vertex(640, 0, 1, 0, 0, rgb ^ 0xFFFFFF);
        const GlideVertex c = vertex(640, 480, 1, 0, 0, rgb), d = vertex(0, 480, 1, 0, 0, rgb ^ 0xFFFFFF);
        GlideVertex v[4] = {a, b, c, d};
        // Replaces the 255 that vertex() sets.
        for (GlideVertex& p : v) p.a = 96;
        batch.triangles.push_back({0, {v[0], v[1], v[2]}});
        batch.triangles.push_back({0, {v[0], v[2], v[3]}});
    }
    return batch;
}

// Built on the first call and shared by later ones. It is const, so a caller that needs to change
// a batch must copy it.
inline const GlideBatch& textured() {
    static const GlideBatch batch = small_textured_triangles(false);
    return batch;
}
inline const GlideBatch& overdraw() {
    static const GlideBatch batch = blended_overdraw();
    return batch;
}
inline const GlideBatch& decal() {
    static const GlideBatch batch = small_textured_triangles(true);
    return batch;
}

}  // namespace bench_batches
