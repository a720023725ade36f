// Which SDL answers: on the real SDL3 road (RECOMP_TEST_REAL_SDL3 set, with
// its library found first) the real SDL3 must, or that road tests our layer
// twice; without any SDL3 to load, our layer does.  And what both answer
// when there is no display.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "sys/debug_text.h"
#include "sys/sdl.h"
#include "sys/sdl3_abi.h"

namespace {

TEST(SdlRoad, TheExpectedSdlAnswers) {
    void* library = sdl_library();
    ASSERT_NE(library, nullptr);
    if (std::getenv("RECOMP_TEST_REAL_SDL3") != nullptr) {
        EXPECT_NE(library, sdl3_layer_library()) << "the real SDL3 wasn't found: " << dlerror();
        using GetVersion = int (*)();
        auto version = reinterpret_cast<GetVersion>(sdl_symbol(library, "SDL_GetVersion"));
        ASSERT_NE(version, nullptr);
        EXPECT_GE(version(), 3000000);
        return;
    }
    void* real = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(library == sdl3_layer_library(), real == nullptr);
}

template <typename F>
F sdl(const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(sdl_library(), name));
}
#define SDL(name) sdl<name##_fn>(#name)

// With no X or Wayland display to reach, video starts only on a driver the
// user names, however SDL answers: SDL2 alone would fall back to a driver
// that shows its windows to nobody.
TEST(SdlRoad, WithoutADisplayOnlyANamedInvisibleDriverStartsVideo) {
    const ScopedEnv no_x("DISPLAY", std::nullopt), no_wayland("WAYLAND_DISPLAY", std::nullopt);
    struct Case {
        std::optional<std::string> driver;
        bool starts;
    } cases[] = {{std::nullopt, false}, {"", false}, {"offscreen", true}, {"dummy", true}, {"x11", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.driver.value_or("(unset)"));
        const ScopedEnv driver("SDL_VIDEODRIVER", k.driver);
        const bool started = SDL(SDL_Init)(SDL_INIT_VIDEO);
        EXPECT_EQ(started, k.starts) << SDL(SDL_GetError)();
        if (started) {
            SDL_Window* window = SDL(SDL_CreateWindow)("no display", 64, 48, 0);
            EXPECT_NE(window, nullptr) << SDL(SDL_GetError)();
            if (window) SDL(SDL_DestroyWindow)(window);
        }
        SDL(SDL_Quit)();
    }
}

// The glyph of each cell of a text in the debug font as the SDL in use
// draws it (bit 7 leftmost), read back from a software renderer.
std::vector<std::vector<uint8_t>> drawn_cells(const std::string& text, int count) {
    SDL_Surface* surface = SDL(SDL_CreateSurface)(count * 8, 8, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* renderer = surface ? SDL(SDL_CreateSoftwareRenderer)(surface) : nullptr;
    std::vector<std::vector<uint8_t>> cells;
    if (renderer != nullptr) {
        SDL(SDL_SetRenderDrawColor)(renderer, 0, 0, 0, 255);
        SDL(SDL_RenderClear)(renderer);
        SDL(SDL_SetRenderDrawColor)(renderer, 255, 255, 255, 255);
        SDL(SDL_RenderDebugText)(renderer, 0, 0, text.c_str());
        SDL(SDL_FlushRenderer)(renderer);
        const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
        for (int c = 0; c < count; ++c) {
            std::vector<uint8_t> rows(8, 0);
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b)
                    if (pixels[r * surface->pitch + (c * 8 + b) * 4] > 127) rows[r] |= uint8_t(0x80 >> b);
            cells.push_back(rows);
        }
        SDL(SDL_DestroyRenderer)(renderer);
    }
    if (surface) SDL(SDL_DestroySurface)(surface);
    return cells;
}

// The runtime measures the texts it draws by debug_text_step: the SDL in use
// must draw them by the same steps, a cell per step with the glyph of the
// step's character, invalid UTF-8 too.
TEST(SdlRoad, DebugTextTakesACellForEachStepOfItsText) {
    const std::string texts[] = {
        "Spiele \xC3\x84 \xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC",  // valid: 13 characters
        "\x80|\xFF|\xC3" "A|\xC0\x80|\xC2\x7F",                   // a stray byte; a cut or overlong sequence
        "\xE6\x97|\xE0\x80\x80|\xED\xA0\x80",                  // cut, overlong, a surrogate
        "\xF0\x9F\x98\x80|\xF4\x90\x80\x80|\xF0\x8F\xBF\xBF",   // past U+FFFF; past U+10FFFF; overlong
        "\xF8\x88\x80\x80\x80|\xF0\x90\x80" "A|\t\xC2\xA0\xC2\xAD",  // no lead of five; cut short; blanks
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::size_t steps = debug_text_cells(text);
        const int count = int(steps) + 2;
        const std::vector<std::vector<uint8_t>> cells = drawn_cells(text + "]", count);
        ASSERT_EQ(cells.size(), std::size_t(count));
        EXPECT_EQ(cells[steps], drawn_cells("]", 1).at(0)) << "the text takes " << steps << " cells";
        EXPECT_EQ(cells[steps + 1], std::vector<uint8_t>(8, 0));
        std::size_t cell = 0;
        for (std::size_t at = 0; at < text.size(); ++cell) {
            const DebugTextStep step = debug_text_step(text, at);
            // The character alone: U+FFFD stands for every step that is none.
            std::string alone;
            if (step.code_point < 0x80) alone = char(step.code_point);
            else alone = text.substr(at, step.length);
            if (step.code_point == 0xFFFD) alone = "\xEF\xBF\xBD";
            EXPECT_EQ(cells[cell], drawn_cells(alone, 1).at(0)) << "cell " << cell << ", byte " << at;
            at += step.length;
        }
    }
}

}  // namespace
