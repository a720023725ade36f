// The OpenGL renderer behind Glide's renderer interface, offered when the
// game window draws through OpenGL 3.3.
#include <utility>

#include "cpu/guest_context.h"
#include "host/glide_gl/glide_gl.h"
#include "host/mod/host.h"
#include "host/video/capture.h"
#include "host/video/window.h"

// Fits GlideGl to the renderer interface: calls are passed on with their arguments adapted, and
// open_gl_renderer builds the pair when the window draws through OpenGL. Two things are remembered
// here, the saved cursor region and whether the copy target holds the base picture, so that
// put_base_picture builds the picture once and reuses it until it is forgotten.
float gl_clear_depth(uint16_t depth) {
    if (depth == 0xFFFF) return 0.0f;
    return 1.0f / static_cast<float>(depth);
}

void GlGlideRenderer::draw_batch(GlideBatch& batch, unsigned back) { gl_->draw_batch(back, batch); }

void GlGlideRenderer::clear(unsigned index, bool colour_mask, uint32_t colour, bool depth_mask, uint16_t depth) {
    gl_->clear_buffers(index, colour_mask, colour, depth_mask, gl_clear_depth(depth));
}

void GlGlideRenderer::draw_2d(unsigned index, std::span<const uint16_t> image, BlendFactors blend) {
    gl_->draw_lfb_layer(index, image, blend);
}

void GlGlideRenderer::read_rgb565(unsigned index, std::span<uint16_t> image) { gl_->read_rgb565(index, image); }

void GlGlideRenderer::save_cursor_region(unsigned back, const RenderRect& region) {
    // An empty region means no saved cursor, so the next base picture is made without putting one
    // back.
    if (region.width == 0 || region.height == 0) {
        cursor_.reset();
        return;
    }
    cursor_ = region;
    gl_->save_cursor(back, region);
}

void GlGlideRenderer::put_base_picture(unsigned back) {
    if (!copy_holds_base_) {
        // With two buffers, 1 - back is the front one.
        gl_->make_base_picture(1 - back, cursor_);
        copy_holds_base_ = true;
    }
    gl_->put_copy(back);
}

std::optional<RgbPicture> GlGlideRenderer::capture_rgb(unsigned index) {
    return RgbPicture{gl_->width(), gl_->height(), xrgb8888_to_rgb888(gl_->read_bgra(index))};
}

GlideFrontBuffer GlGlideRenderer::picture(unsigned index) const {
    return GlideFrontBuffer{gl_->colour_texture(index), nullptr, gl_->width(), gl_->height()};
}

GlRendererChoice open_gl_renderer(GuestContext& c, unsigned scale) {
    const GameWindow* window = c.host->window.get();
    // Having no OpenGL window is no failure: monostate keeps it apart from a set-up error, which
    // returns its message.
    if (window == nullptr || !window->uses_opengl() || !window->gl) return std::monostate{};
    auto made = GlideGl::create(*window->gl, scale);
    if (auto* error = std::get_if<std::string>(&made)) return std::move(*error);
    return std::unique_ptr<GlideRenderer>(new GlGlideRenderer(std::move(std::get<std::unique_ptr<GlideGl>>(made))));
}
