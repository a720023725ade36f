// Textures: the system has no texture memory of its own.  It answers the
// memory queries as a 4 MiB board would, and at each download decodes every
// level of the mipmap into 0xAARRGGBB pixels, kept under a key: the
// download's start address, or an allocation's index with the top bit set.
#include <algorithm>

#include "cpu/guest_context.h"
#include "host/glide/glide_calls.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t kTextureMemory = 0x400000;
// Keeps allocation keys apart from the start addresses the queries offer, which end at 0x400000:
// allocation 3 has the key 0x80000003.
constexpr uint32_t kAllocationKey = 0x80000000u;
constexpr uint32_t kSmallestLevel = 8;  // LOD 8 is one texel on the long side
// Aspects run from 0 (8 wide to 1 high) through 3 (square) to 6 (1 wide to 8 high).
constexpr uint32_t kLastAspect = 6;
constexpr uint32_t kMagenta = 0xFFFF00FFu;  // formats without a decoding

// An n-bit channel widened to 8 bits: floor(v x 255 / (2^n - 1)).
constexpr uint32_t widen(uint32_t v, unsigned bits) { return v * 255 / ((1u << bits) - 1); }

// Nothing is masked here: each channel must already fit in 8 bits, or it would spill into the one
// above it.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Three bits of red on top, three of green, two of blue. 0x92 splits into 4, 4 and 2, which widen
// to 145, 145 and 170.
uint32_t rgb_332(uint32_t a, uint32_t v) {
    return argb(a, widen(v >> 5 & 7, 3), widen(v >> 2 & 7, 3), widen(v & 3, 2));
}

// Levels with at most 1 texel on the long side sit below the smallest Glide
// LOD; the guest's numbers are held to Glide's range before they size or
// loop anything.
uint32_t bounded_lod(uint32_t lod) { return std::min(lod, kSmallestLevel); }

}  // namespace

// The LOD sets the long side, 256 >> lod, and the aspect's distance from 3 says how often the
// short side is halved. LOD 2 with aspect 1 is 64x16, and with aspect 5 it is 16x64. A short side
// that would shift down to 0 stays 1: LOD 7 with aspect 0 is 2x1.
LevelSize texture_level_size(uint32_t lod, uint32_t aspect) {
    const uint32_t side = std::max(256u >> bounded_lod(lod), 1u);
    aspect = std::min(aspect, kLastAspect);
    if (aspect <= 3) return {side, std::max(side >> (3 - aspect), 1u)};
    return {std::max(side >> (aspect - 3), 1u), side};
}

uint32_t texture_bytes_needed(uint32_t smallest_lod, uint32_t largest_lod, uint32_t aspect, uint32_t format) {
    // LOD numbers run against size, so the smallest level has the larger number. A reversed pair
    // names no levels and needs no memory.
    if (smallest_lod < largest_lod) return 0;
    uint32_t texels = 0;
    // Both ends are bounded, so numbers above 8 collapse onto LOD 8 and the loop stays within nine
    // levels, whatever the game passes.
    for (uint32_t lod = bounded_lod(largest_lod); lod <= bounded_lod(smallest_lod); ++lod) {
        const LevelSize size = texture_level_size(lod, aspect);
        texels += size.width * size.height;
    }
    // Formats 8 and up have two bytes a texel. The sum is then rounded up to a multiple of 8: LODs
    // 7 to 8, square, in 16 bits are 4 + 1 texels, 10 bytes, answered as 16.
    const uint32_t bytes = format > 7 ? texels * 2 : texels;
    return (bytes + 7) & ~7u;
}

// `t` is the raw texel, 8 or 16 bits by format. The palette matters to formats 5 and 14 alone;
// there its top byte is dropped and alpha is 255 or the texel's high byte.
uint32_t decode_texel(uint32_t format, uint32_t t, const std::array<uint32_t, 256>& palette) {
    switch (format) {
        case 0: return rgb_332(255, t & 0xFF);                                          // RGB_332
        case 2: return argb(t & 0xFF, 0, 0, 0);                                         // ALPHA_8
        case 3: return argb(255, t & 0xFF, t & 0xFF, t & 0xFF);                         // INTENSITY_8
        case 4: {                                                                        // ALPHA_INTENSITY_44
            const uint32_t i = widen(t & 15, 4);
            return argb(widen(t >> 4 & 15, 4), i, i, i);
        }
        case 5: return 0xFF000000u | (palette[t & 0xFF] & 0xFFFFFFu);                   // P_8
        case 8: return rgb_332(t >> 8 & 0xFF, t & 0xFF);                                // ARGB_8332
        case 10: return argb(255, widen(t >> 11 & 31, 5), widen(t >> 5 & 63, 6), widen(t & 31, 5));  // RGB_565
        case 11: return argb(t & 0x8000 ? 255 : 0, widen(t >> 10 & 31, 5), widen(t >> 5 & 31, 5),
                             widen(t & 31, 5));                                          // ARGB_1555
        case 12: return argb(widen(t >> 12 & 15, 4), widen(t >> 8 & 15, 4), widen(t >> 4 & 15, 4),
                             widen(t & 15, 4));                                          // ARGB_4444
        case 13: return argb(t >> 8 & 0xFF, t & 0xFF, t & 0xFF, t & 0xFF);             // ALPHA_INTENSITY_88
        case 14: return (t >> 8 & 0xFF) << 24 | (palette[t & 0xFF] & 0xFFFFFFu);        // AP_88
        default: return kMagenta;                                                        // YIQ and reserved
    }
}

void convert_mipmaps(GuestContext& c, GlideState& g, uint32_t key, uint32_t smallest_lod, uint32_t largest_lod,
                     uint32_t aspect, uint32_t format, uint32_t data) {
    // A download whose smallest LOD is above its largest has no levels and
    // cannot be sampled: the key then holds no texture, and triangles that
    // select it are drawn untextured.
    if (smallest_lod < largest_lod) {
        // Triangles already queued with the old texture still draw with it, because their render
        // state shares ownership.
        g.textures.erase(key);
        return;
    }
    // Must agree with the format split in texture_bytes_needed, or the game would reserve a
    // different size from the one read here.
    const unsigned texel_bytes = format > 7 ? 2 : 1;
    // Texels past the top of the 4 GiB guest space read as 0.
    uint64_t offset = 0;
    // Asking for the longest possible range yields the number of bytes that can be read from
    // `data` on.
    const uint64_t readable = clamp_guest_range(data, ~uint64_t{0});
    // Hands out texels in storage order, with no padding between rows or levels. The offset moves
    // on even past the readable end, and a two-byte texel that straddles the end reads as 0 whole.
    auto next_texel = [&]() -> uint32_t {
        uint32_t v = 0;
        if (offset + texel_bytes <= readable)
            v = texel_bytes == 2 ? load_u16(c, static_cast<uint32_t>(data + offset))
                                 : load_u8(c, static_cast<uint32_t>(data + offset));
        offset += texel_bytes;
        return v;
    };

    // Each download makes a new object instead of overwriting the old one. Queued render states
    // and the OpenGL copies hold textures by pointer and tell them apart by it, so changed pixels
    // in an old object would go unnoticed.
    auto texture = std::make_shared<GlideTexture>();
    // The data holds the largest level first, so the levels are read in that order and levels[0]
    // is the largest.
    for (uint32_t lod = bounded_lod(largest_lod); lod <= bounded_lod(smallest_lod); ++lod) {
        const LevelSize size = texture_level_size(lod, aspect);
        GlideTexture::Level level{size.width, size.height, {}};
        level.pixels.resize(std::size_t{size.width} * size.height);
        // The palette is applied at decoding: a palette loaded later affects later downloads, not
        // these pixels.
        for (uint32_t& p : level.pixels) p = decode_texel(format, next_texel(), g.palette);
        texture->levels.push_back(std::move(level));
    }
    // There is at least one level: the reversed case has returned above, and bounding both LODs
    // keeps their order.
    const GlideTexture::Level& top = texture->levels.front();
    const float long_side = static_cast<float>(std::max(top.width, top.height));
    // The long side gets scale 1 and the short side its fraction of it: a 256x64 texture has
    // s_scale 1 and t_scale 0.25.
    texture->s_scale = static_cast<float>(top.width) / long_side;
    texture->t_scale = static_cast<float>(top.height) / long_side;
    g.textures[key] = std::move(texture);
}

void guTexMemQueryAvail(GuestContext& c) { glide_return(c, kTextureMemory, 1); }
void grTexMinAddress(GuestContext& c) { glide_return(c, 0, 1); }
void grTexMaxAddress(GuestContext& c) { glide_return(c, kTextureMemory, 1); }

void grTexCalcMemRequired(GuestContext& c) {
    glide_return(c, texture_bytes_needed(glide_arg(c, 0), glide_arg(c, 1), glide_arg(c, 2), glide_arg(c, 3)), 4);
}

void grTexTextureMemRequired(GuestContext& c) {
    // The texture description in guest memory starts with four 32-bit words: smallest LOD, largest
    // LOD, aspect and format. The download call also reads the data pointer at offset 16.
    const uint32_t info = glide_arg(c, 1);
    glide_return(c, texture_bytes_needed(load_u32(c, info), load_u32(c, info + 4), load_u32(c, info + 8),
                                         load_u32(c, info + 12)),
                 2);
}

void guTexAllocateMemory(GuestContext& c) {
    uint32_t index = 0;
    if (GlideState* g = open_glide(c)) {
        // The index is taken before the push, so it names the entry about to be added.
        // guTexDownloadMipMap and guTexSource take it back as their argument.
        index = static_cast<uint32_t>(g->allocations.size());
        // Arguments 6 to 8 are the two LODs and the aspect, 4 the format, 9 and 10 the clamps.
        // Either filter, 11 or 12, being nonzero makes the texture bilinear.
        g->allocations.push_back(TextureAllocation{glide_arg(c, 6), glide_arg(c, 7), glide_arg(c, 8), glide_arg(c, 4),
                                                   glide_arg(c, 9) != 0, glide_arg(c, 10) != 0,
                                                   glide_arg(c, 11) != 0 || glide_arg(c, 12) != 0});
    }
    glide_return(c, index, 15);
}

void guTexMemReset(GuestContext& c) {
    // Indices start again at 0. This drops the allocation list, not the decoded textures, which
    // stay under their keys.
    if (GlideState* g = open_glide(c)) g->allocations.clear();
    glide_return(c, 0, 0);
}

void grTexDownloadMipMap(GuestContext& c) {
    const uint32_t start = glide_arg(c, 1), info = glide_arg(c, 3);
    if (GlideState* g = open_glide(c))
        convert_mipmaps(c, *g, start, load_u32(c, info), load_u32(c, info + 4), load_u32(c, info + 8),
                        load_u32(c, info + 12), load_u32(c, info + 16));
    glide_return(c, 0, 4);
}

void guTexDownloadMipMap(GuestContext& c) {
    const uint32_t index = glide_arg(c, 0), data = glide_arg(c, 1);
    // An index that was never handed out downloads nothing, but the call still returns normally.
    if (GlideState* g = open_glide(c); g && index < g->allocations.size()) {
        const TextureAllocation a = g->allocations[index];
        convert_mipmaps(c, *g, index | kAllocationKey, a.smallest_lod, a.largest_lod, a.aspect, a.format, data);
    }
    glide_return(c, 0, 3);
}

void grTexDownloadTable(GuestContext& c) {
    // Table type 2 is the palette, 256 words of 0xRRGGBB. Other types are accepted and ignored.
    const uint32_t type = glide_arg(c, 1), data = glide_arg(c, 2);
    if (GlideState* g = open_glide(c); g && type == 2)
        for (uint32_t i = 0; i < 256; ++i) g->palette[i] = load_u32(c, data + 4 * i) & 0xFFFFFFu;
    glide_return(c, 0, 3);
}

void grTexSource(GuestContext& c) {
    const uint32_t start = glide_arg(c, 1);
    // Only the key is stored. queue_triangle looks the texture up for each triangle, so a source
    // may be selected before its download.
    if (GlideState* g = open_glide(c)) g->texture_source = start;
    glide_return(c, 0, 4);
}

void guTexSource(GuestContext& c) {
    const uint32_t index = glide_arg(c, 0);
    // Besides the source, an allocation brings its own clamps and filter, replacing what
    // grTexClampMode and grTexFilterMode set. An unknown index leaves the former selection in
    // place.
    if (GlideState* g = open_glide(c); g && index < g->allocations.size()) {
        const TextureAllocation& a = g->allocations[index];
        g->texture_source = index | kAllocationKey;
        g->settings.s_clamp = a.s_clamp;
        g->settings.t_clamp = a.t_clamp;
        g->settings.bilinear = a.bilinear;
    }
    glide_return(c, 0, 1);
}

void grTexFilterMode(GuestContext& c) {
    // One flag serves both shrinking and enlarging, so point sampling needs both filters to be 0.
    const bool bilinear = glide_arg(c, 1) != 0 || glide_arg(c, 2) != 0;
    if (GlideState* g = open_glide(c)) g->settings.bilinear = bilinear;
    glide_return(c, 0, 3);
}

void grTexClampMode(GuestContext& c) {
    const bool s = glide_arg(c, 1) != 0, t = glide_arg(c, 2) != 0;
    if (GlideState* g = open_glide(c)) {
        g->settings.s_clamp = s;
        g->settings.t_clamp = t;
    }
    glide_return(c, 0, 3);
}
