// Which SDL answers: on the real SDL3 road (RECOMP_TEST_REAL_SDL3 set, with
// its library found first) the real SDL3 must, or that road tests our layer
// twice; without any SDL3 to load, our layer does.  And what both answer
// when there is no display.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"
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

}  // namespace
