// The picture program on Mesa's processor OpenGL: orientation, the colour key
// and its threshold, keyed bands of rows, and the shader and link logs.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/gl/gl.h"
#include "sys/sdl.h"
#include "sys/sdl3_abi.h"

namespace {

// Draws small textures with the picture program into a 64x64 window and reads pixels back to check
// orientation, colour key and row bands. SDL is reached through symbols looked up by name at run
// time, and the OpenGL functions are then loaded through SDL. The fixture builds window, context,
// function table and program in that order, since each step needs the one before. Tests clear to
// blue first, so a pixel that wasn't drawn shows as blue. Shader and link failures come back as
// text in a variant, which the last test checks.
template <typename F>
F sdl(const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(sdl_library(), name));
}
// Builds both the function type and the symbol's name from one word: SDL(SDL_Init) becomes
// sdl<SDL_Init_fn>("SDL_Init").
#define SDL(name) sdl<name##_fn>(#name)

class PictureProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sdl_library(), nullptr);
        ASSERT_TRUE(SDL(SDL_Init)(SDL_INIT_VIDEO)) << SDL(SDL_GetError)();
        // The version and profile must be set before the window and context are made, as they
        // apply at creation.
        SDL(SDL_GL_SetAttribute)(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL(SDL_GL_SetAttribute)(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL(SDL_GL_SetAttribute)(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL(SDL_CreateWindow)("picture program", 64, 64, SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL(SDL_GetError)();
        context = SDL(SDL_GL_CreateContext)(window);
        ASSERT_NE(context, nullptr) << SDL(SDL_GetError)();
        // The lookup comes after the context is created and current, because function addresses
        // can depend on the context.
        auto loaded = load_gl_functions(SDL(SDL_GL_GetProcAddress));
        ASSERT_TRUE(loaded.has_value());
        gl = *loaded;
        auto made = present_program(gl);
        // On failure the variant holds the driver's log, which is printed as the reason.
        ASSERT_TRUE(std::holds_alternative<PictureProgram>(made)) << std::get<std::string>(made);
        program = std::get<PictureProgram>(made);
        gl.glViewport(0, 0, 64, 64);
    }
    // Also runs when SetUp stopped halfway, hence the null checks. The context goes before the
    // window it was made for.
    void TearDown() override {
        if (context) SDL(SDL_GL_DestroyContext)(context);
        if (window) SDL(SDL_DestroyWindow)(window);
    }

    // A texture of RGBA bytes, rows top first as pictures are stored.
    GLuint texture(int w, int h, const std::vector<uint8_t>& rgba) {
        // glTexImage2D fills the texture that is bound, so this relies on create_texture leaving
        // the new one bound.
        GLuint id = create_texture(gl, GL_NEAREST);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return id;
    }
    void clear_blue() {
        gl.glClearColor(0, 0, 1, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    // The pixel at (x, y) counted from the top.
    std::array<uint8_t, 3> pixel(int x, int y) {
        std::array<uint8_t, 3> rgb{};
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // OpenGL counts rows from the bottom, so y = 0 at the top is row 63 of the 64.
        gl.glReadPixels(x, 63 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlFunctions gl;
    PictureProgram program;
};

using Rgb = std::array<uint8_t, 3>;

TEST_F(PictureProgramTest, TurnPutsTheFirstRowAtTheTop) {
    // Top row red, bottom row green.
    GLuint id = texture(1, 2, {255, 0, 0, 255, 0, 255, 0, 255});
    clear_blue();
    draw_picture(program, gl, id, true, false);
    EXPECT_EQ(pixel(32, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(32, 63), (Rgb{0, 255, 0}));
    // No clear is needed between the two draws: the second picture covers the whole viewport.
    draw_picture(program, gl, id, false, false);
    EXPECT_EQ(pixel(32, 0), (Rgb{0, 255, 0})) << "without the turn, row 0 is at the bottom";
    EXPECT_EQ(gl.glGetError(), 0u);
}

TEST_F(PictureProgramTest, TheKeyDiscardsMagentaOnly) {
    // The key allows a small distance from pure magenta. 254 / 255 = 0.996 and 1 / 255 = 0.004 are
    // still discarded, while red at 250 / 255 = 0.980 or green at 3 / 255 = 0.012 is kept.
    struct Case {
        const char* what;
        std::array<uint8_t, 4> texel;
        bool discarded_with_key;
    } cases[] = {
        {"magenta", {255, 0, 255, 255}, true},
        {"nearly magenta (0.995, 0.005, 0.995)", {254, 1, 254, 255}, true},
        {"too little red (0.98, 0, 1)", {250, 0, 255, 255}, false},
        {"too much green", {255, 3, 255, 255}, false},
        {"white", {255, 255, 255, 255}, false},
    };
    for (const Case& k : cases) {
        GLuint id = texture(1, 1, {k.texel[0], k.texel[1], k.texel[2], k.texel[3]});
        clear_blue();
        draw_picture(program, gl, id, true, true);
        const Rgb drawn{k.texel[0], k.texel[1], k.texel[2]};
        // A discarded pixel leaves the blue of the clear; otherwise the texel itself must come
        // back exactly.
        const Rgb expected = k.discarded_with_key ? Rgb{0, 0, 255} : drawn;
        EXPECT_EQ(pixel(10, 10), expected) << k.what << " with the key";
        // Cleared again so that the second check can't pass on a pixel left by the keyed draw.
        clear_blue();
        draw_picture(program, gl, id, true, false);
        EXPECT_EQ(pixel(10, 10), drawn) << k.what << " without the key";
    }
}

TEST_F(PictureProgramTest, KeyedRowsDrawOnlyInsideTheirBand) {
    GLuint id = texture(1, 1, {255, 255, 255, 255});
    clear_blue();
    // The pair is the first row and the number of rows. The checks take both edges of the band, 16
    // and 23, and the rows just outside it, 15 and 24.
    draw_keyed_rows(program, gl, id, std::pair<GLint, GLsizei>{16, 8});  // rows 16..23 from the bottom
    EXPECT_EQ(pixel(5, 63 - 16), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel(5, 63 - 23), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel(5, 63 - 24), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(5, 63 - 15), (Rgb{0, 0, 255}));
    // Without a band the whole height is drawn. This also shows that the limit of the call before
    // isn't left in force.
    draw_keyed_rows(program, gl, id, std::nullopt);
    EXPECT_EQ(pixel(5, 0), (Rgb{255, 255, 255}));
}

TEST_F(PictureProgramTest, FailuresReturnTheDriversLog) {
    // The undeclared name makes compilation fail, so the variant must hold a log and not a shader.
    auto broken = compile_shader(gl, GL_FRAGMENT_SHADER, "#version 330 core\nvoid main() { nonsense; }\n");
    // Stops here if the shader compiled, since std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(broken));
    EXPECT_FALSE(std::get<std::string>(broken).empty());
    EXPECT_LT(std::get<std::string>(broken).size(), 2048u);

    // Each stage compiles, but the vertex stage has no main.
    auto unlinked = link_program(gl, "#version 330 core\nvoid helper() {}\n",
                                 "#version 330 core\nout vec4 o; void main() { o = vec4(1.0); }\n", {});
    ASSERT_TRUE(std::holds_alternative<std::string>(unlinked));
    EXPECT_FALSE(std::get<std::string>(unlinked).empty());

    // The counterpart that links: the vertex stage has a main, and its input a_position is named
    // in the list.
    auto fine = link_program(gl, "#version 330 core\nin vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n",
                             "#version 330 core\nout vec4 o; void main() { o = vec4(1.0); }\n", {"a_position"});
    EXPECT_TRUE(std::holds_alternative<GLuint>(fine));
}

}  // namespace
