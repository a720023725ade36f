// An independent reference renderer for Glide pictures, written for the
// tests from the arithmetic Glide's drawing is defined by: every pixel is
// worked out on its own, coverage from edge functions at pixel centres,
// attributes from barycentric weights in double precision, the per-pixel
// pipeline in single precision.  The rasteriser steps its attributes along
// spans instead, so the two agree exactly where the stepping is exact
// (gradients that are powers of two) and within rounding elsewhere.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ref {

// Draws one triangle at a time into a colour and a depth buffer. Frame::draw refuses culled and
// degenerate triangles, chooses one mipmap level for the whole triangle and tests the pixel
// centres around it, and shade takes each covered pixel through depth, chroma and alpha tests,
// combining, fog, blending and the writes. The free functions do the arithmetic of single steps
// and keep no state. The buffers carry over from one draw to the next, so the order of the calls
// matters. Depth is kept as w, larger being farther.
struct Vertex {
    float x = 0, y = 0, r = 0, g = 0, b = 0, a = 255, oow = 1, sow = 0, tow = 0;
};

// Serves for both colour and alpha. Local 1 selects the constant and anything else the iterated
// value; other 1 selects the texture, 2 the constant and anything else the iterated value. The
// defaults pass the local input through.
struct Unit {
    uint32_t function = 1, factor = 0, local = 0, other = 0;
    bool invert = false;
};

// Levels run from the largest down, and there must be at least one, because level 0 sets the scale
// of s and t.
struct Texture {
    struct Level {
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> argb;  // rows top first
    };
    std::vector<Level> levels;
};

struct State {
    // Not owned: the texture must outlive the draws that use this state. Null means untextured.
    const Texture* texture = nullptr;
    // Min x, min y, max x, max y in 640x480 pixels, the maxima exclusive.
    std::array<uint32_t, 4> clip{0, 0, 640, 480};
    uint32_t blend_source = 4, blend_destination = 0;
    uint32_t constant = 0xFFFFFFFFu;
    uint32_t cull = 0, depth_mode = 0, depth_function = 1, alpha_function = 7;
    uint32_t alpha_reference = 0;
    uint32_t chroma_value = 0, fog_mode = 0, fog_colour = 0;
    std::array<uint8_t, 64> fog_table{};
    Unit colour, alpha;
    bool s_clamp = false, t_clamp = false, depth_mask = false, colour_mask = true, chroma = false, bilinear = true;

    // Exactly one and zero. Other pairs that work out the same, such as source 3 with destination
    // 0, don't count, so they follow the blended rule for pixels on an edge.
    bool plain_write() const { return blend_source == 4 && blend_destination == 0; }
};

inline float byte_of(uint32_t v, int shift) { return static_cast<float>((v >> shift) & 0xFF); }

// The number is a set of bits: 1 is less, 2 equal and 4 greater, so 3 is less or equal and 5 is
// not equal. With NaN all three comparisons are false, so of the numbers below 7 only 5 passes.
inline bool passes(uint32_t function, float value, float reference) {
    if (function >= 7) return true;
    const bool less = value < reference, equal = value == reference, greater = value > reference;
    const bool table[7] = {false, less, equal, less || equal, greater, !equal, greater || equal};
    return table[function];
}

// A combine unit on 0..255 numbers.
inline float unit_result(const Unit& u, float local, float local_alpha, float other, float other_alpha,
                         float texel_alpha) {
    // Factors without a line below, 8 among them, stay at full strength.
    float factor = 255;
    if (u.factor == 0) factor = 0;
    else if (u.factor == 1) factor = local;
    else if (u.factor == 2) factor = other_alpha;
    else if (u.factor == 3) factor = local_alpha;
    else if (u.factor == 4) factor = texel_alpha;
    else if (u.factor == 9) factor = 255 - local;
    else if (u.factor == 10) factor = 255 - other_alpha;
    else if (u.factor == 11) factor = 255 - local_alpha;
    else if (u.factor == 12) factor = 255 - texel_alpha;
    // Brings the factor to 0..1 so that a product of two byte-sized numbers stays on the 0..255
    // scale.
    const float s = factor / 255.0f;
    float v = local;
    // Function 1 and unlisted numbers keep the local value. For function 7 with other 200, local
    // 100 and factor 51, s is 0.2 and the result 100 * 0.2 + 100 = 120.
    switch (u.function) {
        case 0: v = 0; break;
        case 2: v = local_alpha; break;
        case 3: v = other * s; break;
        case 4: v = other * s + local; break;
        case 5: v = other * s + local_alpha; break;
        case 6: v = (other - local) * s; break;
        case 7: v = (other - local) * s + local; break;
        case 8: v = (other - local) * s + local_alpha; break;
        case 9: v = -local * s; break;
        case 16: v = local - local * s; break;
        case 17: v = local_alpha - local * s; break;
        default: break;
    }
    // Sums such as function 4 can pass 255 and differences can fall below 0; fog and blending
    // expect 0..255.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return u.invert ? 255 - v : v;
}

// The fog table at w: four entries a power of two, at 8/8, 8/7, 8/6, 8/5.
inline float fog_at(const std::array<uint8_t, 64>& table, float w) {
    // Entry 0 lies at w = 1, entry 4 at 2, entry 5 at 16/7 and the last, 63, at 52428.8.
    auto entry_w = [](int i) { return std::pow(2.0f, static_cast<float>(3 + i / 4)) / static_cast<float>(8 - i % 4); };
    // Finds the last entry at or before w. It stops at 62 because entry i + 1 is read too, and a w
    // below 1 stays at entry 0.
    int i = 0;
    while (i < 62 && entry_w(i + 1) <= std::max(w, 1.0f)) ++i;
    const float near = entry_w(i), far = entry_w(i + 1);
    // For w = 3 the neighbours are entry 6 at 2.667 and entry 7 at 3.2, so t is 0.625. The limits
    // on the next line hold the first and last values for a w outside the table.
    float t = (w - near) / (far - near);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return table[i] + (static_cast<float>(table[i + 1]) - table[i]) * t;
}

// Texel (x, y) of a level, wrapped or clamped.
inline uint32_t texel_at(const Texture::Level& l, int64_t x, int64_t y, bool s_clamp, bool t_clamp) {
    // C++ gives a remainder the sign of the dividend, so the size is added before the second
    // remainder: -1 in a row of 32 wraps to 31. Clamped, it becomes 0.
    auto fix = [](int64_t v, uint32_t size, bool clamp) {
        if (clamp) return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, size - 1));
        return static_cast<uint32_t>(((v % size) + size) % size);
    };
    return l.argb[fix(y, l.height, t_clamp) * l.width + fix(x, l.width, s_clamp)];
}

inline uint32_t sample(const Texture::Level& l, float s, float t, bool bilinear, bool s_clamp, bool t_clamp) {
    // Without filtering, the position is first cut to 1/256 of a texel, towards zero: -0.001
    // becomes 0 and reads texel 0, where a plain floor would go to texel -1.
    if (!bilinear)
        return texel_at(l, static_cast<int64_t>(std::floor(std::trunc(s * 256.0f) / 256.0f)),
                        static_cast<int64_t>(std::floor(std::trunc(t * 256.0f) / 256.0f)), s_clamp, t_clamp);
    // Texel centres lie at halves, so 0.5 is taken off first. For s = 2.25, gx is 1.75 * 256 =
    // 448, x0 is 1 and fx is 192: a quarter of texel 1 and three quarters of texel 2.
    const int64_t gx = static_cast<int64_t>(std::trunc((s - 0.5f) * 256.0f));
    const int64_t gy = static_cast<int64_t>(std::trunc((t - 0.5f) * 256.0f));
    // Rounding down, not towards zero, keeps fx and fy within 0..255 left of the first centre: gx
    // = -64 gives x0 = -1 and fx = 192.
    const int64_t x0 = static_cast<int64_t>(std::floor(gx / 256.0)), y0 = static_cast<int64_t>(std::floor(gy / 256.0));
    const uint32_t fx = static_cast<uint32_t>(gx - 256 * x0), fy = static_cast<uint32_t>(gy - 256 * y0);
    const uint32_t p00 = texel_at(l, x0, y0, s_clamp, t_clamp), p10 = texel_at(l, x0 + 1, y0, s_clamp, t_clamp);
    const uint32_t p01 = texel_at(l, x0, y0 + 1, s_clamp, t_clamp), p11 = texel_at(l, x0 + 1, y0 + 1, s_clamp, t_clamp);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Each division drops its remainder, across and then down. Halfway between 100 and 101
        // gives 100, and merging the steps into one would change some results by 1.
        const uint32_t top = (((p00 >> shift) & 255) * (256 - fx) + ((p10 >> shift) & 255) * fx) / 256;
        const uint32_t bottom = (((p01 >> shift) & 255) * (256 - fx) + ((p11 >> shift) & 255) * fx) / 256;
        out |= ((top * (256 - fy) + bottom * fy) / 256) << shift;
    }
    return out;
}

class Frame {
public:
    // The default depth of 0 fails every less comparison against a positive w, so scenes with
    // depth tests should pass infinity. The buffers' lengths rely on width and height being
    // declared before them.
    Frame(unsigned scale, uint32_t clear = 0, float depth = 0)
        : scale(scale), width(640 * scale), height(480 * scale),
          colour(std::size_t{width} * height, clear), depth(std::size_t{width} * height, depth) {}

    void draw(const State& st, const std::array<Vertex, 3>& v) {
        // Edge functions in render pixels, in double precision: exact for
        // positions on sixteenths of a 640x480 pixel.
        double X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            X[i] = static_cast<double>(v[i].x) * scale;
            Y[i] = static_cast<double>(v[i].y) * scale;
        }
        const double area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        // The area's sign gives the winding, with y down. The isfinite test also catches NaN,
        // which the comparisons would let through.
        if (area == 0 || !std::isfinite(area) || (st.cull == 1 && area < 0) || (st.cull == 2 && area > 0)) return;
        // Multiplying by the sign makes the inside positive for either winding, so one coverage
        // test serves both.
        const double sign = area > 0 ? 1 : -1;
        // The opposite edge of each vertex; interior where its function is above 0.
        auto edge = [&](int i, double px, double py) {
            // Edge i runs between the other two vertices. It is 0 along that line and equals the
            // absolute doubled area at vertex i, which is what makes it usable as a weight.
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            return sign * ((X[k] - X[j]) * (py - Y[j]) - (Y[k] - Y[j]) * (px - X[j]));
        };
        bool takes_zero[3];
        // Decides who gets a pixel centre exactly on an edge. Blended triangles take it on edges
        // with the inside to the right, or on level edges with the inside below. A neighbour
        // across the edge sees the opposite direction, so one of the two draws the pixel and it
        // isn't blended twice. Opaque triangles take all their edges.
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            const double ddx = -(Y[k] - Y[j]) * sign, ddy = (X[k] - X[j]) * sign;
            takes_zero[i] = st.plain_write() || ddx > 0 || (ddx == 0 && ddy > 0);
        }

        const Texture::Level* level = nullptr;
        float s_scale = 0, t_scale = 0;
        if (st.texture) choose_level(*st.texture, v, level, s_scale, t_scale);

        // Only pixels in the clip window can change; only those near the
        // triangle need the test.
        auto cut = [](double v, int64_t lo, int64_t hi) {
            // Limited to a billion before the cast, because converting a double too large for the
            // integer type is undefined.
            return std::clamp<int64_t>(static_cast<int64_t>(std::clamp(v, -1e9, 1e9)), lo, hi);
        };
        const int64_t x_begin = cut(std::floor(std::min({X[0], X[1], X[2]})) - 1, st.clip[0] * scale, width);
        const int64_t y_begin = cut(std::floor(std::min({Y[0], Y[1], Y[2]})) - 1, st.clip[1] * scale, height);
        const int64_t x_end = cut(std::ceil(std::max({X[0], X[1], X[2]})) + 2, x_begin,
                                  std::min<int64_t>(width, st.clip[2] * scale));
        const int64_t y_end = cut(std::ceil(std::max({Y[0], Y[1], Y[2]})) + 2, y_begin,
                                  std::min<int64_t>(height, st.clip[3] * scale));
        // These bounds are also the only clip test; nothing inside the loop looks at the window
        // again.
        for (int64_t y = y_begin; y < y_end; ++y)
            for (int64_t x = x_begin; x < x_end; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double w3[3];
                bool inside = true;
                for (int i = 0; i < 3; ++i) {
                    const double e = edge(i, px, py);
                    inside = inside && (e > 0 || (e == 0 && takes_zero[i]));
                    // The three edge values add up to the absolute area, so the weights add up to
                    // 1.
                    w3[i] = e / (area * sign);
                }
                if (inside) shade(st, v, w3, level, s_scale, t_scale, static_cast<std::size_t>(y) * width + x);
            }
    }

    unsigned scale;
    uint32_t width, height;
    std::vector<uint32_t> colour;
    std::vector<float> depth;

private:
    static void choose_level(const Texture& t, const std::array<Vertex, 3>& v, const Texture::Level*& level,
                             float& s_scale, float& t_scale) {
        const Texture::Level& base = t.levels[0];
        // s and t span 256 units along the longer side, so this is level-0 texels per unit: 0.25
        // for a 64-texel texture.
        const float L = static_cast<float>(std::max(base.width, base.height)) / 256.0f;
        // The gradients of s and t in level-0 texels per 640x480 pixel.
        float S[3], T[3];
        for (int i = 0; i < 3; ++i) {
            S[i] = v[i].sow / v[i].oow * L;
            T[i] = v[i].tow / v[i].oow * L;
        }
        // Uses the vertices' own positions, without the scale, so the level is the same at any
        // render size.
        const float det = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
        // Solves for the change of a value linear over the triangle from its three corners, per
        // step in x or in y.
        auto grad = [&](const float* A, bool along_x) {
            return along_x ? ((A[1] - A[0]) * (v[2].y - v[0].y) - (A[2] - A[0]) * (v[1].y - v[0].y)) / det
                           : ((A[2] - A[0]) * (v[1].x - v[0].x) - (A[1] - A[0]) * (v[2].x - v[0].x)) / det;
        };
        const float sx = grad(S, true), tx = grad(T, true), sy = grad(S, false), ty = grad(T, false);
        const float q = std::sqrt(std::max(sx * sx + tx * tx, sy * sy + ty * ty));
        // Rounds log2(q) to the nearest level, so the change from level 1 to 2 comes at q = 2.83,
        // not at 4. A q of 1 or less, or one that isn't finite, keeps level 0.
        std::size_t index = 0;
        if (q > 1 && std::isfinite(q))
            index = std::min(static_cast<std::size_t>(std::floor(std::log2(q) + 0.5f)), t.levels.size() - 1);
        level = &t.levels[index];
        s_scale = L * static_cast<float>(level->width) / static_cast<float>(base.width);
        t_scale = L * static_cast<float>(level->height) / static_cast<float>(base.height);
    }

    // A failed test returns at once and leaves both colour and depth as they were, so both writes
    // come after all the tests.
    void shade(const State& st, const std::array<Vertex, 3>& v, const double (&w3)[3], const Texture::Level* level,
               float s_scale, float t_scale, std::size_t at) {
        // The weights are applied in double and rounded to float once. oow, sow and tow are linear
        // on the screen because they are already divided by w; the colours are interpolated
        // without that correction.
        auto interpolate = [&](float Vertex::*m) {
            return static_cast<float>(w3[0] * v[0].*m + w3[1] * v[1].*m + w3[2] * v[2].*m);
        };
        const float oow = interpolate(&Vertex::oow), sow = interpolate(&Vertex::sow), tow = interpolate(&Vertex::tow);
        const float ir = interpolate(&Vertex::r), ig = interpolate(&Vertex::g), ib = interpolate(&Vertex::b);
        const float ia = interpolate(&Vertex::a);
        const float w = 1.0f / oow;
        if (st.depth_mode != 0 && !passes(st.depth_function, w, depth[at])) return;
        // Multiplying by w undoes the division, giving s and t, and the scales turn them into
        // texels of the chosen level. Untextured pixels get opaque white.
        const uint32_t texel = level ? sample(*level, sow * w * s_scale, tow * w * t_scale, st.bilinear, st.s_clamp,
                                              st.t_clamp)
                                     : 0xFFFFFFFFu;
        // Compares the texel after filtering and without its alpha, so a mix of the key and
        // another colour is kept.
        if (st.chroma && (texel & 0xFFFFFF) == (st.chroma_value & 0xFFFFFF)) return;
        const float tr = byte_of(texel, 16), tg = byte_of(texel, 8), tb = byte_of(texel, 0), ta = byte_of(texel, 24);
        const float kr = byte_of(st.constant, 16), kg = byte_of(st.constant, 8), kb = byte_of(st.constant, 0);
        const float ka = byte_of(st.constant, 24);

        const float a_local = st.alpha.local == 1 ? ka : ia;
        const float a_other = st.alpha.other == 1 ? ta : st.alpha.other == 2 ? ka : ia;
        // For the alpha unit the local and other inputs are alphas already, so they are passed
        // twice.
        const float alpha = unit_result(st.alpha, a_local, a_local, a_other, a_other, ta);
        if (!passes(st.alpha_function, alpha, static_cast<float>(st.alpha_reference))) return;

        // Choosing the constant switches the local alpha along with the three colours.
        const bool kl = st.colour.local == 1;
        const float local[3] = {kl ? kr : ir, kl ? kg : ig, kl ? kb : ib}, local_alpha = kl ? ka : ia;
        float other[3] = {ir, ig, ib}, other_alpha = ia;
        if (st.colour.other == 1) other[0] = tr, other[1] = tg, other[2] = tb, other_alpha = ta;
        if (st.colour.other == 2) other[0] = kr, other[1] = kg, other[2] = kb, other_alpha = ka;
        float out[3];
        for (int i = 0; i < 3; ++i) out[i] = unit_result(st.colour, local[i], local_alpha, other[i], other_alpha, ta);

        float f = 0;
        // The low two bits select the source: 1 is the iterated alpha and 2 the table at this
        // pixel's w. For other values f stays 0 and the colour is left alone.
        if ((st.fog_mode & 3) == 1) f = ia / 255.0f;
        if ((st.fog_mode & 3) == 2) f = fog_at(st.fog_table, w) / 255.0f;
        const float fog[3] = {byte_of(st.fog_colour, 16), byte_of(st.fog_colour, 8), byte_of(st.fog_colour, 0)};
        if (f > 0)
            for (int i = 0; i < 3; ++i) out[i] = out[i] + (fog[i] - out[i]) * f;

        // The mask holds back the colour alone; depth can still be written below.
        if (st.colour_mask) {
            uint32_t pixel = 0;
            // Read once before the loop, so all three channels blend with the old pixel.
            const uint32_t d = colour[at];
            for (int i = 0; i < 3; ++i) {
                float value = out[i];
                if (!st.plain_write()) {
                    const float dst = byte_of(d, 16 - 8 * i), src = out[i];
                    // Each side's factor gets the other side's channel. With source 1, destination
                    // 5, alpha 51, src 100 and dst 200 this is 200 * 0.8 + 100 * 0.2 = 180.
                    value = dst * factor(st.blend_destination, alpha, src, false) +
                            src * factor(st.blend_source, alpha, dst, true);
                }
                value = value < 0 ? 0 : value > 255 ? 255 : value;
                // Drops the fraction instead of rounding. Red is shifted in first and the top byte
                // stays 0.
                pixel = pixel << 8 | static_cast<uint32_t>(value);
            }
            colour[at] = pixel;
        }
        // Depends on the mask alone: w is stored even when depth_mode is 0 and nothing was
        // compared.
        if (st.depth_mask) depth[at] = w;
    }

    // A blend factor on 0..1; `colour` is the destination channel for a
    // source factor and the source channel for a destination factor.
    static float factor(uint32_t n, float alpha, float colour, bool as_source) {
        // Numbers not handled here, 3, 4 and 8 among them, end up as one. 15 differs by side: the
        // source colour for a destination factor, one for a source factor.
        if (n == 0 || n == 7) return 0;
        if (n == 1) return alpha / 255.0f;
        if (n == 2) return colour / 255.0f;
        if (n == 5) return 1 - alpha / 255.0f;
        if (n == 6) return 1 - colour / 255.0f;
        if (n == 15 && !as_source) return colour / 255.0f;
        return 1;
    }
};

}  // namespace ref
