#include "host/glide_raster/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "host/glide/pipeline.h"
#include "host/pool/pool.h"
#include "sys/fatal.h"

namespace {

struct Band {
    uint32_t first_row = 0, rows = 0;
};

// A real number as a 32-bit integer, saturated, NaN as 0.
template <typename Real>
int32_t saturate_i32(Real v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<Real>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<Real>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// A texel coordinate limited to the level (clamp) or wrapped (sizes are
// powers of two).
inline uint32_t texel_index(int32_t v, uint64_t size, bool clamp) {
    if (clamp) return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(size) - 1));
    return static_cast<uint32_t>(v) & static_cast<uint32_t>(size - 1);
}

// The texel at (s, t) in texels of the level: nearest, or four texels mixed
// in 8-bit fixed point on the packed words, red with blue and alpha with
// green.  Specialised on the filter and the two clamp modes, which hold for a
// whole triangle.
template <bool Bilinear, bool SClamp, bool TClamp>
inline uint32_t sample_level(const GlideTexture::Level& level, float s, float t) {
    const uint32_t* p = level.pixels.data();
    const uint64_t w = level.width, h = level.height;
    if constexpr (!Bilinear) {
        const int32_t x = saturate_i32(s * 256.0f) >> 8, y = saturate_i32(t * 256.0f) >> 8;
        return p[texel_index(y, h, TClamp) * w + texel_index(x, w, SClamp)];
    } else {
        const int32_t gx = saturate_i32((s - 0.5f) * 256.0f), gy = saturate_i32((t - 0.5f) * 256.0f);
        const int32_t x0 = gx >> 8, y0 = gy >> 8;
        const uint32_t fx = static_cast<uint32_t>(gx) & 255, fy = static_cast<uint32_t>(gy) & 255;
        const uint32_t ix0 = texel_index(x0, w, SClamp), ix1 = texel_index(x0 + 1, w, SClamp);
        const uint32_t iy0 = texel_index(y0, h, TClamp), iy1 = texel_index(y0 + 1, h, TClamp);
        const uint32_t p00 = p[iy0 * w + ix0], p10 = p[iy0 * w + ix1];
        const uint32_t p01 = p[iy1 * w + ix0], p11 = p[iy1 * w + ix1];
        constexpr uint32_t mask = 0x00FF00FFu;
        auto lerp = [](uint32_t a, uint32_t b, uint32_t f) { return a * (256 - f) + b * f; };
        const uint32_t rb_top = (lerp(p00 & mask, p10 & mask, fx) >> 8) & mask;
        const uint32_t rb_bottom = (lerp(p01 & mask, p11 & mask, fx) >> 8) & mask;
        const uint32_t rb = (lerp(rb_top, rb_bottom, fy) >> 8) & mask;
        const uint32_t ag_top = (lerp((p00 >> 8) & mask, (p10 >> 8) & mask, fx) >> 8) & mask;
        const uint32_t ag_bottom = (lerp((p01 >> 8) & mask, (p11 >> 8) & mask, fx) >> 8) & mask;
        const uint32_t ag = lerp(ag_top, ag_bottom, fy) & 0xFF00FF00u;
        return rb | ag;
    }
}

// The seven values interpolated across a triangle.
struct Attributes {
    float oow = 0, sow = 0, tow = 0, r = 0, g = 0, b = 0, a = 0;
};

inline Attributes vertex_attributes(const GlideVertex& v) { return {v.oow, v.sow, v.tow, v.r, v.g, v.b, v.a}; }

// One triangle ready for the pixel loops: its edges in render pixels, its
// attribute planes and what its render state asks of each pixel.
struct TriangleSetup {
    double X[3], Y[3];
    double area, sign;       // sign: 1 or -1, as the area's
    double weight_dx[3];     // change of each barycentric weight per pixel to the right
    double edge_dx[3];       // the same for the edge functions times the sign
    bool include_edge[3];    // a pixel centre exactly on edge i is covered
    int32_t min_x, min_y, max_x, max_y;  // candidate pixels, max exclusive
    Attributes values[3];
    Attributes dx;           // per pixel to the right
};

// The edge function of the edge opposite vertex i at a point.  With
// positions on 1/16 of a 640x480 pixel and the scale a whole number it is
// exact in double precision, so coverage does not depend on where a band or
// a span starts.
inline double edge_function(const TriangleSetup& t, int i, double px, double py) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    return (t.X[k] - t.X[j]) * (py - t.Y[j]) - (t.Y[k] - t.Y[j]) * (px - t.X[j]);
}

// The barycentric weight of vertex i: its edge function divided by the area.
inline double weight(const TriangleSetup& t, int i, double px, double py) {
    return edge_function(t, i, px, py) / t.area;
}

// A pixel is covered when all three weights are at least 0; the sign of a
// weight is that of its edge function times the sign of the area.
inline bool covered(const TriangleSetup& t, int32_t x, double py) {
    const double px = x + 0.5;
    for (int i = 0; i < 3; ++i) {
        const double e = edge_function(t, i, px, py) * t.sign;
        if (e < 0 || (e == 0 && !t.include_edge[i])) return false;
    }
    return true;
}

constexpr int R = PIPELINE_RUN;

// Everything the pixel loops need of one triangle's render state.  The
// constant sources are kept as whole runs, so a combine unit reads them like
// the interpolated ones.
struct PixelRun;
struct PixelProgram {
    GlideSettings st;
    const GlideTexture::Level* level = nullptr;  // none: white, opaque
    float s_texel = 1, t_texel = 1;
    // Samples the texels of a run with the triangle's filter and clamp modes.
    void (*sample)(const PixelProgram&, PixelRun&) = nullptr;
    float fog_colour[3] = {0, 0, 0};
    bool fog_iterated = false, fog_from_table = false;
    // Runs of the constant colour's r, g, b, a, of the alpha reference, and
    // of 255 (the texel of an untextured triangle).
    float constant[4][R];
    float alpha_reference[R];
    float full[R];
};

inline float channel(uint32_t pixel, int shift) { return static_cast<float>((pixel >> shift) & 255); }

// A channel clamped to 0..255 and truncated; a channel that isn't a number
// (the game's vertex colours are its own) is 0, never outside the byte.
inline uint32_t to_byte(float v) { return v > 0 ? static_cast<uint32_t>(std::min(v, 255.0f)) : 0; }

// b / 255 for every byte b, as single-precision division gives it.
constexpr auto kByteOver255 = [] {
    std::array<float, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<float>(b) / 255.0f;
    return t;
}();

// One run of a span: the interpolated values of its pixels and what the
// pipeline makes of them.
struct PixelRun {
    int n = 0;
    float oow[R], sow[R], tow[R], r[R], g[R], b[R], a[R];
    float w[R];
    uint8_t keep[R];
    uint32_t texel[R];
    float tr[R], tg[R], tb[R], ta[R];
    float alpha[R];
    float c[3][R];
};

// The texels of a run's pixels that are still drawn; the others are 0,
// which nothing reads.
template <bool Bilinear, bool SClamp, bool TClamp>
void sample_run(const PixelProgram& pp, PixelRun& run) {
    const GlideTexture::Level& level = *pp.level;
    for (int i = 0; i < run.n; ++i)
        run.texel[i] = run.keep[i] ? sample_level<Bilinear, SClamp, TClamp>(level, run.sow[i] * run.w[i] * pp.s_texel,
                                                                             run.tow[i] * run.w[i] * pp.t_texel)
                                   : 0;
}

using RunSampler = void (*)(const PixelProgram&, PixelRun&);
template <bool Bilinear>
RunSampler run_sampler(bool s_clamp, bool t_clamp) {
    if (s_clamp) return t_clamp ? sample_run<Bilinear, true, true> : sample_run<Bilinear, true, false>;
    return t_clamp ? sample_run<Bilinear, false, true> : sample_run<Bilinear, false, false>;
}

// Chroma key, alpha unit and test, colour unit, fog and blending over a run;
// the pixels to write are left in `pixels`, those dropped have keep 0.
void shade_run(const PixelProgram& pp, bool textured, PixelRun& run, uint32_t* pixels) {
    const int n = run.n;
    const float *tr = pp.full, *tg = pp.full, *tb = pp.full, *ta = pp.full;
    if (textured) {
        for (int i = 0; i < n; ++i) {
            const uint32_t t = run.texel[i];
            run.tr[i] = channel(t, 16), run.tg[i] = channel(t, 8), run.tb[i] = channel(t, 0);
            run.ta[i] = channel(t, 24);
        }
        tr = run.tr, tg = run.tg, tb = run.tb, ta = run.ta;
        if (pp.st.chroma_mode)
            for (int i = 0; i < n; ++i) run.keep[i] &= (run.texel[i] & 0xFFFFFFu) != (pp.st.chroma_value & 0xFFFFFFu);
    } else if (pp.st.chroma_mode && (pp.st.chroma_value & 0xFFFFFFu) == 0xFFFFFFu) {
        std::fill_n(run.keep, n, 0);  // the white texel of no texture is the key
    }
    const float* ka = pp.constant[3];

    const CombineUnit& au = pp.st.alpha;
    const float* local_alpha = au.local == 1 ? ka : run.a;
    const float* other_alpha = au.other == 1 ? ta : au.other == 2 ? ka : run.a;
    combine_run(au, {local_alpha, local_alpha, other_alpha, other_alpha, ta}, n, run.alpha);
    compare_run(pp.st.alpha_function, run.alpha, pp.alpha_reference, n, run.keep);

    const CombineUnit& cu = pp.st.colour;
    const bool local_constant = cu.local == 1;
    const float* local[3] = {local_constant ? pp.constant[0] : run.r, local_constant ? pp.constant[1] : run.g,
                             local_constant ? pp.constant[2] : run.b};
    const float* local_a = local_constant ? ka : run.a;
    const float* other[3] = {run.r, run.g, run.b};
    const float* other_a = run.a;
    if (cu.other == 1) other[0] = tr, other[1] = tg, other[2] = tb, other_a = ta;
    if (cu.other == 2) other[0] = pp.constant[0], other[1] = pp.constant[1], other[2] = pp.constant[2], other_a = ka;
    for (int ch = 0; ch < 3; ++ch) combine_run(cu, {local[ch], local_a, other[ch], other_a, ta}, n, run.c[ch]);

    if (pp.fog_iterated || pp.fog_from_table) {
        float f[R];
        if (pp.fog_iterated)
            for (int i = 0; i < n; ++i) f[i] = run.a[i] / 255.0f;
        else
            for (int i = 0; i < n; ++i) f[i] = fog_table_value(pp.st.fog_table, run.w[i]) / 255.0f;
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < n; ++i)
                if (f[i] > 0) run.c[ch][i] = run.c[ch][i] + (pp.fog_colour[ch] - run.c[ch][i]) * f[i];
    }

    if (pp.st.blend.plain_write()) {
        for (int i = 0; i < n; ++i)
            pixels[i] = to_byte(run.c[0][i]) << 16 | to_byte(run.c[1][i]) << 8 | to_byte(run.c[2][i]);
        return;
    }
    // Colour factors are a channel / 255 and the source alpha the combined
    // alpha / 255, each divided only when a factor reads it.
    const uint32_t sf = pp.st.blend.source, df = pp.st.blend.destination;
    float src_alpha[R];
    if (blend_factor_reads_alpha(sf) || blend_factor_reads_alpha(df))
        for (int i = 0; i < n; ++i) src_alpha[i] = run.alpha[i] / 255.0f;
    uint32_t out[R] = {};
    for (int ch = 0; ch < 3; ++ch) {
        const int shift = 16 - 8 * ch;
        float dst[R], dst_01[R], src_01[R], s_factor[R], d_factor[R];
        for (int i = 0; i < n; ++i) {
            const uint32_t d = (pixels[i] >> shift) & 255;
            dst[i] = static_cast<float>(d);
            dst_01[i] = kByteOver255[d];
        }
        if (blend_factor_reads_colour(df, false))
            for (int i = 0; i < n; ++i) src_01[i] = run.c[ch][i] / 255.0f;
        blend_factor_run(sf, true, src_alpha, dst_01, n, s_factor);
        blend_factor_run(df, false, src_alpha, src_01, n, d_factor);
        for (int i = 0; i < n; ++i)
            out[i] |= to_byte(dst[i] * d_factor[i] + run.c[ch][i] * s_factor[i]) << shift;
    }
    std::copy_n(out, n, pixels);
}

// One span of a triangle, attributes stepped along it pixel by pixel, the
// pipeline applied a run at a time.  Specialised on whether the triangle is
// textured, depth-tested and takes the decal path.
template <bool Textured, bool DepthTest, bool Decal>
void draw_span(const PixelProgram& pp, uint32_t* colour, float* depth, int32_t x0, int32_t x1, Attributes at,
               const Attributes dx) {
    PixelRun run;
    for (int32_t x = x0; x <= x1; x += run.n) {
        const int n = static_cast<int>(std::min<int64_t>(R, int64_t{x1} - x + 1));
        run.n = n;
        for (int i = 0; i < n; ++i) {
            run.oow[i] = at.oow, run.sow[i] = at.sow, run.tow[i] = at.tow;
            run.r[i] = at.r, run.g[i] = at.g, run.b[i] = at.b, run.a[i] = at.a;
            at.oow += dx.oow, at.sow += dx.sow, at.tow += dx.tow;
            at.r += dx.r, at.g += dx.g, at.b += dx.b, at.a += dx.a;
        }
        for (int i = 0; i < n; ++i) run.w[i] = 1.0f / run.oow[i];
        std::fill_n(run.keep, n, 1);
        if constexpr (DepthTest) compare_run(pp.st.depth_function, run.w, depth + x, n, run.keep);
        if constexpr (Textured) pp.sample(pp, run);
        uint32_t* row = colour + x;
        if constexpr (Decal) {
            if (pp.st.colour_mask)
                for (int i = 0; i < n; ++i)
                    if (run.keep[i]) row[i] = run.texel[i] & 0xFFFFFFu;
        } else {
            uint32_t pixels[R];
            std::copy_n(row, n, pixels);
            shade_run(pp, Textured, run, pixels);
            if (pp.st.colour_mask)
                for (int i = 0; i < n; ++i)
                    if (run.keep[i]) row[i] = pixels[i];
        }
        if (pp.st.depth_mask)
            for (int i = 0; i < n; ++i)
                if (run.keep[i]) depth[x + i] = run.w[i];
    }
}

using SpanDrawer = void (*)(const PixelProgram&, uint32_t*, float*, int32_t, int32_t, Attributes, const Attributes);

SpanDrawer span_drawer(bool textured, bool depth_test, bool decal) {
    if (decal) return depth_test ? draw_span<true, true, true> : draw_span<true, false, true>;
    if (textured) return depth_test ? draw_span<true, true, false> : draw_span<true, false, false>;
    return depth_test ? draw_span<false, true, false> : draw_span<false, false, false>;
}

// Sets up a triangle for drawing; false when nothing of it can be drawn in
// the rows first_row .. end_row - 1.
bool setup_triangle(const GlideTriangle& tri, const GlideSettings& st, const RasterTarget& target, uint32_t first_row,
                    uint32_t end_row, TriangleSetup& t) {
    const float sf = static_cast<float>(target.scale);
    const float ymin = std::min({tri.v[0].y, tri.v[1].y, tri.v[2].y});
    const float ymax = std::max({tri.v[0].y, tri.v[1].y, tri.v[2].y});
    if (static_cast<float>(end_row) <= ymin * sf || static_cast<float>(first_row) > ymax * sf) return false;

    const double s = target.scale;
    for (int i = 0; i < 3; ++i) {
        t.X[i] = static_cast<double>(tri.v[i].x) * s;
        t.Y[i] = static_cast<double>(tri.v[i].y) * s;
    }
    t.area = (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.X[2] - t.X[0]) * (t.Y[1] - t.Y[0]);
    if (t.area == 0 || !std::isfinite(t.area)) return false;
    if (st.cull_mode == 1 && t.area < 0) return false;
    if (st.cull_mode == 2 && t.area > 0) return false;

    const double min_xd = std::max({std::floor(std::min({t.X[0], t.X[1], t.X[2]})), st.clip[0] * s, 0.0});
    const double min_yd = std::max({std::floor(std::min({t.Y[0], t.Y[1], t.Y[2]})), st.clip[1] * s,
                                    static_cast<double>(first_row)});
    const double max_xd = std::min({std::ceil(std::max({t.X[0], t.X[1], t.X[2]})), st.clip[2] * s,
                                    static_cast<double>(target.width)});
    const double max_yd = std::min({std::ceil(std::max({t.Y[0], t.Y[1], t.Y[2]})), st.clip[3] * s,
                                    static_cast<double>(end_row)});
    t.min_x = saturate_i32(min_xd);
    t.min_y = saturate_i32(min_yd);
    t.max_x = saturate_i32(max_xd);
    t.max_y = saturate_i32(max_yd);
    if (!(t.min_x < t.max_x && t.min_y < t.max_y)) return false;

    // Pixels exactly on an edge belong to both triangles that share it, so
    // neighbours leave no gap.  A blending triangle takes only its top and
    // left edges, so a pixel of an edge two of them share is blended once.
    const bool blends = !st.blend.plain_write();
    t.sign = t.area > 0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        t.weight_dx[i] = -(t.Y[k] - t.Y[j]) / t.area;
        const double a = -(t.Y[k] - t.Y[j]) * t.sign, b = (t.X[k] - t.X[j]) * t.sign;
        t.edge_dx[i] = a;
        t.include_edge[i] = !blends || a > 0 || (a == 0 && b > 0);
    }

    for (int i = 0; i < 3; ++i) t.values[i] = vertex_attributes(tri.v[i]);
    auto gradient = [&](float Attributes::*m) {
        double g = 0;
        for (int i = 0; i < 3; ++i) g += t.weight_dx[i] * static_cast<double>(t.values[i].*m);
        return static_cast<float>(g);
    };
    t.dx = {gradient(&Attributes::oow), gradient(&Attributes::sow), gradient(&Attributes::tow),
            gradient(&Attributes::r),   gradient(&Attributes::g),   gradient(&Attributes::b),
            gradient(&Attributes::a)};
    return true;
}

// The attributes at a pixel centre, from the weights clamped to at least 0.
Attributes attributes_at(const TriangleSetup& t, double px, double py) {
    double b[3];
    for (int i = 0; i < 3; ++i) b[i] = std::max(weight(t, i, px, py), 0.0);
    auto at = [&](float Attributes::*m) {
        return static_cast<float>(b[0] * t.values[0].*m + b[1] * t.values[1].*m + b[2] * t.values[2].*m);
    };
    return {at(&Attributes::oow), at(&Attributes::sow), at(&Attributes::tow), at(&Attributes::r),
            at(&Attributes::g),   at(&Attributes::b),   at(&Attributes::a)};
}

// The covered pixels of one row: [first, last], empty when first > last.
// The span is computed from the edge functions' starting values and
// increments, then settled by evaluating the coverage test itself at its
// ends, so rounding in the division cannot move it.
void row_span(const TriangleSetup& t, double py, int32_t& first, int32_t& last) {
    const double px = t.min_x + 0.5;
    double lo = 0, hi = static_cast<double>(t.max_x - 1 - t.min_x);
    for (int i = 0; i < 3; ++i) {
        const double start = edge_function(t, i, px, py) * t.sign, inc = t.edge_dx[i];
        if (inc > 0) lo = std::max(lo, std::ceil(-start / inc));
        else if (inc < 0) hi = std::min(hi, std::floor(start / -inc));
        else if (start < 0 || (start == 0 && !t.include_edge[i])) hi = -1;
    }
    if (!(lo <= hi)) {
        first = 1;
        last = 0;
        return;
    }
    first = t.min_x + static_cast<int32_t>(lo);
    last = t.min_x + static_cast<int32_t>(hi);
    while (first <= last && !covered(t, first, py)) ++first;
    while (first > t.min_x && covered(t, first - 1, py)) --first;
    while (last >= first && !covered(t, last, py)) --last;
    while (last >= first && last + 1 < t.max_x && covered(t, last + 1, py)) ++last;
}

void fill_pixel_program(PixelProgram& pp, const GlideRenderState& rs, const GlideTriangle& tri, bool& decal) {
    const GlideSettings& st = rs.settings;
    pp.st = st;
    pp.level = nullptr;
    if (rs.texture && !rs.texture->levels.empty()) {
        const TextureLevelChoice choice = choose_texture_level(*rs.texture, tri);
        pp.level = &rs.texture->levels[choice.level];
        pp.s_texel = choice.s_scale;
        pp.t_texel = choice.t_scale;
        pp.sample = st.bilinear ? run_sampler<true>(st.s_clamp, st.t_clamp) : run_sampler<false>(st.s_clamp, st.t_clamp);
    }
    for (int ch = 0; ch < 3; ++ch) pp.fog_colour[ch] = channel(st.fog_colour, 16 - 8 * ch);
    pp.fog_iterated = (st.fog_mode & 3) == 1;
    pp.fog_from_table = (st.fog_mode & 3) == 2;
    // The decal path gives the picture the full pipeline gives for this state.
    const CombineUnit& cu = st.colour;
    decal = st.blend.plain_write() && pp.level && cu.function == 3 && cu.factor == 8 && cu.other == 1 &&
            !cu.invert && st.alpha_function == 7 && !st.chroma_mode && (st.fog_mode & 3) == 0;
    if (decal) return;
    const uint32_t k = st.constant_colour;
    for (int ch = 0; ch < 4; ++ch) std::fill_n(pp.constant[ch], R, channel(k, ch == 3 ? 24 : 16 - 8 * ch));
    std::fill_n(pp.alpha_reference, R, st.alpha_reference);
    std::fill_n(pp.full, R, 255.0f);
}

void raster_band(const GlideBatch& batch, const RasterTarget& target, const Band& band) {
    const uint32_t end_row = band.first_row + band.rows;
    auto program = std::make_unique<PixelProgram>();
    PixelProgram& pp = *program;
    for (const GlideTriangle& tri : batch.triangles) {
        const GlideRenderState& rs = batch.states[tri.state];
        TriangleSetup t;
        if (!setup_triangle(tri, rs.settings, target, band.first_row, end_row, t)) continue;
        bool decal = false;
        fill_pixel_program(pp, rs, tri, decal);
        const SpanDrawer draw = span_drawer(pp.level != nullptr, rs.settings.depth_mode != 0, decal);
        for (int32_t y = t.min_y; y < t.max_y; ++y) {
            const double py = y + 0.5;
            int32_t first, last;
            row_span(t, py, first, last);
            if (first > last) continue;
            const std::size_t row = static_cast<std::size_t>(y) * target.width;
            draw(pp, target.colour + row, target.depth + row, first, last, attributes_at(t, first + 0.5, py), t.dx);
        }
    }
}

}  // namespace

TextureLevelChoice choose_texture_level(const GlideTexture& texture, const GlideTriangle& tri) {
    const GlideTexture::Level& base = texture.levels.front();
    const float L = static_cast<float>(std::max(base.width, base.height)) / 256.0f;
    float S[3], T[3];
    for (int i = 0; i < 3; ++i) {
        S[i] = tri.v[i].sow / tri.v[i].oow * L;
        T[i] = tri.v[i].tow / tri.v[i].oow * L;
    }
    const float dx1 = tri.v[1].x - tri.v[0].x, dy1 = tri.v[1].y - tri.v[0].y;
    const float dx2 = tri.v[2].x - tri.v[0].x, dy2 = tri.v[2].y - tri.v[0].y;
    const float area = dx1 * dy2 - dx2 * dy1;
    const float dsdx = ((S[1] - S[0]) * dy2 - (S[2] - S[0]) * dy1) / area;
    const float dsdy = ((S[2] - S[0]) * dx1 - (S[1] - S[0]) * dx2) / area;
    const float dtdx = ((T[1] - T[0]) * dy2 - (T[2] - T[0]) * dy1) / area;
    const float dtdy = ((T[2] - T[0]) * dx1 - (T[1] - T[0]) * dx2) / area;
    const float q = std::sqrt(std::max(dsdx * dsdx + dtdx * dtdx, dsdy * dsdy + dtdy * dtdy));
    unsigned level = 0;
    if (q > 1 && std::isfinite(q)) {
        const float l = std::floor(std::log2(q) + 0.5f);
        level = static_cast<unsigned>(std::min<float>(l, static_cast<float>(texture.levels.size() - 1)));
    }
    const GlideTexture::Level& chosen = texture.levels[level];
    return {level, L * static_cast<float>(chosen.width) / static_cast<float>(base.width),
            L * static_cast<float>(chosen.height) / static_cast<float>(base.height)};
}

BandPlan plan_bands(std::size_t triangles, uint64_t workers, uint32_t height) {
    BandPlan plan;
    uint64_t divisor = 4;
    if (triangles > 63) {
        plan.participants = workers + 1;
        divisor = 4 * (workers + 1);
    }
    plan.rows_per_band = static_cast<uint32_t>(std::max<uint64_t>(height / divisor, 1));
    return plan;
}

void raster_batch(GlideBatch& batch, const RasterTarget& target, WorkerPool& pool) {
    for (const GlideTriangle& tri : batch.triangles)
        if (tri.state >= batch.states.size())
            fatal_error(fmt::format("a queued triangle has render state {} of {}", tri.state, batch.states.size()));

    const BandPlan plan = plan_bands(batch.triangles.size(), pool.workers(), target.height);
    std::vector<Band> bands;
    for (uint32_t row = 0; row < target.height; row += plan.rows_per_band)
        bands.push_back({row, std::min(plan.rows_per_band, target.height - row)});

    const GlideBatch& drawn = batch;
    share_work(pool, bands, plan.participants > 1, [&](const Band& band) { raster_band(drawn, target, band); });
    batch.clear();
}
