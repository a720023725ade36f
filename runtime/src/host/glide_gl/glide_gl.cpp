// GlideGl's set-up and its buffers: the depth texture, the two colour
// buffers, the copy, cursor and read-back targets and the eight layer
// textures; clears, 2D layers, read-backs and the copies between targets.
#include "host/glide_gl/glide_gl.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

// Makes the OpenGL objects a GlideGl works with and moves pixels between them. create() builds the
// object and runs set_up, which makes the programs, buffers and render targets and stops at the
// first failure with a message. After that, clears and 2D layers go into one of the two colour
// buffers, while picture copies and the RGB565 read-back pass through blit, with copy_, cursor_
// and read_back_ as holding places. Scissor, masks and bindings are context state shared with the
// triangle drawing, so the clears and blits set what they depend on instead of trusting the last
// call.
constexpr GLint kAttributeColumns[3] = {3, 4, 2};  // a_position, a_color, a_texture
// Byte offsets into a vertex of nine floats: the three position floats end at 12, the four colour
// floats at 28 and the two texture floats at 36, which is kStride.
constexpr std::size_t kAttributeOffsets[3] = {0, 12, 28};
constexpr GLsizei kStride = GL_VERTEX_FLOATS * sizeof(float);

GlRect whole(const GlRenderTarget& t) {
    return {0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height)};
}
GlRect rect(const RenderRect& r) {
    return {static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
            static_cast<GLsizei>(r.height)};
}

}  // namespace

// Searches inward from both ends, a row at a time. A short image is searched only as far as its
// complete rows reach. With pixels in rows 100 to 119 alone, the result is {100, 119}.
std::optional<std::pair<uint32_t, uint32_t>> layer_rows(std::span<const uint16_t> image) {
    const uint32_t rows = static_cast<uint32_t>(std::min<std::size_t>(image.size() / GLIDE_SCREEN_WIDTH,
                                                                      GLIDE_SCREEN_HEIGHT));
    auto holds_2d = [&](uint32_t y) {
        const uint16_t* row = image.data() + std::size_t{y} * GLIDE_SCREEN_WIDTH;
        return std::any_of(row, row + GLIDE_SCREEN_WIDTH, [](uint16_t p) { return p != LFB_KEY; });
    };
    uint32_t first = 0;
    while (first < rows && !holds_2d(first)) ++first;
    // Also taken when the image has no complete row, where rows - 1 would wrap around.
    if (first == rows) return std::nullopt;
    // The scan needs no bound, since it stops at row first at the latest, which is known to hold a
    // pixel.
    uint32_t last = rows - 1;
    while (!holds_2d(last)) --last;
    return std::pair{first, last};
}

GlideGl::GlideGl(const GlFunctions& gl, unsigned scale)
    : gl_(gl), scale_(scale), width_(GLIDE_SCREEN_WIDTH * scale), height_(GLIDE_SCREEN_HEIGHT * scale) {}

GlideGl::~GlideGl() {
    // Glide's own textures are tracked in textures_ and not in owned_, so the two groups are
    // deleted separately.
    for (auto& [texture, mapped] : textures_) gl_.glDeleteTextures(1, &mapped.id);
    if (!owned_.empty()) gl_.glDeleteTextures(static_cast<GLsizei>(owned_.size()), owned_.data());
}

std::variant<std::unique_ptr<GlideGl>, std::string> GlideGl::create(const GlFunctions& gl, unsigned scale) {
    // make_unique can't reach the private constructor.
    std::unique_ptr<GlideGl> made(new GlideGl(gl, scale));
    // On failure made is destroyed on return, and its destructor deletes whatever textures set_up
    // had put in owned_ by then.
    if (auto error = made->set_up()) return *error;
    return made;
}

std::optional<std::string> GlideGl::set_up() {
    // What the window did before is not this set-up's failure.
    for (int i = 0; i < 64 && gl_.glGetError() != 0; ++i) {
    }

    // The names stand in the order of kAttributeColumns, and the loop below uses their positions
    // 0, 1 and 2 as attribute locations.
    auto linked = link_program(gl_, glide_vertex_shader(), glide_fragment_shader(),
                               {"a_position", "a_color", "a_texture"});
    if (auto* log = std::get_if<std::string>(&linked)) return *log;
    program_ = std::get<GLuint>(linked);
    look_up_uniforms();

    // Made before the render targets because both colour buffers attach it. glTexImage2D acts on
    // the bound texture, so create_texture has to leave its new one bound.
    depth_ = create_texture(gl_, GL_NEAREST);
    owned_.push_back(depth_);
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width_),
                     static_cast<GLsizei>(height_), 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    for (GLuint& layer : layers_) {
        layer = create_texture(gl_, GL_NEAREST);
        owned_.push_back(layer);
        gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, GLIDE_SCREEN_WIDTH, GLIDE_SCREEN_HEIGHT, 0, GL_RGB,
                         GL_UNSIGNED_SHORT_5_6_5, nullptr);
    }

    // Rows are packed without padding in both directions. With OpenGL's default alignment of 4, a
    // row of one 2-byte pixel would be taken as 4 bytes.
    gl_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    gl_.glGenVertexArrays(1, &vertex_array_);
    gl_.glBindVertexArray(vertex_array_);
    gl_.glGenBuffers(1, &vertex_buffer_);
    // glVertexAttribPointer records the buffer bound at the time of the call, so this has to come
    // before the loop.
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    for (GLuint i = 0; i < 3; ++i) {
        gl_.glEnableVertexAttribArray(i);
        gl_.glVertexAttribPointer(i, kAttributeColumns[i], GL_FLOAT, 0, kStride,
                                  reinterpret_cast<const void*>(kAttributeOffsets[i]));
    }
    // glUniform1i acts on the program in use, so the program is selected before its sampler is
    // pointed at texture unit 0.
    gl_.glUseProgram(program_);
    gl_.glUniform1i(u_.texture, 0);

    struct Wanted {
        GlRenderTarget* target;
        uint32_t width, height;
        GLenum filter;
        GLuint depth;
    };
    // A depth of 0 means no depth attachment. The cursor target is 96x128 at scale 2, and a region
    // given to save_cursor has to fit in it.
    const Wanted wanted[] = {
        {&colour_[0], width_, height_, GL_LINEAR, depth_},
        {&colour_[1], width_, height_, GL_LINEAR, depth_},
        {&copy_, width_, height_, GL_NEAREST, 0},
        {&cursor_, 48 * scale_, 64 * scale_, GL_NEAREST, 0},
        {&read_back_, GLIDE_SCREEN_WIDTH, GLIDE_SCREEN_HEIGHT, GL_NEAREST, 0},
    };
    for (const Wanted& w : wanted) {
        auto made = create_render_target(w.width, w.height, w.filter, w.depth);
        if (auto* error = std::get_if<std::string>(&made)) return *error;
        *w.target = std::get<GlRenderTarget>(made);
    }

    auto picture = present_program(gl_);
    if (auto* log = std::get_if<std::string>(&picture)) return *log;
    picture_ = std::get<PictureProgram>(picture);

    // glTexImage2D and the other calls above report nothing themselves, so this one check catches,
    // for example, a texture that ran out of memory.
    if (const GLenum error = gl_.glGetError(); error != 0)
        return fmt::format("OpenGL error {:#x} while setting up", error);
    return std::nullopt;
}

std::variant<GlRenderTarget, std::string> GlideGl::create_render_target(uint32_t width, uint32_t height,
                                                                         GLenum filter, GLuint depth) {
    GlRenderTarget t{0, create_texture(gl_, filter), width, height};
    // Recorded before the completeness check, so that the texture is still deleted when that check
    // fails.
    owned_.push_back(t.texture);
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.glGenFramebuffers(1, &t.framebuffer);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (depth != 0) gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    const GLenum status = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return fmt::format("a {}x{} buffer can't be drawn to (status {:#x})", width, height, status);
    // Storage made from a null pointer has undefined contents, so the target starts as opaque
    // black. The colour mask and scissor limit glClear and are reset first.
    gl_.glColorMask(1, 1, 1, 1);
    gl_.glDisable(GL_SCISSOR_TEST);
    gl_.glClearColor(0, 0, 0, 1);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    return t;
}

void GlideGl::bind_for_drawing(const GlRenderTarget& target) {
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl_.glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
}

void GlideGl::clear_buffers(unsigned index, bool colour_mask, uint32_t colour, bool depth_mask, float depth) {
    bind_for_drawing(colour_[check_index(index)]);
    // set_run_state leaves the scissor test on, and glClear would then clear only the clip window.
    // The masks limit it likewise, which is why each is opened below before its buffer is cleared.
    gl_.glDisable(GL_SCISSOR_TEST);
    GLbitfield what = 0;
    if (colour_mask) {
        gl_.glColorMask(1, 1, 1, 1);
        gl_.glClearColor(static_cast<float>((colour >> 16) & 255) / 255.0f,
                         static_cast<float>((colour >> 8) & 255) / 255.0f, static_cast<float>(colour & 255) / 255.0f,
                         1.0f);
        what |= GL_COLOR_BUFFER_BIT;
    }
    if (depth_mask) {
        gl_.glDepthMask(1);
        // A guest depth of 0 arrives here as infinity from gl_clear_depth and becomes 1.
        gl_.glClearDepth(std::clamp(static_cast<double>(depth), 0.0, 1.0));
        what |= GL_DEPTH_BUFFER_BIT;
    }
    if (what != 0) gl_.glClear(what);
}

void GlideGl::draw_lfb_layer(unsigned index, std::span<const uint16_t> image, BlendFactors blend) {
    const auto rows = layer_rows(image);
    if (!rows) return;
    const auto [first, last] = *rows;
    bind_for_drawing(colour_[check_index(index)]);
    // The eight textures are used in turn, so an upload doesn't overwrite one that the last few
    // layers drew from and the card may still be reading.
    last_layer_ = (last_layer_ + 1) % layers_.size();
    gl_.glBindTexture(GL_TEXTURE_2D, layers_[last_layer_]);
    // Only rows first to last are replaced. The rest of the texture keeps pixels of an older
    // layer, so the draw below must cover the same rows and no others.
    gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first), GLIDE_SCREEN_WIDTH,
                        static_cast<GLsizei>(last - first + 1), GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                        image.data() + std::size_t{first} * GLIDE_SCREEN_WIDTH);
    if (blend.plain_write()) {
        gl_.glDisable(GL_BLEND);
    } else {
        gl_.glEnable(GL_BLEND);
        gl_.glBlendFunc(gl_source_factor(blend.source), gl_destination_factor(blend.destination));
    }
    const GLint s = static_cast<GLint>(scale_);
    // Image rows become render rows: rows 100 to 119 at scale 2 start at 200 and are 40 high.
    draw_keyed_rows(picture_, gl_, layers_[last_layer_],
                    std::pair{static_cast<GLint>(first) * s, static_cast<GLsizei>(last - first + 1) * s});
    gl_.glDisable(GL_BLEND);
}

std::vector<uint32_t> GlideGl::read_bgra(unsigned index) {
    std::vector<uint32_t> pixels(std::size_t{width_} * height_);
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, colour_[check_index(index)].framebuffer);
    gl_.glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels.data());
    return pixels;
}

void GlideGl::blit(const GlRenderTarget& from, GlRect source, const GlRenderTarget& to, GlRect destination) {
    // A blit is clipped by the scissor test, which the last run may have left on.
    gl_.glDisable(GL_SCISSOR_TEST);
    gl_.glColorMask(1, 1, 1, 1);
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    // OpenGL wants opposite corners, not sizes: x 10 with width 48 runs from 10 to 58. Rectangles
    // of different size are scaled to the nearest pixel.
    gl_.glBlitFramebuffer(source.x, source.y, source.x + source.width, source.y + source.height, destination.x,
                          destination.y, destination.x + destination.width, destination.y + destination.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void GlideGl::read_rgb565(unsigned index, std::span<uint16_t> image) {
    // An image too small for the whole screen is left unchanged.
    if (image.size() < LFB_PIXELS) return;
    blit(colour_[check_index(index)], whole(colour_[index]), read_back_, whole(read_back_));
    // blit left the colour buffer bound for reading, so the scaled copy has to be bound before its
    // pixels are read.
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, read_back_.framebuffer);
    gl_.glReadPixels(0, 0, GLIDE_SCREEN_WIDTH, GLIDE_SCREEN_HEIGHT, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, image.data());
}

void GlideGl::make_base_picture(unsigned front, std::optional<RenderRect> cursor) {
    blit(colour_[check_index(front)], whole(colour_[front]), copy_, whole(copy_));
    // This follows the full copy, because it replaces the part of that copy where the cursor
    // stands.
    if (cursor) {
        const GlRect r = rect(*cursor);
        blit(cursor_, {0, 0, r.width, r.height}, copy_, r);
    }
}

void GlideGl::put_copy(unsigned back) { blit(copy_, whole(copy_), colour_[check_index(back)], whole(copy_)); }

// The region is stored from the cursor target's origin whatever its place on screen, and
// make_base_picture reads it back from there.
void GlideGl::save_cursor(unsigned back, const RenderRect& region) {
    const GlRect r = rect(region);
    blit(colour_[check_index(back)], r, cursor_, {0, 0, r.width, r.height});
}
