// Triangles and the batch: vertices read and snapped, each triangle queued
// with a snapshot of its render state, and the batch drawn at once whenever
// the finished picture is needed: a clear, a buffer swap, a frame-buffer lock
// or unlock.  Also the buffer swap, which ends, paces and presents a frame.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/glide/glide_calls.h"
#include "host/glide/renderer.h"
#include "host/video/present.h"
#include "sys/thread.h"

namespace {

// Snaps a screen coordinate to 1/16 pixel, after taking off the bias that
// some vertex producers add to force the rounding.
float snap(float v) {
    // The bias is 3 x 2^18. Floats of that size are 1/16 apart, so adding it rounds the
    // coordinate: 100.06 arrives as 786532.0625 and leaves as 100.0625. The threshold is half the
    // bias, far above any screen coordinate.
    if (v >= 393216.0f) v -= 786432.0f;
    // Unbiased coordinates land on the same grid: 10.04 x 16 = 160.64 rounds to 161, which is
    // 10.0625.
    return std::round(v * 16.0f) * 0.0625f;
}

// Triangles are counted together when these settings match. Those left out, such as fog, culling,
// chroma key and alpha test, do not separate them.
std::string tally_key(const GlideSettings& st) {
    const CombineUnit& cu = st.colour;
    const CombineUnit& au = st.alpha;
    return fmt::format("blend [{}, {}] color {}/{}/{}/{} alpha {}/{}/{}/{} constant {:#x} depth {}/{} write {}/{} "
                       "clip [{}, {}, {}, {}]",
                       st.blend.source, st.blend.destination, cu.function, cu.factor, cu.local, cu.other, au.function,
                       au.factor, au.local, au.other, st.constant_colour, st.depth_mode, st.depth_function,
                       glide_bool(st.colour_mask), glide_bool(st.depth_mask), st.clip[0], st.clip[1], st.clip[2],
                       st.clip[3]);
}

// Opaque depth-tested triangles grow by half a render pixel, so neighbours
// overlap instead of leaving cracks between them.
void push_outwards(GlideVertex (&v)[3], unsigned scale) {
    const float cx = (v[0].x + v[1].x + v[2].x) / 3.0f, cy = (v[0].y + v[1].y + v[2].y) / 3.0f;
    // Coordinates are in 640x480 units, so half a render pixel shrinks with the scale: 0.25 at
    // scale 2.
    const float step = 0.5f / static_cast<float>(scale);
    for (GlideVertex& p : v) {
        const float dx = p.x - cx, dy = p.y - cy;
        const float len = std::sqrt(dx * dx + dy * dy);
        // A vertex on the centre has no direction to move in and would divide by zero. It stays
        // put, as does one whose distance is not finite.
        if (len > 0 && std::isfinite(len)) {
            p.x += dx / len * step;
            p.y += dy / len * step;
        }
    }
}

// Reads `count` records (at most MAX_POLYGON_VERTICES) and draws the fan
// (V0, V1, V2), (V0, V2, V3), ...  `record(i)` is the guest address of
// vertex i.
template <typename Record>
void draw_fan(GuestContext& c, uint32_t count, Record record) {
    // The count comes from the game, so it is bounded before it sizes the reserve or drives the
    // reads.
    count = std::min(count, MAX_POLYGON_VERTICES);
    std::vector<GlideVertex> vertices;
    vertices.reserve(count);
    for (uint32_t i = 0; i < count; ++i) vertices.push_back(read_gr_vertex(c, record(i)));
    GlideState* g = open_glide(c);
    if (!g || count < 3) return;
    // Four vertices give (0, 1, 2) and (0, 2, 3). Fewer than three have returned above.
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const GlideVertex v[3] = {vertices[0], vertices[i], vertices[i + 1]};
        draw_glide_triangle(c, *g, v);
    }
}

}  // namespace

// Fields are picked by byte offset from Glide's 60-byte vertex: position, red, green, blue, alpha,
// 1/w, then s/w and t/w. The words at 8 and 24 are not read. Just x and y are snapped.
GlideVertex read_gr_vertex(const GuestContext& c, uint32_t a) {
    auto f = [&](uint32_t offset) { return load_f32(c, a + offset); };
    return {snap(f(0)), snap(f(4)), f(12), f(16), f(20), f(28), f(32), f(36), f(40)};
}

void draw_glide_triangle(GuestContext& c, GlideState& g, const GlideVertex (&in)[3]) {
    if (g.tally) ++(*g.tally)[tally_key(g.settings)];
    // Works on a copy, because the triangles of a fan share vertices and each must grow from its
    // own centre, starting from the exact positions.
    GlideVertex v[3] = {in[0], in[1], in[2]};
    // Blended triangles are left alone: where grown neighbours overlap, the pixels would be
    // blended twice.
    if (g.settings.blend.plain_write() && g.settings.depth_mode != 0) push_outwards(v, g.scale);
    queue_triangle(g, v);
}

void queue_triangle(GlideState& g, const GlideVertex (&v)[3]) {
    std::shared_ptr<const GlideTexture> texture;
    // A selected key without a texture leaves the pointer null, and the triangle is queued
    // untextured.
    if (g.texture_source)
        if (auto it = g.textures.find(*g.texture_source); it != g.textures.end()) texture = it->second;
    GlideBatch& b = g.batch;
    // Compared with the last state alone, so settings that go A, B, A make three states. That
    // keeps the state indices rising with the drawing order.
    if (b.states.empty() || b.states.back().texture != texture || !(b.states.back().settings == g.settings))
        b.states.push_back(GlideRenderState{std::move(texture), g.settings});
    // The state must be pushed before this line, because the triangle refers to the last entry by
    // index.
    b.triangles.push_back(GlideTriangle{static_cast<uint32_t>(b.states.size() - 1), {v[0], v[1], v[2]}});
}

void flush_glide_batch(GlideState& g) {
    // An empty batch must not set drawn_this_frame, or a frame of pure 2D would discard the base
    // picture at the swap.
    if (g.batch.triangles.empty()) return;
    const auto start = GlideClock::now();
    g.drawn_this_frame = true;
    g.renderer->draw_batch(g.batch, g.back);
    g.batch.clear();
    g.seconds_drawing += seconds_since(start);
}

void grDrawTriangle(GuestContext& c) {
    const GlideVertex v[3] = {read_gr_vertex(c, glide_arg(c, 0)), read_gr_vertex(c, glide_arg(c, 1)),
                              read_gr_vertex(c, glide_arg(c, 2))};
    if (GlideState* g = open_glide(c)) draw_glide_triangle(c, *g, v);
    glide_return(c, 0, 3);
}

// Draws exactly as grDrawTriangle does. The three edge flags are not read but are counted in the 6
// returned.
void grAADrawTriangle(GuestContext& c) {
    const GlideVertex v[3] = {read_gr_vertex(c, glide_arg(c, 0)), read_gr_vertex(c, glide_arg(c, 1)),
                              read_gr_vertex(c, glide_arg(c, 2))};
    if (GlideState* g = open_glide(c)) draw_glide_triangle(c, *g, v);
    glide_return(c, 0, 6);
}

void grDrawPolygonVertexList(GuestContext& c) {
    const uint32_t count = glide_arg(c, 0), array = glide_arg(c, 1);
    draw_fan(c, count, [&](uint32_t i) { return array + 60 * i; });
    glide_return(c, 0, 2);
}

void grDrawPolygon(GuestContext& c) {
    const uint32_t count = glide_arg(c, 0), list = glide_arg(c, 1), array = glide_arg(c, 2);
    // The list holds 32-bit vertex numbers, each a step of 60 bytes into the array: number 5 is at
    // array + 300.
    draw_fan(c, count, [&](uint32_t i) { return array + 60 * load_u32(c, list + 4 * i); });
    glide_return(c, 0, 3);
}

void grBufferClear(GuestContext& c) {
    const uint32_t colour = glide_arg(c, 0);
    const uint16_t depth = static_cast<uint16_t>(glide_arg(c, 2));
    if (GlideState* g = open_glide(c)) {
        // Queued triangles belong under the clear. Drawn later, they would appear on top of it.
        flush_glide_batch(*g);
        const GlideSettings& st = g->settings;
        if (glide_trace(c, "tally"))
            fmt::print("frame {} clear colour {:#x} ({}) depth {:#x} ({})\n", g->swaps, colour,
                       glide_bool(st.colour_mask), depth, glide_bool(st.depth_mask));
        // A colour clear counts as 3D drawing even with no triangles, so the swap discards the
        // base picture.
        g->drawn_this_frame |= st.colour_mask;
        if (st.colour_mask || st.depth_mask)
            g->renderer->clear(g->back, st.colour_mask, colour & 0xFFFFFFu, st.depth_mask, depth);
    }
    glide_return(c, 0, 3);
}

void grBufferSwap(GuestContext& c) {
    // Bounds the wait below to 4/60 of a second, about 67 ms.
    const uint32_t interval = std::min<uint32_t>(glide_arg(c, 0), 4);
    GlideState* g = open_glide(c);
    if (glide_trace(c, "lfb"))
        fmt::print("swap interval {} from {:#x}, its caller {:#x}, {:.1f} ms since the last\n", interval,
                   load_u32(c, c.esp), load_u32(c, c.esp + 36), g ? 1000 * seconds_since(g->last_swap) : 0.0);
    if (g) {
        if (interval > 0) {
            // The deadline counts from the previous swap, so time the game has already spent is
            // part of the wait: interval 2 allows 33.3 ms between swaps in total.
            const auto deadline = g->last_swap + std::chrono::duration_cast<GlideClock::duration>(
                                                     std::chrono::duration<double>(interval / 60.0));
            sleep_until_time(deadline);
        }
        // Pending lock writes and queued triangles both belong to the finished frame, so they must
        // reach the buffer before `back` flips.
        if (g->write_lock) compose_lfb_writes(c, *g, *g->write_lock, true);
        flush_glide_batch(*g);
        if (glide_trace(c, "tally")) {
            if (g->tally)
                for (const auto& [key, count] : *g->tally)
                    fmt::print("frame {} {} triangles: {}\n", g->swaps, count, key);
            // Replaces the counts with an empty map, which also starts the counting in
            // draw_glide_triangle if there was none.
            g->tally.emplace();
        }
        g->back = 1 - g->back;
        // Reads the flag before it is reset below. Frames of 2D alone keep the base picture.
        if (g->drawn_this_frame) g->renderer->forget_base_picture();
        g->renderer->end_frame();
        g->drawn_this_frame = false;
        g->base_copied = false;
        // This frame's counts move to `last` before they are zeroed; the other order would lose
        // them.
        g->blended_last = g->blended_this;
        g->blended_this = 0;
        g->copied_last = g->copied_this;
        g->copied_this = 0;
        g->swaps += 1;
        // Must precede the new last_swap, or the measured frame would be almost zero. The time
        // includes the wait above.
        g->longest_frame_seconds = std::max(g->longest_frame_seconds, seconds_since(g->last_swap));
        g->last_swap = GlideClock::now();
    }
    // Pacing and presenting also happen while Glide is closed.
    pace_frame(c);
    present_frame(c);
    glide_return(c, 0, 1);
}
