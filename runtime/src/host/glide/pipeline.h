// The per-pixel arithmetic both renderers compute from a triangle's render
// state: the combine units, the compare functions, fog and blending, on
// 0..255 numbers in single precision.  The OpenGL renderer's shader computes
// the same steps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/glide/glide_state.h"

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

// The inputs of one combine unit for one channel.
struct CombineInputs {
    float local, local_alpha, other, other_alpha, texel_alpha;
};

// One channel through a combine unit: clamped to 0..255, then inverted when
// the unit says so.
inline float combine_channel(const CombineUnit& unit, const CombineInputs& in) {
    float s;
    switch (unit.factor) {
        case 0: s = 0; break;
        case 1: s = in.local; break;
        case 2: s = in.other_alpha; break;
        case 3: s = in.local_alpha; break;
        case 4: s = in.texel_alpha; break;
        case 9: s = 255 - in.local; break;
        case 10: s = 255 - in.other_alpha; break;
        case 11: s = 255 - in.local_alpha; break;
        case 12: s = 255 - in.texel_alpha; break;
        default: s = 255; break;
    }
    s = s / 255.0f;
    float v;
    switch (unit.function) {
        case 0: v = 0; break;
        case 1: v = in.local; break;
        case 2: v = in.local_alpha; break;
        case 3: v = in.other * s; break;
        case 4: v = in.other * s + in.local; break;
        case 5: v = in.other * s + in.local_alpha; break;
        case 6: v = (in.other - in.local) * s; break;
        case 7: v = (in.other - in.local) * s + in.local; break;
        case 8: v = (in.other - in.local) * s + in.local_alpha; break;
        case 9: v = -in.local * s; break;
        case 16: v = in.local - in.local * s; break;
        case 17: v = in.local_alpha - in.local * s; break;
        default: v = in.local; break;
    }
    v = std::clamp(v, 0.0f, 255.0f);
    return unit.invert ? 255 - v : v;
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

// A blend factor on 0..1 for one channel.  `src` and `dst` are the source
// and destination channel on 0..255, `src_alpha` the source alpha on 0..255.
inline float source_blend_factor(uint32_t factor, float src_alpha, float dst) {
    switch (factor) {
        case 0: case 7: return 0;
        case 1: return src_alpha / 255.0f;
        case 2: return dst / 255.0f;
        case 5: return 1 - src_alpha / 255.0f;
        case 6: return 1 - dst / 255.0f;
        default: return 1;
    }
}
inline float destination_blend_factor(uint32_t factor, float src_alpha, float src) {
    switch (factor) {
        case 0: case 7: return 0;
        case 1: return src_alpha / 255.0f;
        case 2: case 15: return src / 255.0f;
        case 5: return 1 - src_alpha / 255.0f;
        case 6: return 1 - src / 255.0f;
        default: return 1;
    }
}
