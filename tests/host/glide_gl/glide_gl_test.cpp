// Glide drawn by the graphics card, on a real window with Mesa's llvmpipe
// (RECOMP_GLIDE=gpu keeps it): the opening line and the set-up failures
// that leave the processor to draw, every scene on both renderers against
// the reference and against each other, the depth edge cases of the oow
// buffer, the chroma key under bilinear filtering, the texture map and its
// release at the swap, and what reaches OpenGL per run.
#include <cstring>
#include <string>
#include <vector>

#include "host/glide/glide_calls.h"
#include "host/glide/glide_fixture.h"
#include "host/glide/scene_checks.h"
#include "host/glide_gl/glide_gl.h"
#include "host/video/capture.h"
#include "host/video/window.h"
#include "support/test_system.h"

namespace {

// Entry points that count what reaches OpenGL, then pass it on.
struct GlCounts {
    int uniforms = 0, draws = 0, uploads = 0;
};
GlCounts counted;
GlFunctions real_gl;
void count_uniform1i(GLint l, GLint v) { ++counted.uniforms, real_gl.glUniform1i(l, v); }
void count_uniform1f(GLint l, GLfloat v) { ++counted.uniforms, real_gl.glUniform1f(l, v); }
void count_uniform2f(GLint l, GLfloat x, GLfloat y) { ++counted.uniforms, real_gl.glUniform2f(l, x, y); }
void count_uniform3f(GLint l, GLfloat x, GLfloat y, GLfloat z) { ++counted.uniforms, real_gl.glUniform3f(l, x, y, z); }
void count_uniform4f(GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    ++counted.uniforms, real_gl.glUniform4f(l, x, y, z, w);
}
void count_uniform4i(GLint l, GLint x, GLint y, GLint z, GLint w) {
    ++counted.uniforms, real_gl.glUniform4i(l, x, y, z, w);
}
void count_uniform1fv(GLint l, GLsizei n, const GLfloat* v) { ++counted.uniforms, real_gl.glUniform1fv(l, n, v); }
void count_draw(GLenum mode, GLint first, GLsizei count) { ++counted.draws, real_gl.glDrawArrays(mode, first, count); }
void count_upload(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    ++counted.uploads, real_gl.glBufferData(target, size, data, usage);
}

GlFunctions counting(const GlFunctions& gl) {
    real_gl = gl;
    GlFunctions out = gl;
    out.glUniform1i = count_uniform1i;
    out.glUniform1f = count_uniform1f;
    out.glUniform2f = count_uniform2f;
    out.glUniform3f = count_uniform3f;
    out.glUniform4f = count_uniform4f;
    out.glUniform4i = count_uniform4i;
    out.glUniform1fv = count_uniform1fv;
    out.glDrawArrays = count_draw;
    out.glBufferData = count_upload;
    return out;
}

constexpr uint32_t kTextureKey = 0x00200000;

class GlideOnTheGraphicsCard : public GlideFixture {
protected:
    void SetUp() override {
        test_system::unset_env("RECOMP_HEADLESS");
        test_system::set_env("RECOMP_GLIDE", "gpu");
        test_system::set_env("RECOMP_NO_VSYNC", "1");
        ::testing::internal::CaptureStdout();
        c.host->game_name = "Glide on the graphics card";
        c.host->window = video_open(c.host->game_name, {});
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(c.host->window && c.host->window->uses_opengl()) << printed;
    }

    GameWindow& window() { return *c.host->window; }
    GlGlideRenderer* gpu() { return dynamic_cast<GlGlideRenderer*>(glide().renderer.get()); }

    // Opens Glide with the processor drawing, the window set aside.
    std::string open_on_the_processor(unsigned scale, unsigned threads = 3) {
        HostPart<GameWindow> w = std::move(c.host->window);
        const std::string line = open(scale, threads);
        c.host->window = std::move(w);
        return line;
    }

    void constant_colour(uint32_t argb) {
        call("_grColorCombine@20", {1, 0, 1, 0, 0});
        call("_grConstantColorValue@4", {argb});
    }
    void textured() { call("_grColorCombine@20", {3, 8, 0, 1, 0}); }
    // A rectangle of two triangles at one oow, s and t over 0..256.
    void rectangle(float x0, float y0, float x1, float y1, float oow = 1) {
        const uint32_t a = vertex(x0, y0, 0, 0, 0, 255, oow, 0, 0), b = vertex(x1, y0, 0, 0, 0, 255, oow, 256 * oow, 0);
        const uint32_t d = vertex(x1, y1, 0, 0, 0, 255, oow, 256 * oow, 256 * oow);
        const uint32_t e = vertex(x0, y1, 0, 0, 0, 255, oow, 0, 256 * oow);
        call("_grDrawTriangle@12", {a, b, d});
        call("_grDrawTriangle@12", {a, d, e});
    }
    // An 8x8 RGB565 texture downloaded under a key and selected.
    void texture_565(const std::vector<uint16_t>& texels, uint32_t key = kTextureKey) {
        const uint32_t data = scratch(128), info = scratch(20);
        for (uint32_t i = 0; i < 64; ++i) store_u16(c, data + 2 * i, texels[i]);
        for (uint32_t i = 0; const uint32_t v : {5u, 5u, 3u, 10u, data}) store_u32(c, info + 4 * i++, v);
        call("_grTexDownloadMipMap@16", {0, key, 3, info});
        call("_grTexSource@16", {0, key, 3, info});
    }
    // The back buffer's pixel at render (x, y), guest rows top first, once
    // the queued triangles are drawn.
    uint32_t back_pixel(uint32_t x, uint32_t y) {
        flush_glide_batch(glide());
        if (GlGlideRenderer* r = gpu()) return r->gl().read_bgra(glide().back)[std::size_t{y} * glide().render_width + x] & 0xFFFFFF;
        const auto p = glide().renderer->capture_rgb(glide().back);
        const std::size_t i = (std::size_t{y} * p->width + x) * 3;
        return uint32_t{p->rgb[i]} << 16 | uint32_t{p->rgb[i + 1]} << 8 | p->rgb[i + 2];
    }
};

TEST_F(GlideOnTheGraphicsCard, GlideOpensThereAndItsFrontTextureIsWhatTheWindowShows) {
    EXPECT_EQ(open(3, 2), "Glide at 1920x1440, drawn by the graphics card\n");
    ASSERT_NE(gpu(), nullptr);
    call("_grColorMask@8", {1, 0});
    call("_grBufferClear@12", {0x00FF8000, 0, 0xFFFF});
    call("_grBufferSwap@4", {0});
    const auto front = glide_front_buffer(c);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->gl_texture, gpu()->gl().colour_texture(glide().front()));
    EXPECT_EQ(front->pixels, nullptr);
    EXPECT_EQ(front->width, 1920u);
    const auto shown = read_window_rgb(window());
    ASSERT_TRUE(shown);
    for (const std::size_t at : {std::size_t{0}, shown->rgb.size() / 6, shown->rgb.size() / 3 - 1})
        EXPECT_EQ((std::vector<uint8_t>(shown->rgb.begin() + 3 * at, shown->rgb.begin() + 3 * at + 3)),
                  (std::vector<uint8_t>{255, 128, 0}));
    const auto captured = glide_capture_rgb(c);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->width, 1920u);
    EXPECT_EQ(captured->rgb[3 * 1000 + 1], 128);
}

// A failing set-up, made by spoiling the window's table for a moment.
struct SpoiledSetUp {
    const char* what;
    void (*spoil)(GlFunctions&);
    const char* message;
};
const SpoiledSetUp kSpoiledSetUps[] = {
    {"an incomplete frame buffer",
     [](GlFunctions& gl) { gl.glCheckFramebufferStatus = [](GLenum) -> GLenum { return 0x8CDD; }; },
     "a 640x480 buffer can't be drawn to (status 0x8cdd)"},
    {"an error left by the set-up", [](GlFunctions& gl) { gl.glGetError = []() -> GLenum { return 0x505; }; },
     "OpenGL error 0x505 while setting up"},
    {"a shader that doesn't compile",
     [](GlFunctions& gl) {
         gl.glGetShaderiv = [](GLuint, GLenum, GLint* value) { *value = 0; };
         gl.glGetShaderInfoLog = [](GLuint, GLsizei size, GLsizei* length, GLchar* log) {
             const char text[] = "0:1(1): error: no shader today";
             *length = std::min<GLsizei>(size, sizeof text - 1);
             std::memcpy(log, text, static_cast<std::size_t>(*length));
         };
     },
     "0:1(1): error: no shader today"},
};

TEST_F(GlideOnTheGraphicsCard, ASetUpFailureLeavesTheProcessorToDrawAndSaysWhy) {
    for (const SpoiledSetUp& k : kSpoiledSetUps) {
        SCOPED_TRACE(k.what);
        const GlFunctions good = *window().gl;
        k.spoil(*window().gl);
        ::testing::internal::CaptureStderr();
        const std::string line = open(1, 1);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        *window().gl = good;
        EXPECT_EQ(errors, std::string("Glide is drawn by the processor: ") + k.message + "\n");
        EXPECT_EQ(line, "Glide at 640x480, drawn by the processor\n");
        EXPECT_EQ(gpu(), nullptr);
        EXPECT_STREQ(glide().renderer->drawn_by(), "processor");
    }
}

// Every scene at its own scale and at scale 1, and two at scales 2 to 6, on
// both renderers: the processor's picture is the reference's, and the
// graphics card's is like both within the scene's OpenGL limits.
struct SceneAtScale {
    std::string name;
    unsigned scale;
};
unsigned all_scene_scale(const std::string& name) { return scenes::find_scene(scenes::all_scenes(), name)->scale; }

std::vector<SceneAtScale> scenes_at_scales() {
    std::vector<SceneAtScale> out;
    for (const scenes::Scene& s : scenes::all_scenes()) {
        out.push_back({s.name, 1});
        if (s.scale != 1) out.push_back({s.name, s.scale});
    }
    for (const char* name : {"mipmaps", "overlay"})
        for (unsigned scale = 2; scale <= 6; ++scale)
            if (all_scene_scale(name) != scale) out.push_back({name, scale});
    return out;
}

void PrintTo(const SceneAtScale& s, std::ostream* out) { *out << s.name << " at scale " << s.scale; }

class GlideScenesOnBothRenderers : public GlideOnTheGraphicsCard,
                                   public ::testing::WithParamInterface<SceneAtScale> {};

TEST_P(GlideScenesOnBothRenderers, TheGraphicsCardDrawsWhatTheProcessorDraws) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    scenes::Scene scene = *scenes::find_scene(all, GetParam().name);
    scene.scale = GetParam().scale;
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);
    scenes::GuestMemorySink sink(c, [&](std::string_view name, const std::vector<uint32_t>& args) { call_with(name, args); });

    open_on_the_processor(scene.scale);
    scenes::play(scene, sink);
    const auto processor = glide_capture_rgb(c);
    ASSERT_TRUE(processor);
    // The reference's tolerances hold at the scene's own scale.
    if (scene.scale == all_scene_scale(GetParam().name)) {
        EXPECT_TRUE(is_reference_picture(processor->width, processor->height, processor->rgb, scene, expected));
    }

    EXPECT_NE(open(scene.scale, 3).find("drawn by the graphics card"), std::string::npos);
    scenes::play(scene, sink);
    const auto card = glide_capture_rgb(c);
    ASSERT_TRUE(card);
    EXPECT_TRUE(is_like_picture(card->width, card->height, card->rgb, scene, expected.colour, "reference"));
    EXPECT_TRUE(is_like_picture(card->width, card->height, card->rgb, scene, rgb_words(processor->rgb), "processor"));
    const auto stats = glide_frame_stats(c);
    EXPECT_EQ(stats->blended_last, counts.blended);
    EXPECT_EQ(stats->copied_last, counts.copied);
}

INSTANTIATE_TEST_SUITE_P(Each, GlideScenesOnBothRenderers, ::testing::ValuesIn(scenes_at_scales()),
                         [](const auto& info) { return info.param.name + "_at_" + std::to_string(info.param.scale); });

TEST_F(GlideOnTheGraphicsCard, TheDepthTextureHoldsOowSoEveryComparisonIsMirrored) {
    struct Case {
        uint16_t clear;
        uint32_t function;
        float oow;
        bool drawn;
    } cases[] = {
        {0xFFFF, 1, 0.001f, true},  // a clear to 0xFFFF is the farthest: every oow above 0 is nearer
        {0xFFFF, 1, 1.0f, true},
        {1, 1, 2.0f, false},        // oow above 1 is 1.0, which ties with the clear to 1
        {1, 3, 2.0f, true},         // and passes less-or-equal
        {1, 3, 0.5f, false},
        {4, 1, 0.5f, true},         // the clear stores 1/4
        {4, 1, 0.125f, false},
        {4, 2, 0.25f, true},
        {4, 5, 0.25f, false},
        {4, 4, 0.125f, true},       // greater on w: farther
        {4, 0, 0.5f, false},
        {4, 7, 0.01f, true},
    };
    open(1, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "clear " << k.clear << ", function " << k.function << ", oow " << k.oow);
        call("_grDepthMask@4", {1});
        call("_grColorMask@8", {1, 0});
        call("_grBufferClear@12", {0x000000FF, 0, k.clear});
        call("_grDepthBufferMode@4", {1});
        call("_grDepthBufferFunction@4", {k.function});
        constant_colour(0xFFFF0000);
        rectangle(300, 220, 340, 260, k.oow);
        EXPECT_EQ(back_pixel(320, 240), k.drawn ? 0xFF0000u : 0x0000FFu);
    }
    // Less on w after a clear to 0xFFFF: the first triangle passes, a
    // second at the same w does not.
    call("_grBufferClear@12", {0, 0, 0xFFFF});
    call("_grDepthBufferFunction@4", {1});
    constant_colour(0xFFFF0000);
    rectangle(300, 220, 340, 260, 0.3f);
    constant_colour(0xFF00FF00);
    rectangle(300, 220, 340, 260, 0.3f);
    EXPECT_EQ(back_pixel(320, 240), 0xFF0000u);
}

TEST_F(GlideOnTheGraphicsCard, BilinearFilteringShrinksWhatTheChromaKeyDrops) {
    // Magenta on the left half of each row, green on the right; drawn 32
    // pixels a texel, clamped, so the key's edge is filtered only in the
    // middle.
    std::vector<uint16_t> texels(64);
    for (uint32_t i = 0; i < 64; ++i) texels[i] = i % 8 < 4 ? 0xF81F : 0x07E0;
    auto drawn_pixels = [&](bool bilinear) {
        call("_grColorMask@8", {1, 0});
        call("_grBufferClear@12", {0x000000FF, 0, 0xFFFF});
        texture_565(texels);
        textured();
        call("_grTexClampMode@12", {0, 1, 1});
        call("_grTexFilterMode@12", {0, bilinear, bilinear});
        call("_grChromakeyMode@4", {1});
        call("_grChromakeyValue@4", {0x00FF00FF});
        rectangle(0, 0, 256, 256);
        int n = 0;
        for (uint32_t x = 0; x < 256; ++x) n += back_pixel(x, 128) != 0x0000FF;
        return n;
    };
    open_on_the_processor(1, 1);
    const int processor_nearest = drawn_pixels(false), processor_bilinear = drawn_pixels(true);
    open(1, 1);
    const int nearest = drawn_pixels(false), bilinear = drawn_pixels(true);
    EXPECT_EQ(nearest, 128);
    EXPECT_EQ(processor_nearest, 128);
    EXPECT_GT(bilinear, 128);
    EXPECT_LE(bilinear, 144);
    EXPECT_NEAR(bilinear, processor_bilinear, 2);
}

TEST_F(GlideOnTheGraphicsCard, RunsSharingATextureShareItsOpenGLTexture) {
    open(1, 1);
    texture_565(std::vector<uint16_t>(64, 0x001F));
    textured();
    rectangle(0, 0, 100, 100);
    call("_grAlphaBlendFunction@16", {1, 5, 4, 0});
    rectangle(100, 0, 200, 100);
    EXPECT_EQ(glide().batch.states.size(), 2u);
    flush_glide_batch(glide());
    EXPECT_EQ(gpu()->gl().texture_count(), 1u);
    EXPECT_EQ(back_pixel(150, 50), 0x0000FFu);
}

TEST_F(GlideOnTheGraphicsCard, AReplacedTextureLivesUntilTheSwapAfterItsLastUse) {
    open(1, 1);
    textured();
    texture_565(std::vector<uint16_t>(64, 0xF800));  // red
    rectangle(0, 0, 100, 100);
    flush_glide_batch(glide());
    EXPECT_EQ(gpu()->gl().texture_count(), 1u);
    call("_grBufferSwap@4", {0});
    EXPECT_EQ(gpu()->gl().texture_count(), 1u) << "the store still holds it";

    // Replaced while a queued triangle still draws with it: the swap draws
    // that triangle red, then lets the texture go.
    rectangle(0, 0, 100, 100);
    texture_565(std::vector<uint16_t>(64, 0x07E0));  // green, under the same key
    call("_grBufferSwap@4", {0});
    EXPECT_EQ(gpu()->gl().texture_count(), 0u);
    const auto front = glide_capture_rgb(c);
    EXPECT_EQ((std::vector<uint8_t>(front->rgb.begin() + 3 * (50 * 640 + 50), front->rgb.begin() + 3 * (50 * 640 + 51))),
              (std::vector<uint8_t>{255, 0, 0}));

    rectangle(0, 0, 100, 100);
    call("_grBufferSwap@4", {0});
    call("_grBufferSwap@4", {0});
    EXPECT_EQ(gpu()->gl().texture_count(), 1u);
    EXPECT_EQ(back_pixel(50, 50), 0x00FF00u);
}

TEST_F(GlideOnTheGraphicsCard, TenThousandFramesWithANewTextureEachKeepOneOpenGLTexture) {
    open(1, 1);
    GlideRenderer& renderer = *glide().renderer;
    GlideRenderState state;
    state.settings.colour = {3, 8, 0, 1, false};
    std::shared_ptr<const GlideTexture> stored;
    std::size_t most = 0;
    for (uint32_t frame = 0; frame < 10000; ++frame) {
        auto t = std::make_shared<GlideTexture>();
        t->levels.push_back({2, 2, std::vector<uint32_t>(4, 0xFF000000u | frame)});
        stored = t;  // the store replaces the texture of the key
        state.texture = stored;
        GlideBatch batch;
        batch.states.push_back(state);
        batch.triangles.push_back({0, {{0, 0, 0, 0, 0, 255, 1, 0, 0}, {8, 0, 0, 0, 0, 255, 1, 256, 0},
                                       {0, 8, 0, 0, 0, 255, 1, 0, 256}}});
        renderer.draw_batch(batch, 0);
        batch.clear();
        state.texture.reset();
        most = std::max(most, gpu()->gl().texture_count());
        renderer.end_frame();
        ASSERT_EQ(gpu()->gl().texture_count(), 1u) << "frame " << frame;
    }
    EXPECT_EQ(most, 2u);
    const auto pixels = gpu()->gl().read_bgra(0);
    EXPECT_EQ(pixels[2 * 640 + 2] & 0xFFFFFF, 9999u);
}

TEST_F(GlideOnTheGraphicsCard, EachRunIsOneDrawWithItsUniformsSetOnceAndABatchOneUpload) {
    *window().gl = counting(*window().gl);
    open(1, 1);
    auto batch_of = [&](std::vector<int> runs) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            call("_grAlphaBlendFunction@16", {r % 2 ? 1u : 4u, r % 2 ? 5u : 0u, 4, 0});
            for (int i = 0; i < runs[r]; ++i)
                call("_grDrawTriangle@12", {vertex(10, 10, 255, 0, 0), vertex(20, 10, 0, 255, 0), vertex(10, 20, 0, 0, 255)});
        }
        counted = {};
        flush_glide_batch(glide());
        return counted;
    };
    const GlCounts one = batch_of({1}), thousand = batch_of({1000}), three = batch_of({500, 500, 500});
    EXPECT_EQ(one.draws, 1);
    EXPECT_EQ(one.uploads, 1);
    EXPECT_GT(one.uniforms, 0);
    EXPECT_EQ(thousand.draws, 1);
    EXPECT_EQ(thousand.uploads, 1);
    EXPECT_EQ(thousand.uniforms, one.uniforms);
    EXPECT_EQ(three.draws, 3);
    EXPECT_EQ(three.uploads, 1);
    EXPECT_EQ(three.uniforms, 3 * one.uniforms);
    *window().gl = real_gl;
}

TEST_F(GlideOnTheGraphicsCard, AnyBatchReachesOpenGLInPiecesItsCountsCanHold) {
    *window().gl = counting(*window().gl);
    open(1, 1);
    GlideBatch batch;
    GlideRenderState state;
    state.settings.colour = {1, 0, 0, 0, false};
    batch.states.push_back(state);
    const GlideTriangle outside{0, {{-20, 0, 9, 9, 9, 255, 1}, {-19, 0, 9, 9, 9, 255, 1}, {-20, 1, 9, 9, 9, 255, 1}}};
    batch.triangles.assign(GL_MAX_TRIANGLES_PER_UPLOAD, outside);
    batch.triangles.push_back({0, {{0, 0, 255, 255, 255, 255, 1}, {8, 0, 255, 255, 255, 255, 1},
                                   {0, 8, 255, 255, 255, 255, 1}}});
    counted = {};
    glide().renderer->draw_batch(batch, 0);
    EXPECT_EQ(counted.uploads, 2);
    EXPECT_EQ(counted.draws, 2);
    *window().gl = real_gl;
    EXPECT_EQ(gpu()->gl().read_bgra(0)[2 * 640 + 2] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GlideOnTheGraphicsCard, AReadLockGivesTheBufferAt640x480AsRgb565) {
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "graphics card" : "processor");
        if (card) open(2, 1);
        else open_on_the_processor(2, 1);
        call("_grColorMask@8", {1, 0});
        call("_grBufferClear@12", {0x00FF8000, 0, 0xFFFF});
        constant_colour(0xFF0000FF);
        rectangle(100, 50, 200, 150);
        const uint32_t info = scratch(20);
        EXPECT_EQ(call("_grLfbLock@24", {0, 1, 0, 0, 0, info}), 1u);
        const uint32_t block = load_u32(c, info + 4);
        EXPECT_EQ(load_u16(c, block), 0xFC00);                         // the clear colour
        EXPECT_EQ(load_u16(c, block + 100 * 2048 + 2 * 150), 0x001F);  // the rectangle
        EXPECT_EQ(load_u16(c, block + 479 * 2048 + 2 * 639), 0xFC00);
        call("_grLfbUnlock@8", {0, 1});
    }
}

}  // namespace
