// The linear frame buffer: the game locks a buffer, writes RGB565 pixels
// through a pointer into a guest block, and unlocks.  The block is filled
// with the key colour before a write lock, so the pixels the game wrote are
// the ones that no longer hold the key; they are drawn over the 3D picture
// at the render scale.  Blend-mode changes during a write lock cut what was
// written into layers, drawn in order, each with its own blending.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/glide/glide_calls.h"
#include "host/glide/renderer.h"
#include "host/mod/host.h"
#include "sys/fatal.h"

namespace {

constexpr uint16_t kInvertedKey = 0xF81E;  // an inverted pixel that would read as the key
constexpr std::size_t kMaxLayerModes = 256;  // layer indices stop at 255

GlideState& require_open(GuestContext& c) {
    GlideState* g = open_glide(c);
    if (!g) fatal_error("Glide isn't open");
    return *g;
}

// Writes a 640x480 image into the LFB block: 640 pixels a row, then the key
// up to the 2048-byte stride.
void write_lfb_block(GuestContext& c, uint32_t block, const std::vector<uint16_t>& image) {
    uint16_t key_tail[(LFB_STRIDE / 2) - GLIDE_SCREEN_WIDTH];
    std::fill(std::begin(key_tail), std::end(key_tail), LFB_KEY);
    for (uint32_t y = 0; y < GLIDE_SCREEN_HEIGHT; ++y) {
        uint8_t* row = guest_ptr(c, block + y * LFB_STRIDE);
        std::memcpy(row, image.data() + std::size_t{y} * GLIDE_SCREEN_WIDTH, GLIDE_SCREEN_WIDTH * 2);
        std::memcpy(row + GLIDE_SCREEN_WIDTH * 2, key_tail, sizeof key_tail);
    }
}

void describe_lock(GuestContext& c, uint32_t info, uint32_t block) {
    store_u32(c, info + 4, block);
    store_u32(c, info + 8, LFB_STRIDE);
    store_u32(c, info + 12, 0);  // RGB565
    store_u32(c, info + 16, 0);  // origin upper left
}

// Draws an image of 2D over colour buffer `target`, counting the pixels
// copied.
void draw_lfb_layers(GuestContext& c, GlideState& g, uint32_t buffer, unsigned target,
                     const std::vector<uint16_t>& image, BlendFactors blend) {
    const bool trace = glide_trace(c, "lfb");
    if (blend.plain_write() || trace) {
        uint64_t count = 0;
        uint32_t min_x = GLIDE_SCREEN_WIDTH, max_x = 0, min_y = GLIDE_SCREEN_HEIGHT, max_y = 0;
        for (uint32_t y = 0; y < GLIDE_SCREEN_HEIGHT; ++y)
            for (uint32_t x = 0; x < GLIDE_SCREEN_WIDTH; ++x)
                if (image[std::size_t{y} * GLIDE_SCREEN_WIDTH + x] != LFB_KEY) {
                    ++count;
                    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
                }
        if (blend.plain_write()) g.copied_this += count;
        if (trace) {
            if (count == 0) min_x = max_x = min_y = max_y = 0;
            fmt::print("lfb unlock buffer {}: {} pixels written, x {}-{}, y {}-{}, blend [{}, {}]\n", buffer, count,
                       min_x, max_x, min_y, max_y, blend.source, blend.destination);
        }
    }
    g.renderer->draw_2d(target, image, blend);
}

// Back to an empty layer stack whose one mode is the current one.  The
// shadow stays, so pixels already drawn are not drawn again unless the game
// changes them.
void reset_lfb_layers(LfbLayers& l) {
    for (uint32_t y = l.dirty_first; y < l.dirty_end; ++y)
        std::fill_n(l.image.begin() + std::size_t{y} * GLIDE_SCREEN_WIDTH, GLIDE_SCREEN_WIDTH, LFB_KEY);
    l.dirty_first = GLIDE_SCREEN_HEIGHT;
    l.dirty_end = 0;
    const LayerMode current = l.modes[l.current];
    l.modes.assign(1, current);
    l.current = 0;
}

// Draws the pixels written since the layers were last drawn, layer by layer
// in order, each with its mode.
void build_lfb_layer(GuestContext& c, GlideState& g, uint32_t buffer) {
    LfbLayers& l = *g.layers;
    const unsigned target = g.target(buffer);
    uint64_t counts[kMaxLayerModes] = {};
    for (uint32_t y = l.dirty_first; y < l.dirty_end; ++y)
        for (uint32_t x = 0; x < GLIDE_SCREEN_WIDTH; ++x) {
            const std::size_t p = std::size_t{y} * GLIDE_SCREEN_WIDTH + x;
            if (l.image[p] != LFB_KEY) ++counts[l.layer[p]];
        }
    for (std::size_t i = 0; i < l.modes.size(); ++i) {
        if (counts[i] == 0) continue;
        const LayerMode mode = l.modes[i];
        std::vector<uint16_t> image(LFB_PIXELS, LFB_KEY);
        for (uint32_t y = l.dirty_first; y < l.dirty_end; ++y)
            for (uint32_t x = 0; x < GLIDE_SCREEN_WIDTH; ++x) {
                const std::size_t p = std::size_t{y} * GLIDE_SCREEN_WIDTH + x;
                if (l.layer[p] != i || l.image[p] == LFB_KEY) continue;
                uint16_t v = l.image[p];
                if (mode.invert) {
                    v = static_cast<uint16_t>(~v);
                    if (v == LFB_KEY) v = kInvertedKey;
                }
                image[p] = v;
            }
        if (!mode.blend.plain_write()) g.blended_this += counts[i];
        draw_lfb_layers(c, g, buffer, target, image, mode.blend);
    }
    reset_lfb_layers(l);
}

// The whole LFB copied over the target: every non-key pixel, except those a
// read lock of this write lock left there.
void plain_copy(GuestContext& c, GlideState& g, uint32_t buffer, unsigned target) {
    std::vector<uint16_t> image = flatten_lfb_rows(c, g.lfb_block);
    if (g.layers) {
        g.layers->shadow = image;
        reset_lfb_layers(*g.layers);
    }
    if (g.read_baseline)
        for (std::size_t i = 0; i < LFB_PIXELS; ++i)
            if (image[i] == (*g.read_baseline)[i]) image[i] = LFB_KEY;
    draw_lfb_layers(c, g, buffer, target, image, BlendFactors{});
}

// The region around the mouse cursor in render pixels: from 16 pixels left
// of and above the cursor to 32 right of and 48 below it.
RenderRect cursor_region(const GuestContext& c, const GlideState& g) {
    const int64_t cx = c.host->cursor_position[0], cy = c.host->cursor_position[1], s = g.scale;
    const int64_t x0 = std::max<int64_t>(cx - 16, 0) * s, x1 = std::min<int64_t>(g.render_width, (cx + 32) * s);
    const int64_t y0 = std::max<int64_t>(cy - 16, 0) * s, y1 = std::min<int64_t>(g.render_height, (cy + 48) * s);
    const int64_t width = std::max<int64_t>(x1 - x0, 0), height = std::max<int64_t>(y1 - y0, 0);
    if (width == 0 || height == 0) return {};
    return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(width),
            static_cast<uint32_t>(height)};
}

}  // namespace

std::vector<uint16_t> flatten_lfb_rows(const GuestContext& c, uint32_t block) {
    std::vector<uint16_t> image(LFB_PIXELS);
    for (uint32_t y = 0; y < GLIDE_SCREEN_HEIGHT; ++y)
        std::memcpy(image.data() + std::size_t{y} * GLIDE_SCREEN_WIDTH, guest_ptr(c, block + y * LFB_STRIDE),
                    GLIDE_SCREEN_WIDTH * 2);
    return image;
}

void scan_lfb_changes(GuestContext& c, GlideState& g) {
    if (!g.layers) return;
    LfbLayers& l = *g.layers;
    struct Noted {
        uint32_t index;
        uint16_t value;
    };
    std::vector<Noted> noted;
    bool conflict = false;
    for (uint32_t y = 0; y < GLIDE_SCREEN_HEIGHT; ++y) {
        const uint8_t* row = guest_ptr(c, g.lfb_block + y * LFB_STRIDE);
        const std::size_t base = std::size_t{y} * GLIDE_SCREEN_WIDTH;
        if (std::memcmp(row, l.shadow.data() + base, GLIDE_SCREEN_WIDTH * 2) == 0) continue;
        for (uint32_t x = 0; x < GLIDE_SCREEN_WIDTH; ++x) {
            uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            const std::size_t p = base + x;
            if (v == l.shadow[p]) continue;
            noted.push_back({static_cast<uint32_t>(p), v});
            if (l.image[p] != LFB_KEY && l.layer[p] != l.current) conflict = true;
        }
    }
    // A pixel written again under another mode: what was written before is
    // drawn first, so the pixels land in the order they were written.
    if (conflict && g.write_lock) build_lfb_layer(c, g, *g.write_lock);
    if (noted.empty()) return;
    for (const Noted& n : noted) {
        l.shadow[n.index] = n.value;
        l.image[n.index] = n.value;
        l.layer[n.index] = l.current;
    }
    l.dirty_first = std::min(l.dirty_first, noted.front().index / GLIDE_SCREEN_WIDTH);
    l.dirty_end = std::max(l.dirty_end, noted.back().index / GLIDE_SCREEN_WIDTH + 1);
}

void change_layer_mode(GuestContext& c, GlideState& g, const LayerMode& mode) {
    if (!g.write_lock || !g.layers) return;
    if (g.layers->modes[g.layers->current] == mode) return;
    const auto start = GlideClock::now();
    scan_lfb_changes(c, g);
    g.seconds_scanning_2d += seconds_since(start);
    g.layer_mode_changes += 1;
    LfbLayers& l = *g.layers;
    auto it = std::find(l.modes.begin(), l.modes.end(), mode);
    if (it == l.modes.end() && l.modes.size() < kMaxLayerModes) it = l.modes.insert(l.modes.end(), mode);
    l.current = static_cast<uint8_t>(std::min<std::ptrdiff_t>(it - l.modes.begin(), kMaxLayerModes - 1));
}

void compose_lfb_writes(GuestContext& c, GlideState& g, uint32_t buffer, bool at_swap) {
    flush_glide_batch(g);
    const auto start = GlideClock::now();
    const unsigned target = g.target(buffer);
    if (buffer != 0 && g.drawn_this_frame) g.renderer->save_cursor_region(g.back, cursor_region(c, g));
    if (at_swap || !g.layers) {
        plain_copy(c, g, buffer, target);
    } else {
        scan_lfb_changes(c, g);
        build_lfb_layer(c, g, buffer);
    }
    g.seconds_on_2d += seconds_since(start);
}

void grLfbLock(GuestContext& c) {
    const uint32_t type = glide_arg(c, 0), buffer = glide_arg(c, 1), info = glide_arg(c, 5);
    GlideState* g = open_glide(c);
    if (glide_trace(c, "tally") || glide_trace(c, "lfb"))
        fmt::print("lfb lock kind {} buffer {} mode {} origin {} pipeline {} from {:#x} frame {} 3d {} queued {}\n",
                   type, buffer, glide_arg(c, 2), glide_arg(c, 3), glide_arg(c, 4), load_u32(c, c.esp),
                   g ? g->swaps : 0, glide_bool(g && g->drawn_this_frame),
                   glide_bool(g && !g->batch.triangles.empty()));
    const bool write = (type & 1) != 0;
    if (!write && buffer == 2) {
        if (g) describe_lock(c, info, g->depth_read_block);
        return glide_return(c, g ? 1 : 0, 6);
    }
    GlideState& st = require_open(c);
    flush_glide_batch(st);
    const auto start = GlideClock::now();

    if (write && buffer != 0 && !st.drawn_this_frame && !st.base_copied) {
        st.base_copied = true;
        st.renderer->put_base_picture(st.back);
    }
    // A read during a pending write lock sees what the game has written so
    // far; otherwise the read would overwrite those pixels in the block.
    if (!write && st.write_lock) compose_lfb_writes(c, st, *st.write_lock, false);

    std::vector<uint16_t> image(LFB_PIXELS, LFB_KEY);
    if (!write) st.renderer->read_rgb565(st.target(buffer), image);
    write_lfb_block(c, st.lfb_block, image);

    if (write) {
        st.write_lock = buffer;
        st.read_baseline.reset();
        st.layers.reset();
        if (glide_arg(c, 4) != 0) {
            st.layers.emplace();
            st.layers->modes.push_back(LayerMode{st.settings.blend, st.settings.colour.invert});
        }
    } else if (st.write_lock) {
        // The block now holds the picture, which is not the game's 2D.
        if (st.layers) st.layers->shadow = image;
        st.read_baseline = std::move(image);
    }
    describe_lock(c, info, st.lfb_block);
    st.seconds_on_2d += seconds_since(start);
    st.locks_2d += 1;
    glide_return(c, 1, 6);
}

void grLfbUnlock(GuestContext& c) {
    const uint32_t type = glide_arg(c, 0), buffer = glide_arg(c, 1);
    if (type & 1) {
        GlideState& g = require_open(c);
        compose_lfb_writes(c, g, buffer, false);
        g.write_lock.reset();
        g.layers.reset();
        g.read_baseline.reset();
    }
    glide_return(c, 1, 2);
}
