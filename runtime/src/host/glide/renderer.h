// The one interface both Glide renderers sit behind: it takes a batch and
// produces pixels, so the processor and the graphics card can be compared on
// the same batches.  Buffer indices are 0 and 1 (GlideState::back chooses the
// one drawn into); every call runs on the game thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "host/glide/glide.h"
#include "host/glide/glide_state.h"

// A rectangle of render pixels.
struct RenderRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

class GlideRenderer {
public:
    virtual ~GlideRenderer() = default;

    // "processor" or "graphics card", for the line Glide prints at opening.
    virtual const char* drawn_by() const = 0;

    // Draws every triangle of the batch, in order, into colour buffer `back`
    // and the depth buffer, then empties the batch.
    virtual void draw_batch(GlideBatch& batch, unsigned back) = 0;
    // Fills colour buffer `index` with `colour` (0x..RRGGBB) and the depth
    // buffer with Glide's 16-bit `depth`, each only when its mask is set.
    virtual void clear(unsigned index, bool colour_mask, uint32_t colour, bool depth_mask, uint16_t depth) = 0;
    // Draws the non-key pixels of a 640x480 RGB565 image over colour buffer
    // `index` at the render scale, blended by `blend` with source alpha 1.
    virtual void draw_2d(unsigned index, std::span<const uint16_t> image, BlendFactors blend) = 0;
    // Colour buffer `index` at 640x480 as RGB565, for a read lock.
    virtual void read_rgb565(unsigned index, std::span<uint16_t> image) = 0;

    // Keeps the 3D picture of `region` of colour buffer `back`: the picture
    // under the cursor, which a later frame of 2D only puts back.
    virtual void save_cursor_region(unsigned back, const RenderRect& region) = 0;
    // Puts the base picture into colour buffer `back`: the last frame that
    // drew 3D (the front buffer with the saved cursor region restored), made
    // once and kept while frames draw only 2D.
    virtual void put_base_picture(unsigned back) = 0;
    // A frame that drew 3D has ended: the base picture is out of date.
    virtual void forget_base_picture() = 0;
    // Called at every buffer swap of an open Glide, after the flip.
    virtual void end_frame() {}

    // Colour buffer `index` as RGB888 at the render size; none when it
    // cannot be read back.
    virtual std::optional<RgbPicture> capture_rgb(unsigned index) = 0;
    // What presentation shows of colour buffer `index`.
    virtual GlideFrontBuffer picture(unsigned index) const = 0;
};

// The processor rasteriser's renderer: two colour buffers and a depth
// buffer of the render size, drawn on the worker pool.
std::unique_ptr<GlideRenderer> make_processor_renderer(unsigned scale, std::shared_ptr<WorkerPool> pool);

// What the OpenGL side offers when Glide opens: a renderer on the game
// window's OpenGL context, the reason it could not be set up (the processor
// then draws, and the reason is printed), or nothing when the window has no
// OpenGL context.
using GlRendererChoice = std::variant<std::monostate, std::unique_ptr<GlideRenderer>, std::string>;
GlRendererChoice open_gl_renderer(GuestContext& c, unsigned scale);
