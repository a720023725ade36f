// Glide drawn by the graphics card: two off-screen colour buffers of the
// render size sharing one float depth texture, drawn with one shader program
// that computes Glide's per-pixel pipeline, 2D layers drawn over them with
// the picture program, and the copies the linear frame buffer needs.  Every
// call goes through the window's GlFunctions table, on the game thread, with
// the window's context current.  Once set up, no OpenGL result is examined.
//
// The buffers hold the picture with guest row 0 in OpenGL's row 0, so that a
// read-back gives guest rows top first and presentation shows the colour
// texture turned (texture row 0 at the top).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "host/gl/gl.h"
#include "host/glide/glide_state.h"
#include "host/glide/renderer.h"

// Floats a vertex takes: x, y, oow, r, g, b, a, sow, tow.
inline constexpr unsigned GL_VERTEX_FLOATS = 9;
// The most triangles one upload takes; a larger batch is drawn in pieces of
// this size, so that no count handed to OpenGL can overflow.
inline constexpr std::size_t GL_MAX_TRIANGLES_PER_UPLOAD = std::size_t{1} << 20;
// The most mipmap levels a Glide texture has (LOD 0 to 8).
inline constexpr std::size_t GL_MAX_TEXTURE_LEVELS = 9;

// The OpenGL depth function for a Glide one.  The depth buffer holds oow,
// where nearer is larger, so each comparison is mirrored.
GLenum gl_depth_function(uint32_t glide_function);
// The OpenGL blend factors for Glide's factor numbers; the frame buffer has
// no alpha of its own, so destination alpha never appears.
GLenum gl_source_factor(uint32_t glide_factor);
GLenum gl_destination_factor(uint32_t glide_factor);

struct GlRect {
    GLint x = 0, y = 0;
    GLsizei width = 0, height = 0;
    bool operator==(const GlRect&) const = default;
};
// The scissor rectangle of a clip window (min x, min y, max x, max y in
// 640x480 units) at a scale, in render pixels counted from OpenGL's row 0,
// which is guest row 0; limited to the render size.
GlRect gl_scissor(const std::array<uint32_t, 4>& clip, unsigned scale);

// A run of consecutive triangles drawn with one snapshot: one draw call.
struct GlRun {
    uint32_t state = 0;
    uint32_t first = 0;  // first vertex
    uint32_t count = 0;  // vertices
    bool operator==(const GlRun&) const = default;
};
// The vertex data and runs of triangles first .. end - 1 of a batch:
// degenerate and culled triangles are left out, and consecutive triangles
// of one snapshot make one run.  A snapshot index out of range stops the
// program.
void split_runs(const GlideBatch& batch, std::size_t first, std::size_t end, std::vector<float>& vertices,
                std::vector<GlRun>& runs);

// The first and last rows of a 640x480 image that hold a pixel other than
// the key; none when every pixel is the key.
std::optional<std::pair<uint32_t, uint32_t>> layer_rows(std::span<const uint16_t> image);

// How many leading levels of a texture OpenGL can take: each a power-of-two
// halving of the one before (at least 1), at most 256 a side, with all its
// pixels; at most nine.  0: the texture is drawn as none.
std::size_t usable_levels(const GlideTexture& texture);

// The Glide program's two stages (GLSL 330 core).
std::string_view glide_vertex_shader();
std::string_view glide_fragment_shader();

// A colour texture and the frame buffer that draws into it.
struct GlRenderTarget {
    GLuint framebuffer = 0;
    GLuint texture = 0;
    uint32_t width = 0, height = 0;
};

class GlideGl {
public:
    // Sets everything up in the current context; the first failure gives
    // its message and nothing usable.
    static std::variant<std::unique_ptr<GlideGl>, std::string> create(const GlFunctions& gl, unsigned scale);
    ~GlideGl();
    GlideGl(const GlideGl&) = delete;
    GlideGl& operator=(const GlideGl&) = delete;

    unsigned scale() const { return scale_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Draws the batch's triangles into colour buffer `back`; the batch is
    // left as it was (the caller empties it).
    void draw_batch(unsigned back, const GlideBatch& batch);
    // Clears colour buffer `index` to 0x..RRGGBB with alpha 1 and the depth
    // texture to `depth` (clamped to 0..1), each only when asked.
    void clear_buffers(unsigned index, bool colour_mask, uint32_t colour, bool depth_mask, float depth);
    // Draws the rows of a 640x480 RGB565 image that hold non-key pixels over
    // colour buffer `index`, blended by `blend` with source alpha 1.
    void draw_lfb_layer(unsigned index, std::span<const uint16_t> image, BlendFactors blend);
    // Colour buffer `index` as BGRA bytes at the render size (little-endian
    // 0xAARRGGBB words), guest rows top first.
    std::vector<uint32_t> read_bgra(unsigned index);
    // Colour buffer `index` scaled to 640x480 (nearest) and read as RGB565.
    void read_rgb565(unsigned index, std::span<uint16_t> image);
    // The base picture: colour buffer `front` into the copy target, with the
    // cursor target's picture put back at `cursor` when there is one.
    void make_base_picture(unsigned front, std::optional<RenderRect> cursor);
    // The copy target into colour buffer `back`.
    void put_copy(unsigned back);
    // The rectangle of colour buffer `back` into the cursor target.
    void save_cursor(unsigned back, const RenderRect& region);
    // Deletes the OpenGL textures of Glide textures nothing but this map
    // holds: at each buffer swap.
    void release_textures();

    GLuint colour_texture(unsigned index) const { return colour_[check_index(index)].texture; }
    std::size_t texture_count() const { return textures_.size(); }

private:
    struct Uniforms {
        GLint texture_scale = -1, textured = -1, color = -1, alpha = -1, color_invert = -1, alpha_invert = -1,
              constant = -1, chroma = -1, chroma_value = -1, alpha_test = -1, alpha_reference = -1, fog_mode = -1,
              fog_color = -1, fog_table = -1, texture = -1;
    };
    struct MappedTexture {
        GLuint id = 0;
        std::shared_ptr<const GlideTexture> share;
    };

    GlideGl(const GlFunctions& gl, unsigned scale);
    std::optional<std::string> set_up();
    void look_up_uniforms();
    std::variant<GlRenderTarget, std::string> create_render_target(uint32_t width, uint32_t height, GLenum filter,
                                                                    GLuint depth);
    static unsigned check_index(unsigned index);
    void draw_runs(unsigned back, const GlideBatch& batch);
    void set_run_state(const GlideRenderState& state);
    GLuint texture_for(const std::shared_ptr<const GlideTexture>& texture);
    void blit(const GlRenderTarget& from, GlRect source, const GlRenderTarget& to, GlRect destination);
    void bind_for_drawing(const GlRenderTarget& target);

    GlFunctions gl_;
    unsigned scale_;
    uint32_t width_, height_;
    GLuint program_ = 0;
    Uniforms u_;
    GLuint vertex_array_ = 0, vertex_buffer_ = 0;
    std::vector<float> vertices_;
    std::vector<GlRun> runs_;
    GLuint depth_ = 0;
    GlRenderTarget colour_[2];
    GlRenderTarget copy_, cursor_, read_back_;
    std::array<GLuint, 8> layers_{};
    unsigned last_layer_ = 7;  // the next layer drawn takes index 0
    PictureProgram picture_;
    std::unordered_map<const GlideTexture*, MappedTexture> textures_;
    std::vector<GLuint> owned_;  // every texture made for the buffers, deleted with the renderer
};

// GlideGl behind the renderer interface, with the base picture and the saved
// cursor region that the linear frame buffer keeps on this road.
class GlGlideRenderer final : public GlideRenderer {
public:
    explicit GlGlideRenderer(std::unique_ptr<GlideGl> gl) : gl_(std::move(gl)) {}

    const char* drawn_by() const override { return "graphics card"; }
    void draw_batch(GlideBatch& batch, unsigned back) override;
    void clear(unsigned index, bool colour_mask, uint32_t colour, bool depth_mask, uint16_t depth) override;
    void draw_2d(unsigned index, std::span<const uint16_t> image, BlendFactors blend) override;
    void read_rgb565(unsigned index, std::span<uint16_t> image) override;
    void save_cursor_region(unsigned back, const RenderRect& region) override;
    void put_base_picture(unsigned back) override;
    void forget_base_picture() override { copy_holds_base_ = false; }
    void end_frame() override { gl_->release_textures(); }
    std::optional<RgbPicture> capture_rgb(unsigned index) override;
    GlideFrontBuffer picture(unsigned index) const override;

    GlideGl& gl() { return *gl_; }

private:
    std::unique_ptr<GlideGl> gl_;
    bool copy_holds_base_ = false;     // the copy target holds the base picture
    std::optional<RenderRect> cursor_;  // the saved cursor region, its picture in the cursor target
};

// The depth a Glide clear value stands for in the oow depth texture: 0 for
// 0xFFFF (farthest), else 1 / depth, which the clear limits to 1.
float gl_clear_depth(uint16_t depth);
