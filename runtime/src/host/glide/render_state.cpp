// The render-state calls: each stores what the game passes, as Glide 2
// numbers, for the triangles queued after it.  Nothing here flushes the
// batch: queued triangles keep the snapshot they were queued with.
#include <algorithm>
#include <cmath>

#include "cpu/guest_context.h"
#include "host/glide/glide_calls.h"
#include "host/glide/pipeline.h"

namespace {

// Runs `set` on the open Glide state; a closed Glide only answers 0.
template <unsigned Args, typename F>
void set_state(GuestContext& c, F&& set) {
    // `set` runs only when open_glide gives a state, but the return below is reached either way,
    // so the game gets the same answer and argument count from an open and a closed Glide.
    if (GlideState* g = open_glide(c)) set(*g);
    // Args counts the call's whole argument list, including those that are ignored:
    // grAlphaBlendFunction reads two and still passes 4.
    glide_return(c, 0, Args);
}

// Arguments 0 to 4 are taken in the order function, factor, local, other, invert. Any nonzero
// invert counts as true.
CombineUnit read_unit(const GuestContext& c) {
    return {glide_arg(c, 0), glide_arg(c, 1), glide_arg(c, 2), glide_arg(c, 3), glide_arg(c, 4) != 0};
}

// The colour unit of `_guColorCombineFunction@4`'s presets: function, factor,
// local, other.
CombineUnit colour_preset(uint32_t preset) {
    // Presets 3, 4 and those above 6 take the default, the texture's colour. No preset inverts its
    // result.
    switch (preset) {
        case 0: return {0, 0, 0, 0, false};
        case 1: return {1, 0, 1, 0, false};
        case 2: return {1, 0, 0, 0, false};
        case 5: return {3, 1, 1, 1, false};
        case 6: return {3, 1, 0, 1, false};
        default: return {3, 8, 0, 1, false};  // the texture
    }
}

}  // namespace

void grColorCombine(GuestContext& c) {
    const CombineUnit unit = read_unit(c);
    set_state<5>(c, [&](GlideState& g) {
        // change_layer_mode must come before the assignment: it gets the new mode as an argument
        // while g.settings still holds the old one. The blend half is passed unchanged.
        change_layer_mode(c, g, LayerMode{g.settings.blend, unit.invert});
        g.settings.colour = unit;
    });
}

void grAlphaCombine(GuestContext& c) {
    const CombineUnit unit = read_unit(c);
    // No change_layer_mode here, because a LayerMode is made of the blend factors and the colour
    // unit's invert, and the alpha unit touches neither.
    set_state<5>(c, [&](GlideState& g) { g.settings.alpha = unit; });
}

void guColorCombineFunction(GuestContext& c) {
    const CombineUnit unit = colour_preset(glide_arg(c, 0));
    set_state<1>(c, [&](GlideState& g) { g.settings.colour = unit; });
}

void grAlphaBlendFunction(GuestContext& c) {
    // The first two arguments are the factors for colour. The other two, for alpha, are not read,
    // but they are counted in the 4 below.
    const BlendFactors blend{glide_arg(c, 0), glide_arg(c, 1)};
    set_state<4>(c, [&](GlideState& g) {
        // The mirror of grColorCombine: the blend is new and the invert comes from the stored
        // colour unit. Again the call precedes the store, so the old blend is still in g.settings.
        change_layer_mode(c, g, LayerMode{blend, g.settings.colour.invert});
        g.settings.blend = blend;
    });
}

void grAlphaTestFunction(GuestContext& c) {
    const uint32_t function = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.alpha_function = function; });
}

void grAlphaTestReferenceValue(GuestContext& c) {
    // Just the low byte counts, so the reference stays within 0 to 255: 0x1FF is stored as 255.0.
    const float reference = static_cast<float>(glide_arg(c, 0) & 0xFF);
    set_state<1>(c, [&](GlideState& g) { g.settings.alpha_reference = reference; });
}

void grChromakeyMode(GuestContext& c) {
    const bool on = glide_arg(c, 0) != 0;
    set_state<1>(c, [&](GlideState& g) { g.settings.chroma_mode = on; });
}

void grChromakeyValue(GuestContext& c) {
    const uint32_t colour = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.chroma_value = colour; });
}

void grConstantColorValue(GuestContext& c) {
    const uint32_t colour = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.constant_colour = colour; });
}

void grCullMode(GuestContext& c) {
    const uint32_t mode = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.cull_mode = mode; });
}

void grDepthBufferMode(GuestContext& c) {
    const uint32_t mode = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.depth_mode = mode; });
}

void grDepthBufferFunction(GuestContext& c) {
    const uint32_t function = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.depth_function = function; });
}

void grDepthMask(GuestContext& c) {
    const bool on = glide_arg(c, 0) != 0;
    set_state<1>(c, [&](GlideState& g) { g.settings.depth_mask = on; });
}

void grColorMask(GuestContext& c) {
    // The first argument masks colour. The second, for alpha, is ignored but still counted in the
    // 2 below.
    const bool on = glide_arg(c, 0) != 0;
    set_state<2>(c, [&](GlideState& g) { g.settings.colour_mask = on; });
}

void grFogMode(GuestContext& c) {
    const uint32_t mode = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.fog_mode = mode; });
}

void grFogColorValue(GuestContext& c) {
    const uint32_t colour = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) { g.settings.fog_colour = colour; });
}

void grFogTable(GuestContext& c) {
    const uint32_t table = glide_arg(c, 0);
    set_state<1>(c, [&](GlideState& g) {
        // The 64 bytes are copied now, so the game may reuse its table afterwards without changing
        // the fog. With Glide closed the table is not read.
        for (uint32_t i = 0; i < 64; ++i) g.settings.fog_table[i] = load_u8(c, table + i);
    });
}

void grClipWindow(GuestContext& c) {
    // Read as signed, so that a window edge left of or above the screen is a negative number and
    // not a huge unsigned one.
    const auto min_x = static_cast<int32_t>(glide_arg(c, 0)), min_y = static_cast<int32_t>(glide_arg(c, 1));
    const auto max_x = static_cast<int32_t>(glide_arg(c, 2)), max_y = static_cast<int32_t>(glide_arg(c, 3));
    set_state<4>(c, [&](GlideState& g) {
        // The minimum is bounded below only, the maximum on both sides. A window from 700 to 900
        // is stored as 700 to 640, an empty one, which gl_scissor turns into a width of 0.
        g.settings.clip = {static_cast<uint32_t>(min_x < 1 ? 0 : min_x), static_cast<uint32_t>(min_y < 1 ? 0 : min_y),
                           static_cast<uint32_t>(std::clamp<int32_t>(max_x, 0, GLIDE_SCREEN_WIDTH)),
                           static_cast<uint32_t>(std::clamp<int32_t>(max_y, 0, GLIDE_SCREEN_HEIGHT))};
    });
}

// Works whether or not Glide is open: it only writes a table for the game.
void guFogGenerateLinear(GuestContext& c) {
    const uint32_t table = glide_arg(c, 0);
    const float near = glide_arg_f32(c, 1), far = glide_arg_f32(c, 2);
    for (uint32_t i = 0; i < 64; ++i) {
        const float d = fog_table_w(i);
        // A linear ramp from 0 at `near` to 255 at `far`. With near 100, far 300 and d 150 it
        // gives 0.25 x 255 = 63.75, stored below as 63.
        float v = std::clamp((d - near) / (far - near), 0.0f, 1.0f) * 255.0f;
        // When near equals far, an entry exactly at that distance divides 0 by 0, and std::clamp
        // lets the NaN through. It must become 0 here, since converting NaN to an integer is
        // undefined.
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f);
        store_u8(c, table + i, static_cast<uint8_t>(v));
    }
    glide_return(c, 0, 3);
}
