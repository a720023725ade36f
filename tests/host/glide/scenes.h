// Scenes drawn through Glide the way a game draws them: textures downloaded,
// the render state set call by call, triangles from guest vertex records,
// clears, 2D written through the linear frame buffer, and the buffer swap.
// Each scene also gives the front buffer it must leave, drawn by the
// reference renderer from the same description.
#pragma once

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cpu/guest_context.h"
#include "host/glide_raster/reference.h"

namespace scenes {

// A mipmap as the game downloads it: texel bytes, levels one after another.
struct Texture {
    uint32_t smallest_lod = 8, largest_lod = 8, aspect = 3, format = 0;
    std::vector<uint8_t> data;
};

struct Clear {
    uint32_t colour = 0;
    uint16_t depth = 0xFFFF;
    bool colour_mask = true, depth_mask = true;
};
struct Draw {
    ref::State state;    // its texture pointer is ignored: `texture` chooses
    int texture = -1;    // index into the scene's textures; -1 untextured
    std::vector<std::array<ref::Vertex, 3>> triangles;
};
struct Pixel {
    uint32_t x = 0, y = 0;
    uint16_t value = 0;
};
// A write lock of the back buffer with the pixel pipeline: each layer is
// written under its own blend factors and colour-combine invert.
struct Lfb {
    struct Layer {
        uint32_t blend_source = 4, blend_destination = 0;
        bool invert = false;
        std::vector<Pixel> pixels;
    };
    std::vector<Layer> layers;
};
struct Swap {};
using Step = std::variant<Clear, Draw, Lfb, Swap>;

struct Scene {
    std::string name;
    unsigned scale = 1;
    std::vector<Texture> textures;
    std::array<uint32_t, 256> palette{};
    std::vector<Step> steps;  // frames, each ended by a swap
    // How far the front buffer may be from the reference's: channel values
    // off by more than `tolerance` on at most `fraction` of the pixels.
    int tolerance = 0;
    double fraction = 0;
    // How far the OpenGL renderer's picture may be from the reference's and
    // the processor's: besides `fraction` as above, at most `edges` of the
    // pixels may differ by more than `tolerance` where the other picture
    // has a pixel within the tolerance next to them (an edge that the two
    // rasterisation rules put one pixel apart).
    // At scales that aren't a power of two the level bias log2(scale) isn't
    // a whole number, and llvmpipe's level arithmetic then mixes a few
    // percent of the next mipmap level into trilinear filtering:
    // `fractional_lod_tolerance` replaces the tolerance there when set.
    struct GlLimits {
        int tolerance = 0;
        double fraction = 0, edges = 0.001;
        int fractional_lod_tolerance = -1;
    } gl;
    int gl_tolerance() const {
        const bool whole_bias = (scale & (scale - 1)) == 0;
        return whole_bias || gl.fractional_lod_tolerance < 0 ? gl.tolerance : gl.fractional_lod_tolerance;
    }
    // The mouse cursor while the scene is drawn, in 640x480 units.
    uint32_t cursor_x = 320, cursor_y = 240;
};

// ---- Texel decoding, as the reference reads the formats.

inline uint32_t widen(uint32_t v, unsigned bits) { return v * 255 / ((1u << bits) - 1); }

inline uint32_t reference_texel(uint32_t format, uint32_t t, const std::array<uint32_t, 256>& palette) {
    auto argb = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; };
    auto rgb332 = [&](uint32_t a, uint32_t v) {
        return argb(a, widen((v >> 5) & 7, 3), widen((v >> 2) & 7, 3), widen(v & 3, 2));
    };
    const uint32_t lo = t & 0xFF, hi = (t >> 8) & 0xFF;
    switch (format) {
        case 0: return rgb332(255, lo);
        case 2: return argb(lo, 0, 0, 0);
        case 3: return argb(255, lo, lo, lo);
        case 4: return argb((lo >> 4) * 17, (lo & 15) * 17, (lo & 15) * 17, (lo & 15) * 17);
        case 5: return 0xFF000000u | (palette[lo] & 0xFFFFFF);
        case 8: return rgb332(hi, lo);
        case 10: return argb(255, widen(t >> 11, 5), widen((t >> 5) & 63, 6), widen(t & 31, 5));
        case 11: return argb((t >> 15) ? 255 : 0, widen((t >> 10) & 31, 5), widen((t >> 5) & 31, 5), widen(t & 31, 5));
        case 12: return argb(((t >> 12) & 15) * 17, ((t >> 8) & 15) * 17, ((t >> 4) & 15) * 17, (t & 15) * 17);
        case 13: return argb(hi, lo, lo, lo);
        case 14: return (hi << 24) | (palette[lo] & 0xFFFFFF);
        default: return 0xFFFF00FFu;
    }
}

inline ref::Texture reference_texture(const Texture& t, const std::array<uint32_t, 256>& palette) {
    ref::Texture out;
    const bool wide = t.format > 7;
    std::size_t at = 0;
    for (uint32_t lod = t.largest_lod; lod <= t.smallest_lod; ++lod) {
        const uint32_t side = std::max(256u >> lod, 1u);
        uint32_t w = side, h = side;
        if (t.aspect < 3) h = std::max(side >> (3 - t.aspect), 1u);
        if (t.aspect > 3) w = std::max(side >> (t.aspect - 3), 1u);
        ref::Texture::Level level{w, h, {}};
        for (uint32_t i = 0; i < w * h; ++i) {
            uint32_t texel = t.data[at++];
            if (wide) texel |= uint32_t{t.data[at++]} << 8;
            level.argb.push_back(reference_texel(t.format, texel, palette));
        }
        out.levels.push_back(level);
    }
    return out;
}

// ---- The reference's picture of a scene.

// Opaque depth-tested triangles grow by half a render pixel, in single
// precision, from their centroid.
inline std::array<ref::Vertex, 3> grown(std::array<ref::Vertex, 3> v, unsigned scale) {
    const float cx = (v[0].x + v[1].x + v[2].x) / 3.0f, cy = (v[0].y + v[1].y + v[2].y) / 3.0f;
    for (auto& p : v) {
        const float dx = p.x - cx, dy = p.y - cy, len = std::sqrt(dx * dx + dy * dy);
        if (len > 0 && std::isfinite(len)) {
            p.x += dx / len * (0.5f / static_cast<float>(scale));
            p.y += dy / len * (0.5f / static_cast<float>(scale));
        }
    }
    return v;
}

inline uint32_t widen_565(uint16_t p) {
    return widen(p >> 11, 5) << 16 | widen((p >> 5) & 63, 6) << 8 | widen(p & 31, 5);
}

// One channel of 2D over 3D, on 0..1 with both alphas 1.
inline uint32_t blend_2d(uint32_t source_factor, uint32_t destination_factor, float s, float d) {
    float sf = 1, df = 1;
    if (source_factor == 0 || source_factor == 5 || source_factor == 7 || source_factor == 15) sf = 0;
    if (source_factor == 2) sf = d;
    if (source_factor == 6) sf = 1 - d;
    if (destination_factor == 0 || destination_factor == 5 || destination_factor == 7) df = 0;
    if (destination_factor == 2 || destination_factor == 15) df = s;
    if (destination_factor == 6) df = 1 - s;
    const float v = std::min(std::max(s * sf + d * df, 0.0f), 1.0f);
    return static_cast<uint32_t>(std::round(v * 255.0f));
}

struct Counts {
    uint64_t blended = 0, copied = 0;
};

// The front buffer the scene leaves, and the 2D counts of its last frame.
// Frames that draw only 2D start from the last 3D picture with the region
// saved around the cursor put back, as the linear frame buffer does.
inline ref::Frame reference_picture(const Scene& scene, Counts* counts = nullptr) {
    ref::Frame frame(scene.scale);  // the back buffer and the depth buffer
    std::vector<uint32_t> front(frame.colour.size(), 0);
    std::optional<std::vector<uint32_t>> base;
    struct {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        std::vector<uint32_t> pixels;
    } cursor;
    bool drawn = false, base_copied = false;
    std::vector<ref::Texture> textures;
    for (const Texture& t : scene.textures) textures.push_back(reference_texture(t, scene.palette));
    Counts n, last;
    for (const Step& step : scene.steps) {
        if (const Clear* k = std::get_if<Clear>(&step)) {
            if (k->colour_mask) std::fill(frame.colour.begin(), frame.colour.end(), k->colour & 0xFFFFFF);
            if (k->depth_mask)
                std::fill(frame.depth.begin(), frame.depth.end(),
                          k->depth == 0xFFFF ? std::numeric_limits<float>::infinity() : static_cast<float>(k->depth));
            drawn |= k->colour_mask;
        } else if (const Draw* d = std::get_if<Draw>(&step)) {
            ref::State st = d->state;
            st.texture = d->texture >= 0 ? &textures[d->texture] : nullptr;
            for (const auto& t : d->triangles)
                frame.draw(st, st.plain_write() && st.depth_mode != 0 ? grown(t, scene.scale) : t);
            drawn |= !d->triangles.empty();
        } else if (const Lfb* l = std::get_if<Lfb>(&step)) {
            if (!drawn && !base_copied) {
                base_copied = true;
                if (!base) {
                    base = front;
                    for (uint32_t y = 0; y < cursor.height; ++y)
                        std::copy_n(cursor.pixels.begin() + std::size_t{y} * cursor.width, cursor.width,
                                    base->begin() + std::size_t{cursor.y + y} * frame.width + cursor.x);
                }
                frame.colour = *base;
            }
            if (drawn) {
                const int64_t s = scene.scale, cx = scene.cursor_x, cy = scene.cursor_y;
                const int64_t x0 = std::max<int64_t>(cx - 16, 0) * s, x1 = std::min<int64_t>(frame.width, (cx + 32) * s);
                const int64_t y0 = std::max<int64_t>(cy - 16, 0) * s, y1 = std::min<int64_t>(frame.height, (cy + 48) * s);
                cursor.x = static_cast<uint32_t>(x0);
                cursor.y = static_cast<uint32_t>(y0);
                cursor.width = static_cast<uint32_t>(std::max<int64_t>(x1 - x0, 0));
                cursor.height = static_cast<uint32_t>(std::max<int64_t>(y1 - y0, 0));
                cursor.pixels.clear();
                for (uint32_t y = 0; y < cursor.height; ++y) {
                    const auto row = frame.colour.begin() + std::size_t{cursor.y + y} * frame.width + cursor.x;
                    cursor.pixels.insert(cursor.pixels.end(), row, row + cursor.width);
                }
            }
            for (const Lfb::Layer& layer : l->layers) {
                const bool copy = layer.blend_source == 4 && layer.blend_destination == 0;
                (copy ? n.copied : n.blended) += layer.pixels.size();
                for (const Pixel& p : layer.pixels) {
                    uint16_t v = p.value;
                    if (layer.invert) v = static_cast<uint16_t>(~v) == 0xF81F ? 0xF81E : static_cast<uint16_t>(~v);
                    const uint32_t src = widen_565(v);
                    for (uint32_t dy = 0; dy < scene.scale; ++dy)
                        for (uint32_t dx = 0; dx < scene.scale; ++dx) {
                            uint32_t& dst = frame.colour[(std::size_t{p.y} * scene.scale + dy) * frame.width +
                                                         p.x * scene.scale + dx];
                            uint32_t out = 0;
                            for (int shift = 16; shift >= 0; shift -= 8)
                                out |= blend_2d(layer.blend_source, layer.blend_destination,
                                                static_cast<float>((src >> shift) & 255) / 255.0f,
                                                static_cast<float>((dst >> shift) & 255) / 255.0f)
                                       << shift;
                            dst = copy ? src : out;
                        }
                }
            }
        } else {
            std::swap(front, frame.colour);
            if (drawn) base.reset();
            drawn = base_copied = false;
            last = n;
            n = {};
        }
    }
    if (counts) *counts = last;
    frame.colour = std::move(front);
    return frame;
}

// ---- Playing a scene through Glide's calls.

// Where a scene goes: Glide calls by their decorated names, bytes written
// into guest memory, and the pixels written through the frame buffer, whose
// address the lock leaves in a lock description.
class GlideSink {
public:
    virtual ~GlideSink() = default;
    virtual void call(std::string_view name, std::vector<uint32_t> args) = 0;
    virtual void write(uint32_t address, const std::vector<uint8_t>& bytes) = 0;
    // The u16 at byte `offset` from the frame buffer the description at
    // `info` names.
    virtual void write_lfb(uint32_t info, uint32_t offset, uint16_t value) = 0;
};

// A sink into guest memory of this process; the calls are made by `run_call`.
class GuestMemorySink : public GlideSink {
public:
    using CallRunner = std::function<void(std::string_view name, const std::vector<uint32_t>& args)>;
    GuestMemorySink(GuestContext& c, CallRunner run_call) : c_(c), run_call_(std::move(run_call)) {}
    void call(std::string_view name, std::vector<uint32_t> args) override { run_call_(name, args); }
    void write(uint32_t address, const std::vector<uint8_t>& bytes) override {
        for (std::size_t i = 0; i < bytes.size(); ++i) store_u8(c_, address + static_cast<uint32_t>(i), bytes[i]);
    }
    void write_lfb(uint32_t info, uint32_t offset, uint16_t value) override {
        store_u16(c_, load_u32(c_, info + 4) + offset, value);
    }

private:
    GuestContext& c_;
    CallRunner run_call_;
};

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Plays the scene's frames; test data goes into guest memory from `scratch`.
// Glide must be open.
inline void play(const Scene& scene, GlideSink& sink, uint32_t scratch = 0x00400000) {
    auto take = [&](uint32_t bytes) {
        const uint32_t a = scratch;
        scratch += (bytes + 15) & ~15u;
        return a;
    };
    auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values) put_u32(out, v);
        return out;
    };
    constexpr uint32_t kNoTexture = 0x7F000000;  // a key that never holds a texture
    std::vector<uint32_t> keys;
    if (scene.palette != std::array<uint32_t, 256>{}) {
        const uint32_t table = take(1024);
        std::vector<uint8_t> bytes;
        for (uint32_t entry : scene.palette) put_u32(bytes, entry);
        sink.write(table, bytes);
        sink.call("_grTexDownloadTable@12", {0, 2, table});
    }
    for (const Texture& t : scene.textures) {
        const uint32_t data = take(static_cast<uint32_t>(t.data.size()));
        sink.write(data, t.data);
        const uint32_t info = take(20);
        sink.write(info, words({t.smallest_lod, t.largest_lod, t.aspect, t.format, data}));
        const uint32_t key = 0x00200000u + 0x10000u * static_cast<uint32_t>(keys.size());
        sink.call("_grTexDownloadMipMap@16", {0, key, 3, info});
        keys.push_back(key);
    }
    auto vertex = [&](const ref::Vertex& v) {
        const uint32_t a = take(60);
        const float fields[15] = {v.x, v.y, 0, v.r, v.g, v.b, 0, v.a, v.oow, v.sow, v.tow, v.oow, 0, 0, 0};
        std::vector<uint8_t> bytes;
        for (float f : fields) put_u32(bytes, bits(f));
        sink.write(a, bytes);
        return a;
    };
    for (const Step& step : scene.steps) {
        if (const Clear* k = std::get_if<Clear>(&step)) {
            sink.call("_grColorMask@8", {k->colour_mask, 0});
            sink.call("_grDepthMask@4", {k->depth_mask});
            sink.call("_grBufferClear@12", {k->colour, 0xFF, k->depth});
        } else if (const Draw* d = std::get_if<Draw>(&step)) {
            const ref::State& st = d->state;
            sink.call("_grColorCombine@20", {st.colour.function, st.colour.factor, st.colour.local, st.colour.other,
                                             st.colour.invert});
            sink.call("_grAlphaCombine@20", {st.alpha.function, st.alpha.factor, st.alpha.local, st.alpha.other,
                                             st.alpha.invert});
            sink.call("_grAlphaBlendFunction@16", {st.blend_source, st.blend_destination, 4, 0});
            sink.call("_grAlphaTestFunction@4", {st.alpha_function});
            sink.call("_grAlphaTestReferenceValue@4", {st.alpha_reference});
            sink.call("_grChromakeyMode@4", {st.chroma});
            sink.call("_grChromakeyValue@4", {st.chroma_value});
            sink.call("_grConstantColorValue@4", {st.constant});
            sink.call("_grCullMode@4", {st.cull});
            sink.call("_grDepthBufferMode@4", {st.depth_mode});
            sink.call("_grDepthBufferFunction@4", {st.depth_function});
            sink.call("_grDepthMask@4", {st.depth_mask});
            sink.call("_grColorMask@8", {st.colour_mask, 0});
            sink.call("_grFogMode@4", {st.fog_mode});
            sink.call("_grFogColorValue@4", {st.fog_colour});
            const uint32_t fog = take(64);
            sink.write(fog, std::vector<uint8_t>(st.fog_table.begin(), st.fog_table.end()));
            sink.call("_grFogTable@4", {fog});
            sink.call("_grClipWindow@16", {st.clip[0], st.clip[1], st.clip[2], st.clip[3]});
            sink.call("_grTexSource@16", {0, d->texture >= 0 ? keys[d->texture] : kNoTexture, 3, 0});
            sink.call("_grTexFilterMode@12", {0, st.bilinear, st.bilinear});
            sink.call("_grTexClampMode@12", {0, st.s_clamp, st.t_clamp});
            for (const auto& t : d->triangles)
                sink.call("_grDrawTriangle@12", {vertex(t[0]), vertex(t[1]), vertex(t[2])});
        } else if (const Lfb* l = std::get_if<Lfb>(&step)) {
            const uint32_t info = take(20);
            for (std::size_t i = 0; i < l->layers.size(); ++i) {
                const Lfb::Layer& layer = l->layers[i];
                sink.call("_grAlphaBlendFunction@16", {layer.blend_source, layer.blend_destination, 4, 0});
                sink.call("_grColorCombine@20", {1, 0, 0, 0, layer.invert});
                if (i == 0) sink.call("_grLfbLock@24", {1, 1, 0, 0, 1, info});
                for (const Pixel& p : layer.pixels) sink.write_lfb(info, p.y * 2048 + 2 * p.x, p.value);
            }
            sink.call("_grLfbUnlock@8", {1, 1});
        } else {
            sink.call("_grBufferSwap@4", {0});
        }
    }
}

// ---- The scenes.

inline std::array<ref::Vertex, 3> tri(ref::Vertex a, ref::Vertex b, ref::Vertex c) { return {a, b, c}; }

// A rectangle as two triangles, with s and t running from s0, t0 at its
// top left corner by ds, dt a pixel (both in Glide's 0..256 range, times oow).
inline std::vector<std::array<ref::Vertex, 3>> quad(float x0, float y0, float x1, float y1, float s0 = 0, float t0 = 0,
                                                    float ds = 0, float dt = 0, float oow = 1) {
    auto at = [&](float x, float y) {
        return ref::Vertex{x, y, 255, 255, 255, 255, oow, (s0 + (x - x0) * ds) * oow, (t0 + (y - y0) * dt) * oow};
    };
    return {tri(at(x0, y0), at(x1, y0), at(x1, y1)), tri(at(x0, y0), at(x1, y1), at(x0, y1))};
}

inline ref::State constant_colour(uint32_t argb) {
    ref::State st;
    st.constant = argb;
    st.colour = {1, 0, 1, 0, false};
    return st;
}

inline std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Texel bytes a mipmap of these LODs and aspect takes.
inline std::size_t texture_bytes(uint32_t smallest, uint32_t largest, uint32_t aspect, uint32_t format) {
    std::size_t texels = 0;
    for (uint32_t lod = largest; lod <= smallest; ++lod) {
        const uint32_t side = std::max(256u >> lod, 1u);
        uint32_t w = side, h = side;
        if (aspect < 3) h = std::max(side >> (3 - aspect), 1u);
        if (aspect > 3) w = std::max(side >> (aspect - 3), 1u);
        texels += std::size_t{w} * h;
    }
    return format > 7 ? 2 * texels : texels;
}

inline Scene named(std::string name, unsigned scale) {
    Scene s;
    s.name = std::move(name);
    s.scale = scale;
    return s;
}

inline std::vector<Scene> all_scenes() {
    std::vector<Scene> out;

    {  // Flat triangles, overlapping, some culled.
        Scene s = named("flat", 1);
        s.steps.push_back(Clear{0x102030});
        Draw a{constant_colour(0xFFFF8000),
               -1,
               {tri({40, 40}, {300, 60}, {100, 400}), tri({200, 20}, {620, 200}, {400, 460})}};
        Draw b{constant_colour(0xFF00C0FF), -1, {tri({20, 300}, {600, 280}, {320, 470.5f})}};
        Draw culled{constant_colour(0xFFFFFFFF), -1, {tri({0, 0}, {0, 479}, {639, 0})}};
        culled.state.cull = 1;
        s.steps.insert(s.steps.end(), {a, b, culled, Swap{}});
        // OpenGL: exact but at edges.
        out.push_back(s);
    }
    {  // Gouraud shading: colours interpolated across each triangle.
        Scene s = named("gouraud", 2);
        s.steps.push_back(Clear{0});
        ref::State st;
        Draw d{st, -1, {tri({10, 10, 255, 0, 0}, {630, 30, 0, 255, 0}, {320, 470, 0, 0, 255}),
                        tri({600, 400, 250, 250, 10}, {500, 470, 10, 250, 250}, {630, 300, 250, 10, 250})}};
        s.steps.insert(s.steps.end(), {d, Swap{}});
        s.tolerance = 1;
        // OpenGL rounds the interpolated colour where the processor truncates.
        s.gl.tolerance = 1;
        out.push_back(s);
    }
    {  // Depth buffering: nearer triangles win whatever the order.
        Scene s = named("depth", 1);
        s.steps.push_back(Clear{0, 0xFFFF});
        auto at = [](float x, float y, float oow) { return ref::Vertex{x, y, 255, 255, 255, 255, oow}; };
        const std::pair<uint32_t, float> layers[] = {{0xFF2040C0, 0.5f}, {0xFFE0A000, 0.1f}, {0xFF30C030, 0.25f}};
        for (int i = 0; i < 3; ++i) {
            ref::State st = constant_colour(layers[i].first);
            st.depth_mode = 1;
            st.depth_function = 1;
            st.depth_mask = true;
            const float x = 80.0f + 120 * i, oow = layers[i].second;
            s.steps.push_back(Draw{st, -1, {tri(at(x, 50, oow), at(x + 300, 80, oow), at(x + 60, 420, oow))}});
        }
        ref::State far = constant_colour(0xFFFFFFFF);
        far.depth_mode = 1;
        far.depth_function = 3;  // less or equal: loses to all of them
        s.steps.push_back(Draw{far, -1, {tri(at(0, 0, 0.05f), at(640, 0, 0.05f), at(0, 480, 0.05f))}});
        s.steps.push_back(Swap{});
        // OpenGL: exact but at edges.
        out.push_back(s);
    }
    {  // Every texel format, nearest and bilinear, blended by the texel alpha.
        Scene s = named("formats", 1);
        for (uint32_t i = 0; i < 256; ++i) s.palette[i] = 0xAA000000u | (i * 0x9E3779B9u >> 8);
        s.steps.push_back(Clear{0x406080});
        const uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        for (uint32_t f : formats) {
            Texture t{3, 3, 3, f, {}};  // 32x32
            t.data = random_bytes(texture_bytes(3, 3, 3, f), 100 + f);
            s.textures.push_back(t);
        }
        for (int filter = 0; filter < 2; ++filter)
            for (int i = 0; i < 16; ++i) {
                ref::State st;
                st.colour = {3, 8, 0, 1, false};
                st.alpha = {3, 8, 0, 1, false};
                st.blend_source = 1;
                st.blend_destination = 5;
                st.bilinear = filter == 1;
                const float x = 8.0f + 78 * (i % 8), y = 8.0f + 78 * (i / 8 + 2 * filter);
                // 32 texels over 64 pixels: half a texel a pixel.
                s.steps.push_back(Draw{st, i, quad(x, y, x + 64, y + 64, 0, 0, 4, 4)});
            }
        s.steps.push_back(Swap{});
        // OpenGL: llvmpipe's bilinear weights round otherwise than the processor's
        // 8-bit ones, and it rounds blends where the processor truncates.
        s.gl.tolerance = 3;
        s.gl.fraction = 0.0001;
        out.push_back(s);
    }
    {  // Mipmaps: the level follows how many texels a pixel covers.
        Scene s = named("mipmaps", 1);
        Texture t{8, 2, 3, 10, {}};  // 64x64 down to 1x1
        t.data = random_bytes(texture_bytes(8, 2, 3, 10), 7);
        s.textures.push_back(t);
        s.steps.push_back(Clear{0});
        const float gradients[] = {4, 8, 16, 32, 64, 128, 256};
        for (int i = 0; i < 7; ++i)
            for (int filter = 0; filter < 2; ++filter) {
                ref::State st;
                st.colour = {3, 8, 0, 1, false};
                st.bilinear = filter == 1;
                const float x = 8.0f + 88 * i, y = 8.0f + 200 * filter;
                s.steps.push_back(Draw{st, 0, quad(x, y, x + 80, y + 160, 8.3f, 24.3f, gradients[i], gradients[i])});
            }
        s.steps.push_back(Swap{});
        // OpenGL: nearest is exact; bilinear weights round otherwise.
        s.gl.tolerance = 4;
        s.gl.fractional_lod_tolerance = 12;
        out.push_back(s);
    }
    {  // Perspective: s and t divided by w, so texels shrink into the distance.
        Scene s = named("perspective", 1);
        Texture t{7, 3, 3, 12, {}};
        t.data = random_bytes(texture_bytes(7, 3, 3, 12), 9);
        s.textures.push_back(t);
        s.steps.push_back(Clear{0});
        ref::State st;
        st.colour = {3, 8, 0, 1, false};
        st.s_clamp = true;
        auto v = [](float x, float y, float oow, float sw, float tw) {
            return ref::Vertex{x, y, 255, 255, 255, 255, oow, sw * oow, tw * oow};
        };
        s.steps.push_back(Draw{st, 0, {tri(v(20, 460, 1, 0, 256), v(620, 460, 1, 256, 256), v(400, 60, 0.1f, 256, 0)),
                                       tri(v(20, 460, 1, 0, 256), v(400, 60, 0.1f, 256, 0), v(240, 60, 0.1f, 0, 0))}});
        s.steps.push_back(Swap{});
        // Rounding of the interpolated 1/w may put a texel boundary on the
        // other side of a pixel centre.
        s.tolerance = 1;
        s.fraction = 0.0005;
        // OpenGL: bilinear weights, and the texel boundaries of the perspective
        // division on the other side of a pixel centre now and then.
        s.gl.tolerance = 3;
        s.gl.fraction = 0.00005;
        out.push_back(s);
    }
    {  // Chroma key: texels of the key colour are not drawn, depth included.
        Scene s = named("chroma", 1);
        Texture t{4, 4, 3, 0, {}};  // 16x16 RGB_332
        t.data = random_bytes(256, 11);
        for (std::size_t i = 0; i < t.data.size(); i += 3) t.data[i] = 0xE3;  // magenta
        s.textures.push_back(t);
        s.steps.push_back(Clear{0x204020});
        for (int filter = 0; filter < 2; ++filter) {
            ref::State st;
            st.colour = {3, 8, 0, 1, false};
            st.chroma = true;
            st.chroma_value = 0x00FF00FF;
            st.bilinear = filter == 1;
            const float x = 40.0f + 300 * filter;
            s.steps.push_back(Draw{st, 0, quad(x, 40, x + 256, 296, 0, 0, 1, 1)});
        }
        s.steps.push_back(Swap{});
        // OpenGL: a filtered texel that rounds to the key on one renderer only.
        s.gl.tolerance = 2;
        s.gl.fraction = 0.00001;
        out.push_back(s);
    }
    {  // Alpha test and blending over a background.
        Scene s = named("alpha", 1);
        s.steps.push_back(Clear{0x000000});
        const uint32_t stripes[] = {0xFFC82020, 0xFF20C820, 0xFF2020C8, 0xFFC8C8C8};
        for (int i = 0; i < 4; ++i)
            s.steps.push_back(Draw{constant_colour(stripes[i]), -1, quad(0, 120.0f * i, 640, 120.0f * (i + 1))});
        // Alpha 0 to 256 over 256 pixels; only alpha above 128 passes.
        ref::State tested = constant_colour(0xFFFFFFFF);
        tested.alpha = {1, 0, 0, 0, false};
        tested.alpha_function = 4;
        tested.alpha_reference = 128;
        auto ramp = [](float x, float y, float a) { return ref::Vertex{x, y, 0, 0, 0, a}; };
        s.steps.push_back(Draw{tested, -1, {tri(ramp(32, 32, 0), ramp(288, 32, 256), ramp(32, 160, 0))}});
        const uint32_t blends[][2] = {{1, 5}, {4, 4}, {2, 0}, {6, 15}, {5, 1}, {0, 2}, {3, 6}};
        for (int i = 0; i < 7; ++i) {
            ref::State st = constant_colour(0x80C08040);
            st.alpha = {1, 0, 1, 0, false};  // the constant's alpha
            st.blend_source = blends[i][0];
            st.blend_destination = blends[i][1];
            const float x = 16.0f + 88 * i;
            s.steps.push_back(Draw{st, -1, quad(x, 220, x + 80, 460)});
        }
        s.steps.push_back(Swap{});
        // OpenGL rounds blends where the processor truncates.
        s.gl.tolerance = 1;
        out.push_back(s);
    }
    {  // Fog by the table at each triangle's w, and by iterated alpha.
        Scene s = named("fog", 1);
        s.steps.push_back(Clear{0, 0xFFFF});
        std::array<uint8_t, 64> table{};
        for (int i = 0; i < 64; ++i) table[i] = static_cast<uint8_t>(std::min(255, i * 6));
        for (int i = 0; i < 6; ++i) {
            ref::State st = constant_colour(0xFF20FF40);
            st.fog_mode = 2;
            st.fog_colour = 0x8080A0;
            st.fog_table = table;
            const float oow = 1.0f / static_cast<float>(1 << (2 * i)), x = 16.0f + 100 * i;
            std::vector<std::array<ref::Vertex, 3>> q = quad(x, 16, x + 90, 200, 0, 0, 0, 0, oow);
            s.steps.push_back(Draw{st, -1, q});
        }
        ref::State iterated = constant_colour(0xFFFF2020);
        iterated.fog_mode = 1;
        iterated.fog_colour = 0x0000FF;
        auto v = [](float x, float y, float a) { return ref::Vertex{x, y, 0, 0, 0, a}; };
        s.steps.push_back(Draw{iterated, -1, {tri(v(16, 240, 64), v(600, 240, 64), v(16, 460, 64)),
                                              tri(v(600, 240, 192), v(600, 460, 192), v(16, 460, 192))}});
        s.steps.push_back(Swap{});
        // OpenGL rounds the fogged colour where the processor truncates.
        s.gl.tolerance = 1;
        out.push_back(s);
    }
    {  // Clip windows at scale 3.
        Scene s = named("clipping", 3);
        s.steps.push_back(Clear{0x101010});
        const std::array<uint32_t, 4> windows[] = {{0, 0, 320, 240}, {333, 17, 601, 250}, {50, 300, 51, 470}};
        uint32_t colour = 0xFF3060C0;
        for (const auto& w : windows) {
            ref::State st = constant_colour(colour);
            st.clip = w;
            s.steps.push_back(Draw{st, -1, {tri({-50, -50}, {900, -50}, {-50, 900})}});
            colour += 0x00302010;
        }
        s.steps.push_back(Swap{});
        // OpenGL: exact but at edges.
        out.push_back(s);
    }
    {  // 2D over 3D: a copied layer, then pixels added on top, then inverted ones.
        Scene s = named("overlay", 2);
        s.steps.push_back(Clear{0x203040});
        s.steps.push_back(Draw{constant_colour(0xFF806040), -1, {tri({100, 100}, {540, 120}, {300, 420})}});
        Lfb lfb;
        Lfb::Layer copied;
        for (uint32_t y = 200; y < 216; ++y)
            for (uint32_t x = 280; x < 296; ++x)
                copied.pixels.push_back({x, y, static_cast<uint16_t>((x * 2048 + y * 37) & 0xFFFF)});
        for (Pixel& p : copied.pixels)
            if (p.value == 0xF81F) p.value = 0;
        Lfb::Layer added{4, 4, false, {}};
        for (uint32_t x = 0; x < 640; ++x) added.pixels.push_back({x, 240, 0x4208});
        Lfb::Layer inverted{4, 0, true, {}};
        for (uint32_t y = 0; y < 480; ++y) inverted.pixels.push_back({320, y, 0x07E0});
        inverted.pixels.erase(inverted.pixels.begin() + 240);  // the added row's pixel
        lfb.layers = {copied, added, inverted};
        s.steps.push_back(lfb);
        s.steps.push_back(Swap{});
        // OpenGL widens RGB565 by rounding where the processor takes the floor.
        s.gl.tolerance = 1;
        out.push_back(s);
    }
    {  // The cursor region: a frame of 3D with a cursor drawn through the
       // frame buffer, then a frame of 2D only, which starts from the 3D
       // picture without that cursor and draws it elsewhere.
        Scene s = named("cursor", 2);
        s.steps.push_back(Clear{0x203040});
        s.steps.push_back(Draw{constant_colour(0xFF806040), -1, {tri({100, 100}, {600, 150}, {250, 450})}});
        auto block = [](uint32_t x0, uint32_t y0, uint16_t value) {
            Lfb lfb;
            Lfb::Layer layer;
            for (uint32_t y = y0; y < y0 + 12; ++y)
                for (uint32_t x = x0; x < x0 + 12; ++x) layer.pixels.push_back({x, y, value});
            lfb.layers = {layer};
            return lfb;
        };
        s.steps.insert(s.steps.end(), {block(318, 238, 0xFFFF), Swap{}, block(40, 420, 0x07E0), Swap{}});
        // OpenGL: exact but at edges.
        out.push_back(s);
    }
    return out;
}

inline std::vector<std::string> scene_names() {
    std::vector<std::string> names;
    for (const Scene& s : all_scenes()) names.push_back(s.name);
    return names;
}

inline const Scene* find_scene(const std::vector<Scene>& all, std::string_view name) {
    for (const Scene& s : all)
        if (s.name == name) return &s;
    return nullptr;
}

// The worst part of two pictures: how many pixels are further apart than the
// tolerance in some channel, and the largest channel difference.
struct Comparison {
    std::size_t beyond = 0;
    int worst = 0;
};
inline Comparison compare_rgb(const std::vector<uint8_t>& rgb, const std::vector<uint32_t>& expected, int tolerance) {
    Comparison out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        int far = 0;
        for (int ch = 0; ch < 3; ++ch)
            far = std::max(far, std::abs(static_cast<int>(rgb[3 * i + ch]) -
                                         static_cast<int>((expected[i] >> (16 - 8 * ch)) & 255)));
        out.worst = std::max(out.worst, far);
        out.beyond += far > tolerance;
    }
    return out;
}

}  // namespace scenes
