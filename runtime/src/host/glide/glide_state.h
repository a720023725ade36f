// Inside Glide: the state the game's Glide calls build up, the batch of
// triangles they queue, the decoded textures, and the linear frame buffer's
// bookkeeping.  Shared by the Glide calls and the renderers; the rest of the
// runtime sees only host/glide/glide.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/glide/glide.h"

class GlideRenderer;
class WorkerPool;

inline constexpr uint32_t GLIDE_SCREEN_WIDTH = 640;
inline constexpr uint32_t GLIDE_SCREEN_HEIGHT = 480;

// Glide blend factor numbers; the pair (4 one, 0 zero) is the plain write.
struct BlendFactors {
    uint32_t source = 4;
    uint32_t destination = 0;
    bool operator==(const BlendFactors&) const = default;
    bool plain_write() const { return source == 4 && destination == 0; }
};

// One combine unit (colour or alpha) as the game sets it, Glide's numbers.
struct CombineUnit {
    uint32_t function = 1, factor = 0, local = 0, other = 0;
    bool invert = false;
    bool operator==(const CombineUnit&) const = default;
};

// The render-state values a queued triangle is drawn with.
struct GlideSettings {
    std::array<uint8_t, 64> fog_table{};
    std::array<uint32_t, 4> clip{0, 0, GLIDE_SCREEN_WIDTH, GLIDE_SCREEN_HEIGHT};  // min x, min y, max x, max y
    BlendFactors blend;
    uint32_t constant_colour = 0xFFFFFFFFu;  // 0xAARRGGBB
    uint32_t cull_mode = 0;                  // 0 none, 1 skip negative area, 2 skip positive area
    uint32_t depth_mode = 0;                 // 0 off, anything else on
    uint32_t depth_function = 1;
    uint32_t alpha_function = 7;
    float alpha_reference = 0;  // 0..255
    uint32_t chroma_value = 0;  // 0x..RRGGBB
    uint32_t fog_mode = 0;      // low two bits: 1 iterated alpha, 2 fog table
    uint32_t fog_colour = 0;    // 0x..RRGGBB
    CombineUnit colour, alpha;
    bool s_clamp = false, t_clamp = false;
    bool depth_mask = false;
    bool colour_mask = true;
    bool chroma_mode = false;
    bool bilinear = true;
    bool operator==(const GlideSettings&) const = default;
};

// A downloaded mipmap, decoded into 0xAARRGGBB pixels, largest level first.
struct GlideTexture {
    struct Level {
        uint64_t width = 0, height = 0;
        std::vector<uint32_t> pixels;  // rows top first
    };
    std::vector<Level> levels;
    // The part of Glide's 0..256 coordinate range each direction spans.
    float s_scale = 1, t_scale = 1;
};

// A vertex as a triangle keeps it: position in 640x480 units (snapped to
// 1/16 pixel), colour and alpha on 0..255, 1/w, and s/w, t/w in Glide's
// range where 256 spans a texture's long side.
struct GlideVertex {
    float x = 0, y = 0, r = 0, g = 0, b = 0, a = 0, oow = 0, sow = 0, tow = 0;
};

struct GlideTriangle {
    uint32_t state = 0;  // index into the batch's snapshots
    GlideVertex v[3];
};

// The render state a run of queued triangles is drawn with.
struct GlideRenderState {
    std::shared_ptr<const GlideTexture> texture;  // none: untextured
    GlideSettings settings;
};

// Triangles waiting to be drawn; consecutive ones with equal state share a
// snapshot.
struct GlideBatch {
    std::vector<GlideRenderState> states;
    std::vector<GlideTriangle> triangles;
    void clear() {
        states.clear();
        triangles.clear();
    }
};

// A mipmap allocation of the utility texture calls.
struct TextureAllocation {
    uint32_t smallest_lod = 0, largest_lod = 0, aspect = 0, format = 0;
    bool s_clamp = false, t_clamp = false, bilinear = false;
};

// How pixels written through the frame buffer are drawn: the blend factors
// and the colour-combine invert at the time they were written.
struct LayerMode {
    BlendFactors blend;
    bool invert = false;
    bool operator==(const LayerMode&) const = default;
};

inline constexpr uint16_t LFB_KEY = 0xF81F;  // a pixel the game did not write
inline constexpr uint32_t LFB_STRIDE = 2048;
inline constexpr uint32_t LFB_BLOCK_SIZE = 0xF0000;
inline constexpr std::size_t LFB_PIXELS = std::size_t{GLIDE_SCREEN_WIDTH} * GLIDE_SCREEN_HEIGHT;

// The layers of a write lock taken with the pixel pipeline: pixels written
// under different blend modes are drawn in the order written, each with its
// own mode.
struct LfbLayers {
    std::vector<uint16_t> shadow = std::vector<uint16_t>(LFB_PIXELS, LFB_KEY);  // the block as last scanned
    std::vector<uint16_t> image = std::vector<uint16_t>(LFB_PIXELS, LFB_KEY);   // written since last drawn
    std::vector<uint8_t> layer = std::vector<uint8_t>(LFB_PIXELS, 0);           // layer of each written pixel
    std::vector<LayerMode> modes;
    uint32_t dirty_first = GLIDE_SCREEN_HEIGHT, dirty_end = 0;
    uint8_t current = 0;
};

using GlideClock = std::chrono::steady_clock;

struct GlideState {
    GlideState();
    ~GlideState();
    GlideState(const GlideState&) = delete;
    GlideState& operator=(const GlideState&) = delete;

    // Render state.
    GlideSettings settings;
    std::array<uint32_t, 256> palette{};  // 0x00RRGGBB

    // Textures.
    std::vector<TextureAllocation> allocations;
    std::optional<uint32_t> texture_source;  // the selected key
    std::unordered_map<uint32_t, std::shared_ptr<const GlideTexture>> textures;

    // Drawing.
    GlideBatch batch;
    std::unique_ptr<GlideRenderer> renderer;
    std::shared_ptr<WorkerPool> pool;
    unsigned back = 0;  // the colour buffer drawn into; 1 - back is shown
    unsigned scale = 3;
    uint32_t render_width = 640 * 3, render_height = 480 * 3;

    // Linear frame buffer.
    uint32_t lfb_block = 0;         // guest address, 0xF0000 bytes
    uint32_t depth_read_block = 0;  // guest address, every byte 0xFF
    std::optional<uint32_t> write_lock;  // the buffer of a pending write lock
    std::optional<LfbLayers> layers;
    // What a read lock taken during a pending write lock left in the block:
    // those pixels are the picture, not the game's 2D.
    std::optional<std::vector<uint16_t>> read_baseline;
    bool base_copied = false;      // the base picture went into the back buffer this frame
    bool drawn_this_frame = false;  // 3D drawn or cleared since the last swap

    // Statistics and traces.
    std::optional<std::map<std::string, uint64_t>> tally;
    GlideClock::time_point last_swap;
    uint64_t swaps = 0;
    uint64_t blended_this = 0, blended_last = 0;
    uint64_t copied_this = 0, copied_last = 0;
    double seconds_drawing = 0, seconds_on_2d = 0, locks_2d = 0;
    double seconds_scanning_2d = 0, layer_mode_changes = 0, longest_frame_seconds = 0;

    unsigned front() const { return 1 - back; }
    // The colour buffer a frame-buffer buffer number means: 0 the front one,
    // anything else the back one.
    unsigned target(uint32_t buffer) const { return buffer != 0 ? back : front(); }
};

// The Glide state while Glide is open; null otherwise.
GlideState* open_glide(GuestContext& c);
