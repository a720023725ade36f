// Buffers to rasterise into, render states written as the reference's, and
// a seeded random scene that touches every part of the per-pixel pipeline.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "host/glide/glide_state.h"
#include "host/glide_raster/raster.h"
#include "host/glide_raster/reference.h"
#include "host/pool/pool.h"

// Sets up one scene for two renderers, so that their pictures can be compared pixel by pixel.
// Target owns the buffers, the to_ functions turn the reference's types into Glide's, and
// RasterFixture collects triangles with add and rasterises them with draw. random_scene records
// each triangle both in a GlideBatch and in a list for the reference, in the same order.
// Translated textures are kept by the address of the ref::Texture, so that texture has to stay
// alive and unchanged for as long as the fixture uses it.
struct Target {
    // Depth starts at infinity, the farthest w there is, so a less comparison passes on an
    // untouched pixel.
    explicit Target(unsigned scale)
        : scale(scale), width(640 * scale), height(480 * scale), colour(std::size_t{width} * height, 0),
          depth(std::size_t{width} * height, std::numeric_limits<float>::infinity()) {}
    // Hands out pointers into the two vectors, so the result is good only while this Target lives
    // and its vectors keep their size.
    RasterTarget raster() { return RasterTarget{colour.data(), depth.data(), width, height, scale}; }
    // The scale and the sizes must stay declared before the buffers: members are initialised in
    // the order of their declaration, and the buffers take their length from width and height.
    unsigned scale;
    uint32_t width, height;
    std::vector<uint32_t> colour;
    std::vector<float> depth;
};

// The reference's render state as Glide's.
inline GlideSettings to_settings(const ref::State& st) {
    // Each drawing field of ref::State has to be copied here, or the two renderers would draw with
    // different settings. The texture is the exception: add stores it beside the settings.
    GlideSettings s;
    s.fog_table = st.fog_table;
    s.clip = st.clip;
    s.blend = {st.blend_source, st.blend_destination};
    s.constant_colour = st.constant;
    s.cull_mode = st.cull;
    s.depth_mode = st.depth_mode;
    s.depth_function = st.depth_function;
    s.alpha_function = st.alpha_function;
    s.alpha_reference = static_cast<float>(st.alpha_reference);
    s.chroma_value = st.chroma_value;
    s.fog_mode = st.fog_mode;
    s.fog_colour = st.fog_colour;
    s.colour = {st.colour.function, st.colour.factor, st.colour.local, st.colour.other, st.colour.invert};
    s.alpha = {st.alpha.function, st.alpha.factor, st.alpha.local, st.alpha.other, st.alpha.invert};
    s.s_clamp = st.s_clamp;
    s.t_clamp = st.t_clamp;
    s.depth_mask = st.depth_mask;
    s.colour_mask = st.colour_mask;
    s.chroma_mode = st.chroma;
    s.bilinear = st.bilinear;
    return s;
}

// Needs at least one level. The longer side of the top level gets scale 1 and the shorter its
// share: 64x32 gives s_scale 1 and t_scale 0.5.
inline std::shared_ptr<const GlideTexture> to_texture(const ref::Texture& t) {
    auto out = std::make_shared<GlideTexture>();
    for (const auto& l : t.levels) out->levels.push_back({l.width, l.height, l.argb});
    const auto& top = t.levels.front();
    out->s_scale = static_cast<float>(top.width) / static_cast<float>(std::max(top.width, top.height));
    out->t_scale = static_cast<float>(top.height) / static_cast<float>(std::max(top.width, top.height));
    return out;
}

inline GlideVertex to_vertex(const ref::Vertex& v) { return {v.x, v.y, v.r, v.g, v.b, v.a, v.oow, v.sow, v.tow}; }

// Per scene: one random texture and a seeded choice of state per triangle.
struct Scene {
    GlideBatch batch;
    std::vector<std::pair<ref::State, std::array<ref::Vertex, 3>>> reference;
    // Held by pointer so that the addresses stored in the reference states stay good when the
    // Scene is moved or this vector grows.
    std::vector<std::unique_ptr<ref::Texture>> textures;
};

class RasterFixture : public ::testing::Test {
protected:
    // Untextured, drawn in the constant colour.
    static ref::State flat(uint32_t colour) {
        ref::State st;
        st.constant = 0xFF000000u | colour;
        // The fields are function, factor, local, other and invert. Function 1 passes the local
        // input through, and local 1 is the constant colour.
        st.colour = {1, 0, 1, 0, false};
        return st;
    }
    // The texture's colour written as it is.
    static GlideSettings decal() {
        GlideSettings s;
        // Function 3 is other times factor; factor 8 is full strength and other 1 is the texture,
        // so the texel comes through unchanged.
        s.colour = {3, 8, 0, 1, false};
        return s;
    }

    void add(GlideBatch& batch, const ref::State& st, const std::array<ref::Vertex, 3>& t) {
        std::shared_ptr<const GlideTexture> texture;
        if (st.texture) {
            // The first visit creates an empty entry and fills it through the reference; later
            // triangles with this texture share the same GlideTexture.
            auto& held = textures_[st.texture];
            if (!held) held = to_texture(*st.texture);
            texture = held;
        }
        // The state goes in first, because the triangle's index is the last place in states.
        // Triangles never share a state here, even when their settings are equal.
        batch.states.push_back({texture, to_settings(st)});
        batch.triangles.push_back(GlideTriangle{static_cast<uint32_t>(batch.states.size() - 1),
                                                {to_vertex(t[0]), to_vertex(t[1]), to_vertex(t[2])}});
    }

    // Rasterising empties the batch, so a second drawing needs the triangles added again or a copy
    // taken before.
    void draw(GlideBatch& batch, Target& target) { raster_batch(batch, target.raster(), pool_); }

    static std::size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    // The fraction of pixels that some channel puts more than `tolerance` off.
    static double close_fraction_missed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                        int tolerance) {
        // Counts a pixel once however many channels are off, and leaves out the top byte. With a
        // tolerance of 3, 100 against 103 is close and 100 against 104 is off. The buffers must
        // not be empty, since their size is the divisor.
        std::size_t off = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255)) >
                    tolerance) {
                    ++off;
                    break;
                }
        return static_cast<double>(off) / static_cast<double>(a.size());
    }

    // All choices come from one generator in sequence, so adding, removing or moving a single pick
    // changes everything drawn after it for the same seed.
    Scene random_scene(uint32_t seed, int triangles) {
        Scene scene;
        std::mt19937 rng(seed);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
        // Positions on sixteenths of a pixel keep the reference's edge functions exact.
        auto sixteenth = [&](float lo, float hi) { return std::round(uniform(lo, hi) * 16) / 16; };

        auto texture = std::make_unique<ref::Texture>();
        // Six levels, 32x32 down to 1x1, each with its own random texels, so sampling the wrong
        // level gives visibly different colours.
        for (uint32_t side = 32; side >= 1; side /= 2) {
            ref::Texture::Level l{side, side, {}};
            for (uint32_t i = 0; i < side * side; ++i) l.argb.push_back(static_cast<uint32_t>(rng()));
            texture->levels.push_back(l);
        }
        const ref::Texture* tex = texture.get();
        scene.textures.push_back(std::move(texture));

        for (int n = 0; n < triangles; ++n) {
            ref::State st;
            // Centres may lie 40 pixels off the screen, so some triangles are cut by its borders.
            const float cx = uniform(-40, 680), cy = uniform(-40, 520), size = uniform(2, 120);
            std::array<ref::Vertex, 3> t;
            for (auto& v : t) {
                v.x = sixteenth(cx - size, cx + size);
                v.y = sixteenth(cy - size, cy + size);
                v.r = uniform(0, 255), v.g = uniform(0, 255), v.b = uniform(0, 255), v.a = uniform(0, 255);
                // Stays away from 0 because w is 1 / oow; w runs from 1 to about 100.
                v.oow = uniform(0.01f, 1.0f);
                // s and t are multiplied by oow here, as the renderers divide by it again at each
                // pixel.
                v.sow = uniform(-300, 300) * v.oow;
                v.tow = uniform(-300, 300) * v.oow;
            }
            switch (pick(8)) {
                case 0: st.colour = {1, 0, 0, 0, false}; break;  // iterated colour
                case 1: st.colour = {1, 0, 1, 0, false}; st.constant = rng(); break;
                case 2: st.texture = tex; st.colour = {3, 8, 0, 1, false}; break;  // decal
                case 3: st.texture = tex; st.colour = {3, 1, 0, 1, false}; break;  // texture x iterated
                // Blends iterated colour and texture by the texel's alpha. The chroma value is
                // taken from one of the 32 * 32 = 1024 texels of level 0, since a random colour
                // would hardly ever match.
                case 4: st.texture = tex; st.colour = {7, 4, 0, 1, false}; st.chroma = true;
                        st.chroma_value = tex->levels[0].argb[pick(1024)]; break;
                // Iterated colour times (255 - constant), plus the constant: 51 over a constant of
                // 100 gives 51 * 155 / 255 + 100 = 131, or 124 when inverted.
                case 5: st.colour = {4, 9, 1, 0, pick(2) == 1}; st.constant = rng(); break;
                case 6: st.texture = tex; st.colour = {6, 2, 1, 2, false}; st.constant = rng(); break;
                default: st.colour = {16, 3, 0, 0, false}; break;
            }
            st.alpha = {pick(3) == 0 ? 3u : 1u, 4, pick(2), 1, false};
            st.bilinear = pick(2) == 1;
            st.s_clamp = pick(2) == 1;
            st.t_clamp = pick(2) == 1;
            // The first pair, one and zero, is the opaque write, for which pixel centres on shared
            // edges go to both triangles. The others read the destination or the alpha.
            const uint32_t blends[][2] = {{4, 0}, {1, 5}, {4, 4}, {2, 0}, {6, 15}, {5, 1}};
            const auto& b = blends[pick(6)];
            st.blend_source = b[0], st.blend_destination = b[1];
            st.depth_mode = pick(2);
            st.depth_function = pick(8);
            st.depth_mask = pick(2) == 1;
            st.colour_mask = pick(8) != 0;
            st.alpha_function = pick(3) == 0 ? pick(8) : 7;
            st.alpha_reference = pick(256);
            st.cull = pick(3);
            st.fog_mode = pick(3);
            st.fog_colour = rng();
            for (auto& e : st.fog_table) e = static_cast<uint8_t>(pick(256));
            // The minima end at 299 and 199 and the maxima begin at 300 and 200, so the window is
            // never empty; the maxima reach 640 and 480 at most. Braces fix the order of the four
            // picks from left to right.
            if (pick(4) == 0) st.clip = {pick(300), pick(200), 300 + pick(341), 200 + pick(281)};
            add(scene.batch, st, t);
            scene.reference.push_back({st, t});
        }
        return scene;
    }

private:
    WorkerPool pool_{1};
    std::map<const ref::Texture*, std::shared_ptr<const GlideTexture>> textures_;
};
