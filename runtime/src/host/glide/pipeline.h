// The per-pixel arithmetic both renderers compute from a triangle's render
// state: the combine units, the compare functions, fog and blending, on
// 0..255 numbers in single precision.  The OpenGL renderer's shader computes
// the same steps.
//
// The steps work on runs of pixels: each chooses its arithmetic once for the
// run from the render state, then applies it to every pixel, so the choice
// is not made again per pixel.  One pixel is a run of one.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "host/glide/glide_state.h"

// The most pixels a step works on at once.
inline constexpr int PIPELINE_RUN = 64;

// Glide compare functions: 0 never, 1 less, 2 equal, 3 less or equal,
// 4 greater, 5 not equal, 6 greater or equal, 7 and above always.
inline bool glide_compare(uint32_t function, float value, float reference) {
    switch (function) {
        case 0: return false;
        case 1: return value < reference;
        case 2: return value == reference;
        case 3: return value <= reference;
        case 4: return value > reference;
        case 5: return value != reference;
        case 6: return value >= reference;
        default: return true;
    }
}

// keep[i] is cleared for each pixel whose value fails the compare.
inline void compare_run(uint32_t function, const float* value, const float* reference, int n, uint8_t* keep) {
    switch (function) {
        case 0: for (int i = 0; i < n; ++i) keep[i] = 0; break;
        case 1: for (int i = 0; i < n; ++i) keep[i] &= value[i] < reference[i]; break;
        case 2: for (int i = 0; i < n; ++i) keep[i] &= value[i] == reference[i]; break;
        case 3: for (int i = 0; i < n; ++i) keep[i] &= value[i] <= reference[i]; break;
        case 4: for (int i = 0; i < n; ++i) keep[i] &= value[i] > reference[i]; break;
        case 5: for (int i = 0; i < n; ++i) keep[i] &= value[i] != reference[i]; break;
        case 6: for (int i = 0; i < n; ++i) keep[i] &= value[i] >= reference[i]; break;
        default: break;
    }
}

// The inputs of one combine unit for a run of pixels, one channel each.
struct CombineRun {
    const float* local;
    const float* local_alpha;
    const float* other;
    const float* other_alpha;
    const float* texel_alpha;
};

// One channel of a run through a combine unit: the factor s divided by 255,
// the function, then clamped to 0..255 and inverted when the unit says so.
inline void combine_run(const CombineUnit& unit, const CombineRun& in, int n, float* out) {
    float s[PIPELINE_RUN];
    auto scaled = [&](const float* v) {
        for (int i = 0; i < n; ++i) s[i] = v[i] / 255.0f;
    };
    auto complement = [&](const float* v) {
        for (int i = 0; i < n; ++i) s[i] = (255 - v[i]) / 255.0f;
    };
    switch (unit.factor) {
        case 0: std::fill_n(s, n, 0.0f); break;
        case 1: scaled(in.local); break;
        case 2: scaled(in.other_alpha); break;
        case 3: scaled(in.local_alpha); break;
        case 4: scaled(in.texel_alpha); break;
        case 9: complement(in.local); break;
        case 10: complement(in.other_alpha); break;
        case 11: complement(in.local_alpha); break;
        case 12: complement(in.texel_alpha); break;
        default: std::fill_n(s, n, 1.0f); break;  // 255 / 255
    }
    const float *l = in.local, *la = in.local_alpha, *o = in.other;
    switch (unit.function) {
        case 0: std::fill_n(out, n, 0.0f); break;
        case 2: std::copy_n(la, n, out); break;
        case 3: for (int i = 0; i < n; ++i) out[i] = o[i] * s[i]; break;
        case 4: for (int i = 0; i < n; ++i) out[i] = o[i] * s[i] + l[i]; break;
        case 5: for (int i = 0; i < n; ++i) out[i] = o[i] * s[i] + la[i]; break;
        case 6: for (int i = 0; i < n; ++i) out[i] = (o[i] - l[i]) * s[i]; break;
        case 7: for (int i = 0; i < n; ++i) out[i] = (o[i] - l[i]) * s[i] + l[i]; break;
        case 8: for (int i = 0; i < n; ++i) out[i] = (o[i] - l[i]) * s[i] + la[i]; break;
        case 9: for (int i = 0; i < n; ++i) out[i] = -l[i] * s[i]; break;
        case 16: for (int i = 0; i < n; ++i) out[i] = l[i] - l[i] * s[i]; break;
        case 17: for (int i = 0; i < n; ++i) out[i] = la[i] - l[i] * s[i]; break;
        default: std::copy_n(l, n, out); break;  // 1 and the unknown functions: local
    }
    for (int i = 0; i < n; ++i) out[i] = std::min(std::max(out[i], 0.0f), 255.0f);
    if (unit.invert)
        for (int i = 0; i < n; ++i) out[i] = 255 - out[i];
}

// The inputs of one combine unit for one channel of one pixel.
struct CombineInputs {
    float local, local_alpha, other, other_alpha, texel_alpha;
};
inline float combine_channel(const CombineUnit& unit, const CombineInputs& in) {
    float out;
    combine_run(unit, {&in.local, &in.local_alpha, &in.other, &in.other_alpha, &in.texel_alpha}, 1, &out);
    return out;
}

// The w at which fog-table entry i applies: four entries for every power of
// two of w, at 8/8, 8/7, 8/6 and 8/5 of it, from w = 1.
inline float fog_table_w(unsigned i) {
    return std::ldexp(1.0f, static_cast<int>(3 + i / 4)) / static_cast<float>(8 - i % 4);
}

// The fog table's value at w, interpolated between its entries.
inline float fog_table_value(const std::array<uint8_t, 64>& table, float w) {
    const float wp = std::max(w, 1.0f);
    int e = 0;
    float m = std::frexp(wp, &e);  // wp = m * 2^e, 0.5 <= m < 1
    m *= 2;
    e -= 1;
    if (!std::isfinite(wp)) {
        e = 15;
        m = 1.9f;
    }
    const int step = (m >= 8.0f / 7) + (m >= 8.0f / 6) + (m >= 8.0f / 5);
    const unsigned i = static_cast<unsigned>(std::min(4 * std::max(e, 0) + step, 62));
    const float near = fog_table_w(i), far = fog_table_w(i + 1);
    const float t = std::clamp((w - near) / (far - near), 0.0f, 1.0f);
    const float a = table[i], b = table[i + 1];
    return a + (b - a) * (std::isnan(t) ? 1.0f : t);
}

// A blend factor on 0..1 for each pixel of a run of one channel, from the
// source alpha and the other side's channel (the destination's for a source
// factor, the source's for a destination factor), both already on 0..1.  The
// frame buffer has no alpha of its own: destination alpha counts as one.
//   number:       0     1      2           3, 4  5          6               7     8-14  15          16+
//   source:       zero  alpha  dst colour  one   1 - alpha  1 - dst colour  zero  one   one         one
//   destination:  zero  alpha  src colour  one   1 - alpha  1 - src colour  zero  one   src colour  one
inline void blend_factor_run(uint32_t factor, bool source, const float* src_alpha, const float* colour, int n,
                             float* out) {
    switch (factor) {
        case 0: case 7: std::fill_n(out, n, 0.0f); break;
        case 1: std::copy_n(src_alpha, n, out); break;
        case 2: std::copy_n(colour, n, out); break;
        case 5: for (int i = 0; i < n; ++i) out[i] = 1 - src_alpha[i]; break;
        case 6: for (int i = 0; i < n; ++i) out[i] = 1 - colour[i]; break;
        case 15:
            if (source) std::fill_n(out, n, 1.0f);
            else std::copy_n(colour, n, out);
            break;
        default: std::fill_n(out, n, 1.0f); break;
    }
}
inline bool blend_factor_reads_alpha(uint32_t factor) { return factor == 1 || factor == 5; }
inline bool blend_factor_reads_colour(uint32_t factor, bool source) {
    return factor == 2 || factor == 6 || (!source && factor == 15);
}

// One blend factor for one pixel.
inline float blend_factor(uint32_t factor, bool source, float src_alpha, float colour) {
    float out;
    blend_factor_run(factor, source, &src_alpha, &colour, 1, &out);
    return out;
}
