// Presentation without an X server: the 2D picture from the GDI frame and
// the primary surface, the display's frame period, pacing with vertical
// sync, and the statistics overlay drawn with the layer's software renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "host/ddraw/ddraw.h"
#include "host/video/capture.h"
#include "host/video/present.h"
#include "host/video/window_fixture.h"
#include "sys/sdl.h"

namespace {

using namespace std::chrono_literals;

using PresentBuffer = WindowFixture;

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

TEST_F(PresentBuffer, TheGdiFrameComesFirst) {
    EXPECT_FALSE(present_buffer(c).has_value()) << "no picture at all";
    host().ddraw->gdi_frame.reset(new Rgb565Frame());
    host().ddraw->gdi_frame->pixels[5] = 0x1234;
    host().ddraw->surfaces[0x500] = SurfaceInfo{640, 480, 0x100000, 0, 2, 0};
    host().ddraw->primary = 0x500;
    auto picture = present_buffer(c);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->second, 1280u);
    EXPECT_EQ(picture->first[5], 0x1234);
}

TEST_F(PresentBuffer, APrimarySurfaceShowsInItsDepth) {
    DdrawState& dd = *host().ddraw;
    constexpr uint32_t MEMORY = 0x300000;
    dd.surfaces[0x500] = SurfaceInfo{640, 480, MEMORY, 0, 2, 0};
    dd.primary = 0x500;
    store_u16(c, MEMORY + 2 * 641, 0xBEEF);
    auto picture = present_buffer(c);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->second, 1280u);
    EXPECT_EQ(picture->first[641], 0xBEEF) << "a 16-bit 640x480 surface is shown from guest memory";

    // 8 bits a pixel without a palette: grey levels.
    dd.surfaces[0x500].bytes_per_pixel = 1;
    store_u8(c, MEMORY, 200);
    store_u8(c, MEMORY + 1, 7);
    picture = present_buffer(c);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->first[0], rgb565(200, 200, 200));
    EXPECT_EQ(picture->first[1], rgb565(7, 7, 7));
    auto grey = ddraw_primary_rgb(c);
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ((std::vector<uint8_t>(grey->rgb.begin(), grey->rgb.begin() + 3)), (std::vector<uint8_t>{200, 200, 200}));

    // Through the current palette.
    dd.palettes[0x600].entries[200] = {255, 128, 0};
    dd.current_palette = 0x600;
    picture = present_buffer(c);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->first[0], rgb565(255, 128, 0));
}

TEST_F(PresentBuffer, AnotherSizeIsShownInA640x480PictureAndNothingIsReadPastTheGuestsMemory) {
    DdrawState& dd = *host().ddraw;
    constexpr uint32_t MEMORY = 0x400000;
    dd.surfaces[0x500] = SurfaceInfo{320, 200, MEMORY, 0, 2, 0};
    dd.primary = 0x500;
    store_u16(c, MEMORY + 2 * (320 * 199 + 319), 0x7777);
    store_u16(c, MEMORY + 2 * (320 * 200), 0x5555);  // past the surface
    auto picture = present_buffer(c);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->second, 1280u);
    EXPECT_EQ(picture->first[640 * 199 + 319], 0x7777);
    EXPECT_EQ(picture->first[640 * 199 + 320], 0) << "black right of the surface";
    EXPECT_EQ(picture->first[640 * 200], 0) << "black below it";

    // A surface whose rows run past the top of the 4 GiB: cut there.
    dd.surfaces[0x500] = SurfaceInfo{640, 480, 0xFFFFF000u, 0, 2, 0};
    store_u16(c, 0xFFFFF000u, 0x4321);
    picture = present_buffer(c);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->first[0], 0x4321);
    EXPECT_EQ(picture->first[640 * 479], 0);
    auto rgb = ddraw_primary_rgb(c);
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(rgb->rgb.size(), 640u * 480u * 3u);
}

// Stand-ins for the display's mode.
float refresh_rate = 0;
bool have_mode = true;
SDL_DisplayID fake_display(SDL_Window*) { return 1; }
const SDL_DisplayMode* fake_mode(SDL_DisplayID) {
    static SDL_DisplayMode mode{};
    mode.refresh_rate = refresh_rate;
    return have_mode ? &mode : nullptr;
}

using Pacing = WindowFixture;

TEST_F(Pacing, TheDisplaysPeriodNeedsAtLeast24Hertz) {
    window().sdl.SDL_GetDisplayForWindow = fake_display;
    window().sdl.SDL_GetCurrentDisplayMode = fake_mode;
    struct Case {
        float rate;
        bool mode;
        Clock::duration period;
    } cases[] = {
        {60, true, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(1.0f / 60))},
        {144, true, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(1.0f / 144))},
        {24, true, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(1.0f / 24))},
        {23, true, 16'667'000ns},
        {0, true, 16'667'000ns},
        {144, false, 16'667'000ns},
    };
    for (const Case& k : cases) {
        refresh_rate = k.rate;
        have_mode = k.mode;
        EXPECT_EQ(display_refresh_period(window()), k.period) << k.rate << (k.mode ? "" : " without a mode");
    }
}

TEST_F(Pacing, WithVerticalSyncTheTargetIsHalfAPeriodAfterTheLastPicture) {
    window().sdl.SDL_GetDisplayForWindow = fake_display;
    window().sdl.SDL_GetCurrentDisplayMode = fake_mode;
    refresh_rate = 20.0f * 2.5f;  // 50 Hz: 20 ms
    have_mode = true;
    window().vsync = true;
    const Clock::duration period = display_refresh_period(window());
    host().ddraw->pacing_target = Clock::now() - 1s;
    window().last_present = Clock::now();
    const auto start = Clock::now();
    pace_frame(c);
    const auto waited = Clock::now() - start;
    // The targets are checked as computed, not by how long the sleeps took:
    // a busy machine wakes late, and that must not fail the test.
    const Clock::time_point first_target = window().last_present + (period - period / 2);
    EXPECT_EQ(host().ddraw->pacing_target, first_target);
    EXPECT_GE(Clock::now(), first_target) << "never before the target";
    EXPECT_GE(waited, 9900us);
    EXPECT_GT(host().idle_seconds, 0.0099);

    // The next target is no sooner than 0.9 periods after this one, however
    // late the last presentation was.
    window().last_present = Clock::now() - 1s;
    pace_frame(c);
    const Clock::time_point second_target =
        first_target + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<float>(std::chrono::duration<float>(period).count() * 0.9f));
    EXPECT_EQ(host().ddraw->pacing_target, second_target);
    EXPECT_GE(Clock::now(), second_target);
    EXPECT_EQ(window().frame_times.size(), 2u);
}

TEST_F(Pacing, WithoutAWindowFramesFollowTheLastPacedFrame) {
    host().window.reset();
    host().script.reset(new ScriptRunner("wait:10", ""));
    pace_frame(c);
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) pace_frame(c);
    EXPECT_GE(Clock::now() - start, 3 * 16'667'000ns - 1ms);
    EXPECT_EQ(host().script_frame_times.size(), 4u) << "while the script still has steps";
    host().script->steps.clear();
    pace_frame(c);
    EXPECT_EQ(host().script_frame_times.size(), 4u);
}

// An SDL3 function of the layer, where the system has it (Linux), else of
// the SDL3 in use.
void* overlay_symbol(const char* name) {
    if (sdl3_layer_library() != nullptr) return sdl3_layer_symbol(name);
    return sdl_symbol(sdl_library(), name);
}

// The overlay drawn by the layer's software renderer (Windows: SDL3's own)
// into a surface, and the same texts drawn alone for comparison.
class Overlay : public WindowFixture {
protected:
    void SetUp() override {
        library = sdl3_layer_library() != nullptr ? sdl3_layer_library() : sdl_library();
        ASSERT_NE(library, nullptr);
        create_surface = reinterpret_cast<SDL_CreateSurface_fn>(overlay_symbol("SDL_CreateSurface"));
        create_renderer = reinterpret_cast<SDL_CreateSoftwareRenderer_fn>(overlay_symbol("SDL_CreateSoftwareRenderer"));
        surface = create_surface(640, 480, SDL_PIXELFORMAT_ABGR8888);
        window().sdl_renderer = create_renderer(surface);
        auto& sdl = window().sdl;
#define LAYER_INTO(name) sdl.name = reinterpret_cast<name##_fn>(overlay_symbol(#name))
        LAYER_INTO(SDL_SetRenderDrawBlendMode);
        LAYER_INTO(SDL_SetRenderDrawColor);
        LAYER_INTO(SDL_RenderFillRect);
        LAYER_INTO(SDL_RenderLine);
        LAYER_INTO(SDL_RenderDebugText);
        LAYER_INTO(SDL_FlushRenderer);
        LAYER_INTO(SDL_RenderClear);
        LAYER_INTO(SDL_DestroyRenderer);
        LAYER_INTO(SDL_DestroySurface);
#undef LAYER_INTO
        window().overlay_surface = surface;
    }
    // White pixels of rows y..y+7 from x 4, as "#" and ".".
    static std::string white_row(SDL_Surface* s, int y) {
        std::string out;
        for (int x = 4; x < 300; ++x) {
            const uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            out += p[0] == 255 && p[1] == 255 && p[2] == 255 ? '#' : '.';
        }
        return out;
    }
    // Does the overlay show this text on its line at y?
    bool shows(const std::string& text, int y) {
        SDL_Surface* reference = create_surface(640, 480, SDL_PIXELFORMAT_ABGR8888);
        SDL_Renderer* r = create_renderer(reference);
        auto& sdl = window().sdl;
        sdl.SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        sdl.SDL_RenderDebugText(r, 4, float(y), text.c_str());
        sdl.SDL_FlushRenderer(r);
        bool same = true;
        for (int row = y; row < y + 8; ++row) same &= white_row(reference, row) == white_row(surface, row);
        sdl.SDL_DestroyRenderer(r);
        sdl.SDL_DestroySurface(reference);
        return same;
    }
    void draw() {
        window().sdl.SDL_SetRenderDrawColor(window().sdl_renderer, 0, 0, 0, 0);
        window().sdl.SDL_RenderClear(window().sdl_renderer);
        draw_stats_overlay(window());
        window().sdl.SDL_FlushRenderer(window().sdl_renderer);
    }

    void* library = nullptr;
    SDL_CreateSurface_fn create_surface = nullptr;
    SDL_CreateSoftwareRenderer_fn create_renderer = nullptr;
    SDL_Surface* surface = nullptr;
};

TEST_F(Overlay, TextsSayTheFrameRateAndTheDisplayTime) {
    draw();
    EXPECT_TRUE(shows("10000 FPS 0.0 ms max 0", 4)) << "an empty ring";
    EXPECT_TRUE(shows("display 0.0 ms", 15));

    for (int i = 0; i < 130; ++i) push_frame_time(window().frame_times, 16.7f);
    EXPECT_EQ(window().frame_times.size(), FRAME_TIME_CAPACITY);
    window().display_ms = 2.25f;
    draw();
    EXPECT_TRUE(shows("60 FPS 16.7 ms max 17", 4)) << "a steady 60 Hz";
    EXPECT_TRUE(shows("display 2.2 ms", 15) || shows("display 2.3 ms", 15));

    window().frame_times.clear();
    push_frame_time(window().frame_times, std::numeric_limits<float>::quiet_NaN());
    push_frame_time(window().frame_times, 40.0f);
    draw();
    EXPECT_TRUE(shows("10000 FPS nan ms max 40", 4)) << "NaN is passed over for the maximum";
}

TEST_F(Overlay, TheGraphColoursEachFrameByItsTime) {
    for (float t : {10.0f, 36.0f, 40.0f, 50.0f, 51.0f, 200.0f}) push_frame_time(window().frame_times, t);
    draw();
    auto at = [&](int x, int y) {
        const uint8_t* p = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> green{60, 220, 60}, yellow{240, 200, 60}, red{240, 50, 60};
    EXPECT_EQ(at(4, 76), green);
    EXPECT_EQ(at(5, 76), green);
    EXPECT_EQ(at(6, 76), yellow);
    EXPECT_EQ(at(7, 76), yellow);
    EXPECT_EQ(at(8, 76), red);
    EXPECT_EQ(at(9, 30), red) << "200 ms is drawn 50 pixels high";
    EXPECT_NE(at(9, 26), red);
}

}  // namespace
