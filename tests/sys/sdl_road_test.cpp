// Which SDL answers: on the real SDL3 road (RECOMP_TEST_REAL_SDL3 set, with
// its library found first) the real SDL3 must, or that road tests our layer
// twice; without any SDL3 to load, our layer does.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "sys/sdl.h"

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

}  // namespace
