// A Glide picture that stands still (a paused 3D scene: no buffer swaps)
// in a real window on an X server of its own: after the window is resized,
// unmapped and mapped again (an expose) or made fullscreen, what the X
// server shows (xwd) is the picture scaled into the new size at once, with
// black bars, on each back end and for either Glide renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "host/glide/glide_fixture.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "support/game_window_fixture.h"
#include "support/scoped_sdl_env.h"
#include "support/temp_folder.h"
#include "support/test_system.h"
#include "support/window_tools.h"
#include "support/xwd.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPollLimit = 5s;

// The four quadrants of the 3D picture, as Glide's ARGB constant colours.
constexpr uint32_t kQuadrants[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};

struct Case {
    const char* glide;  // RECOMP_GLIDE: which back end the window opens with
    bool set_aside;     // Glide opened with the window set aside: the processor draws
    const char* what;
};

class StillPicture : public GlideFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        test_system::unset_env("RECOMP_HEADLESS");
        test_system::set_env("RECOMP_GLIDE", GetParam().glide);
        test_system::set_env("RECOMP_NO_VSYNC", "1");
        c.host->game_name = "still picture";
        // Wine's Direct3D 11 swap chain (SDL's first choice of renderer on
        // Windows) under X drops a lone picture presented a while after the
        // window opened: the X window stays black until the next present,
        // where Windows shows every presented picture.  Under Wine the SDL
        // renderer draws through OpenGL instead.
        if (test_system::under_wine()) render_driver_.emplace("SDL_RENDER_DRIVER", "opengl");
        ::testing::internal::CaptureStdout();
        c.host->window = video_open(c.host->game_name, {});
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(c.host->window) << printed;
        ASSERT_EQ(c.host->window->uses_opengl(), std::string(GetParam().glide) == "gpu");
    }

    std::optional<ScopedSdlEnv> render_driver_;

    // Opens Glide at 640x480 and draws the quadrants once; the swap shows them.
    void draw_still_picture() {
        HostPart<GameWindow> set_aside;
        if (GetParam().set_aside) set_aside = std::move(c.host->window);
        const std::string line = open(1, 2);
        if (set_aside) c.host->window = std::move(set_aside);
        ASSERT_NE(line.find(GetParam().set_aside || std::string(GetParam().glide) == "cpu"
                                ? "drawn by the processor"
                                : "drawn by the graphics card"),
                  std::string::npos)
            << line;
        call("_grColorCombine@20", {1, 0, 1, 0, 0});
        for (int q = 0; q < 4; ++q) {
            const float x0 = float(q % 2) * 320, y0 = float(q / 2) * 240, x1 = x0 + 320, y1 = y0 + 240;
            call("_grConstantColorValue@4", {kQuadrants[q]});
            const uint32_t a = vertex(x0, y0), b = vertex(x1, y0), d = vertex(x1, y1), e = vertex(x0, y1);
            call("_grDrawTriangle@12", {a, b, d});
            call("_grDrawTriangle@12", {a, d, e});
        }
        call("_grBufferSwap@4", {0});
    }

    // What the X server shows of the window, taken until it is the picture
    // letterboxed into w x h or 2 s have passed, frames presented between
    // (with nothing new to show); the first difference, or "" when it is.
    std::string window_shows_picture(uint32_t w, uint32_t h) {
        TempFolder out;
        const std::string file = (out.path() / "window.xwd").string();
        std::string difference = "xwd took no picture of the window";
        for (int attempt = 0; attempt < 40; ++attempt) {
            present_frame(c);
            if (run_x_tool({"xwd", "-silent", "-name", c.host->game_name, "-out", file}) == 0)
                if (auto seen = read_xwd(file)) {
                    difference = difference_from_picture(*seen, w, h);
                    if (difference.empty()) return "";
                }
            std::this_thread::sleep_for(50ms);
        }
        return difference;
    }

    // Each quadrant sampled away from its edges (filtering blurs them), and
    // the middle of each bar.
    static std::string difference_from_picture(const XwdPicture& seen, uint32_t w, uint32_t h) {
        if (seen.width != w || seen.height != h)
            return "the window is " + std::to_string(seen.width) + "x" + std::to_string(seen.height);
        const ViewportRect box = letterbox(int(w), int(h));
        auto expect = [&](uint32_t x, uint32_t y, uint32_t rgb) -> std::string {
            const uint8_t* p = seen.at(x, y);
            const int want[3] = {int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255)};
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(p[k]) - want[k]) > 8)
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ") shows " + std::to_string(p[0]) +
                           " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
            return "";
        };
        for (int q = 0; q < 4; ++q)
            for (int i = 1; i < 5; ++i)
                for (int j = 1; j < 5; ++j) {
                    const uint32_t x = uint32_t(box.x + (q % 2) * box.width / 2 + i * box.width / 10);
                    const uint32_t y = uint32_t(box.y + (q / 2) * box.height / 2 + j * box.height / 10);
                    if (auto d = expect(x, y, kQuadrants[q]); !d.empty()) return d;
                }
        if (box.x > 0)
            for (const uint32_t x : {uint32_t(box.x / 2), w - 1 - uint32_t(box.x / 2)})
                if (auto d = expect(x, h / 2, 0); !d.empty()) return d;
        if (box.y > 0)
            for (const uint32_t y : {uint32_t(box.y / 2), h - 1 - uint32_t(box.y / 2)})
                if (auto d = expect(w / 2, y, 0); !d.empty()) return d;
        return "";
    }

    // The window's size as the X server has it.
    std::pair<uint32_t, uint32_t> x_window_size() {
        TempFolder out;
        const std::string file = (out.path() / "window.xwd").string();
        if (run_x_tool({"xwd", "-silent", "-name", c.host->game_name, "-out", file}) != 0) return {0, 0};
        const auto seen = read_xwd(file);
        return seen ? std::pair{seen->width, seen->height} : std::pair{0u, 0u};
    }

    // Runs xdotool on the window.
    int xdotool(std::vector<std::string> commands) {
        std::vector<std::string> args = {"xdotool", "search", "--sync", "--name", c.host->game_name};
        args.insert(args.end(), commands.begin(), commands.end());
        return run_x_tool(args);
    }
};

TEST_P(StillPicture, IsShownScaledAgainAfterTheWindowChanges) {
    draw_still_picture();
    ASSERT_EQ(window_shows_picture(1280, 960), "");
    const uint64_t swaps = glide_frame_stats(c)->swaps;

    ASSERT_TRUE(resize_game_window(c, kPollLimit, 800, 480));
    EXPECT_EQ(window_shows_picture(800, 480), "") << "after a resize to 800x480";
    ASSERT_TRUE(resize_game_window(c, kPollLimit, 600, 900));
    EXPECT_EQ(window_shows_picture(600, 900), "") << "after a resize to 600x900";

    // Unmapped, the window's pixels are gone; mapped again, it is exposed.
    ASSERT_EQ(xdotool({"windowunmap", "--sync", "%1"}), 0);
    present_frame(c);
    ASSERT_EQ(xdotool({"windowmap", "--sync", "%1"}), 0);
    EXPECT_EQ(window_shows_picture(600, 900), "") << "after an expose";

    // Fullscreen and back, checked where the X server gives the window the
    // size SDL reports for it: without a window manager (as here) SDL2
    // believes in sizes the X server never gave, and a real SDL3 may never
    // confirm the change.
    for (const bool fullscreen : {true, false}) {
        SDL(SDL_SetWindowFullscreen)(c.host->window->sdl_window, fullscreen);
        if (!present_until(c, kPollLimit, [&] { return c.host->window->is_fullscreen == fullscreen; })) {
            EXPECT_NE(sdl_library(), sdl3_layer_library()) << "our layer didn't grant fullscreen " << fullscreen;
            break;
        }
        int pw = 0, ph = 0;
        SDL(SDL_GetWindowSizeInPixels)(c.host->window->sdl_window, &pw, &ph);
        if (x_window_size() == std::pair{uint32_t(pw), uint32_t(ph)})
            EXPECT_EQ(window_shows_picture(uint32_t(pw), uint32_t(ph)), "") << "fullscreen " << fullscreen;
        else
            std::printf("the X server didn't give the window SDL's size with fullscreen %s: not checked\n",
                        fullscreen ? "on" : "off");
    }
    EXPECT_EQ(glide_frame_stats(c)->swaps, swaps) << "the game drew nothing new meanwhile";
}

void PrintTo(const Case& k, std::ostream* out) { *out << k.what; }

INSTANTIATE_TEST_SUITE_P(BothBackEnds, StillPicture,
                         ::testing::Values(Case{"gpu", false, "OpenGLWindowCardDraws"},
                                           Case{"gpu", true, "OpenGLWindowProcessorDraws"},
                                           Case{"cpu", false, "SdlRendererProcessorDraws"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
