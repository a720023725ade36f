// The game window on a real X server (Xvfb) with Mesa's processor OpenGL:
// the back-end choice and its lines, fullscreen and vertical-sync settings,
// a picture reaching the window and read back after letterboxing, keys sent
// by xdotool, and frame pacing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/dinput/dinput.h"
#include "host/mod/host.h"
#include "host/script/png_oracle.h"
#include "host/script/script.h"
#include "host/video/capture.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "support/game_window_fixture.h"
#include "support/test_system.h"
#include "support/window_tools.h"
#include "sys/guest_memory.h"
#include "sys/sdl.h"

namespace {

using namespace std::chrono_literals;

// A picture of eight colours whose channels are all 0 or full, so that
// every path from RGB565 to 8 bits gives the same bytes; a white marker at
// the top-left corner tells up from down and left from right.
Rgb565Frame test_frame() {
    static constexpr uint16_t colours[8] = {0x0000, 0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0x8000};
    Rgb565Frame frame;
    for (unsigned y = 0; y < FRAME_HEIGHT; ++y)
        for (unsigned x = 0; x < FRAME_WIDTH; ++x)
            frame.pixels[y * FRAME_WIDTH + x] = colours[(x / 40 + y / 30 * 3) % 7 + 1];
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 16; ++x) frame.pixels[y * FRAME_WIDTH + x] = 0xFFFF;
    frame.pixels[0] = 0x0000;
    return frame;
}

// The frame as a w x h window shows it at one window pixel per picture
// pixel: centred, black bars around.
std::vector<uint8_t> letterboxed(const Rgb565Frame& frame, int w, int h) {
    const ViewportRect box = letterbox(w, h);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3, 0);
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            const uint16_t p = frame.pixels[size_t(y) * FRAME_WIDTH + size_t(x)];
            uint8_t* o = &out[(size_t(y + box.y) * size_t(w) + size_t(x + box.x)) * 3];
            // Full channels only: 31 and 63 are 255, and 0x8000 is half red.
            o[0] = (p >> 11) == 31 ? 255 : (p >> 11) == 16 ? 132 : 0;
            o[1] = ((p >> 5) & 63) == 63 ? 255 : 0;
            o[2] = (p & 31) == 31 ? 255 : 0;
        }
    return out;
}

class GameWindowTest : public GameWindowFixture {
protected:
    GameWindowTest() : GameWindowFixture("window test", 3s) {}

    // Keys typed by xdotool on this test's window; its exit status.
    int xdotool(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"key", "--delay", "30"});
        return finish_program(start_xdotool(keys));
    }
};

TEST_F(GameWindowTest, RecompGlideChoosesTheBackEndAndSaysWhy) {
    struct Case {
        const char* glide;
        std::string line_start;
        uint8_t backend;
    } cases[] = {
        {nullptr, "OpenGL here is software (llvmpipe", BACKEND_SDL_RENDERER},
        {"cpu", "", BACKEND_SDL_RENDERER},
        {"gpu", "OpenGL ", 0},
        {"GPU", "OpenGL here is software (llvmpipe", BACKEND_SDL_RENDERER},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.glide ? k.glide : "unset");
        if (k.glide) test_system::set_env("RECOMP_GLIDE", k.glide);
        else test_system::unset_env("RECOMP_GLIDE");
        const std::string printed = open_window();
        ASSERT_TRUE(host().window);
        EXPECT_EQ(window().backend, k.backend);
        if (k.line_start.empty()) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed.rfind(k.line_start, 0), 0u) << printed;
            EXPECT_EQ(printed.back(), '\n');
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
        if (k.backend == 0) {
            EXPECT_NE(printed.find(" on llvmpipe"), std::string::npos) << printed;
            EXPECT_EQ(window().streaming_texture, nullptr);
            EXPECT_NE(window().overlay_surface, nullptr);
        } else {
            EXPECT_NE(window().streaming_texture, nullptr);
        }
        host().window.reset();
    }
}

// The top-level windows the X server made and mapped between a marker
// window of 37x29 pixels and one of 41x31, as xev reports them for the
// screen's root: the report ends at the second marker.
class MappedWindows {
public:
    explicit MappedWindows(std::filesystem::path log) : log_(std::move(log)) {
        SDL(SDL_Init)(SDL_INIT_VIDEO);
        // The shell's read takes one line at a time and ends the report at
        // the last marker, then ends xev (which would wait on for a next
        // event to find nobody reading); the report ended there if it did.
        monitor_ = test_system::start_x_tool(
            {"sh", "-c",
             "{ xev -root -event substructure & echo $! > \"$1.pid\"; wait; } | "
             "{ while IFS= read -r line; do printf '%s\\n' \"$line\"; "
             "case $line in *'width 41, height 31'*) ended=1; break;; esac; done > \"$1\"; "
             "while [ ! -s \"$1.pid\" ]; do sleep 0.01; done; kill \"$(cat \"$1.pid\")\" 2>/dev/null; "
             "[ -n \"${ended-}\" ]; }",
             "sh", log_.string()});
        // xev sees the windows made once it has started: markers until it
        // reports one.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!marker(kFirst, 1s) && std::chrono::steady_clock::now() < until) {
        }
    }
    // The windows mapped since the first marker (the markers left out), once
    // the last is there.
    std::vector<std::string> finish() {
        // A report that never came is ended here, not waited for.
        if (!marker(kLast, 30s)) test_system::kill_program(monitor_);
        EXPECT_EQ(test_system::finish_program(monitor_), 0) << "the report ended at the last marker";
        std::vector<std::string> created, mapped;
        const std::string report = read_log();
        std::istringstream lines(report.substr(std::min(report.rfind(kFirst), report.size())));
        std::string block, line;
        auto take = [&] {
            const std::size_t at = block.rfind("window 0x");
            if (at == std::string::npos) return;
            const std::string id = block.substr(at + 7, block.find_first_of(",\n ", at + 7) - (at + 7));
            if (block.starts_with("CreateNotify") && block.find(kFirst) == std::string::npos &&
                block.find(kLast) == std::string::npos)
                created.push_back(id);
            if (block.starts_with("MapNotify") && std::find(created.begin(), created.end(), id) != created.end())
                mapped.push_back(id);
        };
        while (std::getline(lines, line)) {
            if (line.empty()) {
                take();
                block.clear();
            } else {
                block += line + "\n";
            }
        }
        take();
        return mapped;
    }

private:
    static constexpr const char* kFirst = "width 37, height 29";
    static constexpr const char* kLast = "width 41, height 31";

    // A window of the marker's size, shown until xev has said so or for at
    // most `limit`; whether it said so.
    bool marker(const char* size, std::chrono::milliseconds limit) {
        const std::size_t before = count_in_log(size);
        SDL_Window* window = SDL(SDL_CreateWindow)("marker", size == kFirst ? 37 : 41, size == kFirst ? 29 : 31, 0);
        EXPECT_NE(window, nullptr);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (count_in_log(size) == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        if (window) SDL(SDL_DestroyWindow)(window);
        return count_in_log(size) > before;
    }
    std::string read_log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t count_in_log(const char* size) const {
        const std::string text = read_log();
        std::size_t n = 0;
        for (std::size_t at = text.find(size); at != std::string::npos; at = text.find(size, at + 1)) ++n;
        return n;
    }

    std::filesystem::path log_;
    test_system::Child monitor_ = -1;
};

// Whichever back end the window takes, the window the user sees is the
// first and only one shown: the one tried for OpenGL, which a software
// OpenGL gives up, never shows.
TEST_F(GameWindowTest, TheOnlyWindowShownIsTheOneThatStays) {
    const std::filesystem::path folder = test_system::new_temp_folder("mapped-windows");
    struct Case {
        const char* glide;
        uint8_t backend;
    } cases[] = {{nullptr, BACKEND_SDL_RENDERER}, {"gpu", 0}, {"cpu", BACKEND_SDL_RENDERER}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.glide ? k.glide : "unset");
        if (k.glide) test_system::set_env("RECOMP_GLIDE", k.glide);
        else test_system::unset_env("RECOMP_GLIDE");
        MappedWindows windows(folder / (std::string("xev-") + (k.glide ? k.glide : "unset") + ".log"));
        open_window();
        ASSERT_TRUE(host().window);
        EXPECT_EQ(window().backend, k.backend);
        // It is there until it goes.
        EXPECT_EQ(SDL(SDL_GetWindowFlags)(window().sdl_window) & SDL_WINDOW_HIDDEN, 0u);
        host().window.reset();
        EXPECT_EQ(windows.finish().size(), 1u) << "windows shown";
    }
    std::filesystem::remove_all(folder);
}

// A window that can't be opened says so with SDL's own reason: without an
// OpenGL library the processor draws in a plain window; without a display
// (Linux; a Windows program always has its desktop) there is no window.
TEST_F(GameWindowTest, AWindowThatCantBeOpenedSaysSdlsReason) {
    test_system::set_env("SDL_OPENGL_LIBRARY", (std::filesystem::temp_directory_path() / "no-such-libGL").string());
    const std::string printed = open_window();
    ASSERT_TRUE(host().window) << printed;
    EXPECT_EQ(window().backend, BACKEND_SDL_RENDERER);
    EXPECT_THAT(printed, testing::MatchesRegex("no OpenGL window here \\(.+\\), so the processor draws\n"));
}

TEST_F(GameWindowTest, WithoutADisplayTheGameHasNoWindowAndSaysWhy) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) test_system::unset_env(name);
    const std::string printed = open_window();
    EXPECT_FALSE(host().window);
    EXPECT_THAT(printed, testing::MatchesRegex(
                             "there is no display for the game window, so the game runs without a window \\(.+\\)\n"));
}

// The lookup SDL gives, less one entry point.
void (*lookup_without_blit(const char* name))() {
    if (std::strcmp(name, "glBlitFramebuffer") == 0) return nullptr;
    return SDL(SDL_GL_GetProcAddress)(name);
}

TEST_F(GameWindowTest, AMissingOpenGLFunctionLeavesTheProcessorToDraw) {
    test_system::set_env("RECOMP_GLIDE", "gpu");
    ::testing::internal::CaptureStderr();
    open_window({}, lookup_without_blit);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "this OpenGL has no glBlitFramebuffer\n");
    ASSERT_TRUE(host().window);
    EXPECT_EQ(window().backend, BACKEND_SDL_RENDERER);
    EXPECT_FALSE(window().gl.has_value());
}

TEST_F(GameWindowTest, FullscreenOnlyForExactlyOne) {
    for (const char* value : {"1", "true", "01", ""}) {
        test_system::set_env("RECOMP_FULLSCREEN", value);
        open_window();
        ASSERT_TRUE(host().window);
        const bool wanted = std::strcmp(value, "1") == 0;
        // Fullscreen is only asked for: SDL's event confirms it when the
        // window system grants it (a real SDL3 on an X server without a
        // window manager may wait for ever).  What holds is that the window's
        // flag is what SDL says, and never fullscreen unasked.
        poll_until([&] { return window().is_fullscreen; });
        const bool flagged = (SDL(SDL_GetWindowFlags)(window().sdl_window) & SDL_WINDOW_FULLSCREEN) != 0;
        EXPECT_EQ(window().is_fullscreen, flagged) << value;
        if (!wanted) {
            EXPECT_FALSE(window().is_fullscreen) << value;
        }
        if (wanted && sdl_library() == sdl3_layer_library()) {
            EXPECT_TRUE(window().is_fullscreen) << value;
        }
        host().window.reset();
    }
}

TEST_F(GameWindowTest, NoVsyncWithAnyValueAndIconsOfTheWrongSizeAreSkipped) {
    test_system::set_env("RECOMP_NO_VSYNC", "");
    for (const char* glide : {"cpu", "gpu"}) {
        test_system::set_env("RECOMP_GLIDE", glide);
        const std::vector<uint8_t> icon(64 * 64 * 4, 0x80), odd_icon(100, 0x80);
        for (const auto* i : {&icon, &odd_icon}) {
            open_window(*i);
            ASSERT_TRUE(host().window) << glide << " icon of " << i->size();
            EXPECT_FALSE(window().vsync) << glide;
            host().window.reset();
        }
    }
}

TEST_F(GameWindowTest, APictureReachesTheOpenGLWindowLetterboxed) {
    test_system::set_env("RECOMP_GLIDE", "gpu");
    open_window();
    ASSERT_TRUE(host().window);
    ASSERT_EQ(window().backend, 0);
    const Rgb565Frame frame = test_frame();
    struct Size {
        int w, h;
    } sizes[] = {{640, 480}, {800, 480}, {640, 600}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resize(s.w, s.h));
        show(frame);
        auto picture = read_window_rgb(window());
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, unsigned(s.w));
        EXPECT_EQ(picture->height, unsigned(s.h));
        const std::vector<uint8_t> expected = letterboxed(frame, s.w, s.h);
        ASSERT_EQ(picture->rgb.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) differing += picture->rgb[i] != expected[i];
        EXPECT_EQ(differing, 0u);
    }
}

// On either back end: the SDL renderer's picture is read back through the
// renderer and put between its black bars.
TEST_F(GameWindowTest, TheScriptsWindowStepSavesWhatTheWindowShows) {
    const std::filesystem::path out = std::filesystem::temp_directory_path() / ("window-step-" + std::to_string(test_system::process_id()));
    std::filesystem::create_directories(out);
    for (const char* glide : {"gpu", "cpu"}) {
        SCOPED_TRACE(glide);
        test_system::set_env("RECOMP_GLIDE", glide);
        open_window();
        ASSERT_TRUE(host().window);
        ASSERT_EQ(window().uses_opengl(), std::string(glide) == "gpu");
        ASSERT_TRUE(resize(800, 480));
        const Rgb565Frame frame = test_frame();
        show(frame);
        std::filesystem::remove(out / "seen.png");
        host().script.reset(new ScriptRunner("window:seen", out.string()));
        ::testing::internal::CaptureStdout();
        run_script_steps(c);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "window saved as seen.png\n");
        const Decoded saved = read_with_libpng((out / "seen.png").string());
        EXPECT_EQ(saved.width, 800u);
        EXPECT_EQ(saved.height, 480u);
        // SDL's linear filtering may round a channel by a step; OpenGL's
        // picture is drawn pixel for pixel.
        const int tolerance = window().uses_opengl() ? 0 : 2;
        const std::vector<uint8_t> expected = letterboxed(frame, 800, 480);
        ASSERT_EQ(saved.rgb.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) differing += std::abs(saved.rgb[i] - expected[i]) > tolerance;
        EXPECT_EQ(differing, 0u);
        host().window.reset();
    }
    std::filesystem::remove_all(out);
}

TEST_F(GameWindowTest, TheOverlayIsBlendedOverThePicture) {
    test_system::set_env("RECOMP_GLIDE", "gpu");
    open_window();
    ASSERT_TRUE(host().window);
    ASSERT_TRUE(resize(640, 480));
    Rgb565Frame white;
    white.pixels.fill(0xFFFF);
    window().stats_overlay = true;
    for (int i = 0; i < 5; ++i) push_frame_time(window().frame_times, 16.7f);
    show(white);
    auto picture = read_window_rgb(window());
    ASSERT_TRUE(picture.has_value());
    auto at = [&](int x, int y) { return &picture->rgb[(size_t(y) * 640 + size_t(x)) * 3]; };
    // The panel darkens the picture to (255 x 30 / 255): about 30.
    EXPECT_LT(at(170, 70)[0], 40);
    EXPECT_GT(at(170, 70)[0], 20);
    EXPECT_EQ(at(300, 300)[0], 255) << "outside the panel the picture shows";
    // The frame-time bars are green, the text white.
    EXPECT_EQ((std::vector<int>{at(4, 77)[0], at(4, 77)[1], at(4, 77)[2]}), (std::vector<int>{60, 220, 60}));
    int white_text = 0;
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 170; ++x) white_text += at(x, y)[0] == 255 && at(x, y)[1] == 255;
    EXPECT_GT(white_text, 100) << "\"10000 FPS\" style text in the panel's first line";
}

TEST_F(GameWindowTest, TheSdlRendererShowsThePictureLetterboxed) {
    test_system::set_env("RECOMP_GLIDE", "cpu");
    // SDL's software renderer keeps what it presented, so it can be read back.
    test_system::set_env("SDL_RENDER_DRIVER", "software");
    open_window();
    ASSERT_TRUE(host().window);
    ASSERT_EQ(window().backend, BACKEND_SDL_RENDERER);
    ASSERT_TRUE(resize(800, 480));
    const Rgb565Frame frame = test_frame();
    show(frame);
    // SDL3 reads the logical viewport: the picture without its bars.
    const ViewportRect box = letterbox(800, 480);
    SDL_Surface* read = SDL(SDL_RenderReadPixels)(window().sdl_renderer, nullptr);
    ASSERT_NE(read, nullptr);
    SDL_Surface* rgb = SDL(SDL_ConvertSurface)(read, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->w, box.width);
    ASSERT_EQ(rgb->h, box.height);
    // SDL's linear filtering may round a channel by a step; a picture in the
    // wrong place is off by whole channels.
    const std::vector<uint8_t> expected = letterboxed(frame, 800, 480);
    size_t differing = 0;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width * 3; ++x) {
            const int got = static_cast<uint8_t*>(rgb->pixels)[y * rgb->pitch + x];
            const size_t at = size_t(y + box.y) * 2400 + size_t(box.x) * 3 + size_t(x);
            differing += std::abs(got - expected[at]) > 2;
        }
    EXPECT_EQ(differing, 0u);
    SDL(SDL_DestroySurface)(rgb);
    SDL(SDL_DestroySurface)(read);
}

TEST_F(GameWindowTest, F11FromTheKeyboardTogglesFullscreen) {
    test_system::set_env("RECOMP_GLIDE", "cpu");
    open_window();
    ASSERT_TRUE(host().window);
    present_frame(c);
    ASSERT_EQ(xdotool({"F11"}), 0);
    // Granted at once by our layer; a real SDL3 without a window manager
    // may never confirm it, and then the flag stays as SDL says.
    const bool granted = poll_until([&] { return window().is_fullscreen; });
    EXPECT_EQ(granted, (SDL(SDL_GetWindowFlags)(window().sdl_window) & SDL_WINDOW_FULLSCREEN) != 0);
    if (sdl_library() == sdl3_layer_library()) {
        EXPECT_TRUE(granted);
    }
    for (const QueuedMessage& m : host().message_queue)
        EXPECT_TRUE(m.message < 0x100 || m.message > 0x102) << "the game never sees F11";
    if (granted) {
        ASSERT_EQ(xdotool({"F11"}), 0);
        EXPECT_TRUE(poll_until([&] { return !window().is_fullscreen; }));
    }
}

TEST_F(GameWindowTest, KeysFromTheKeyboardReachKeyHandling) {
    test_system::set_env("RECOMP_GLIDE", "cpu");
    open_window();
    ASSERT_TRUE(host().window);
    present_frame(c);
    ASSERT_EQ(xdotool({"a", "Escape", "Up"}), 0);
    auto seen = [&](uint32_t message, uint32_t wparam) {
        for (const QueuedMessage& m : host().message_queue)
            if (m.message == message && m.wparam == wparam) return true;
        return false;
    };
    EXPECT_TRUE(poll_until([&] { return seen(0x101, 0x26); })) << "the last key's release";
    EXPECT_TRUE(seen(0x100, 0x41));
    EXPECT_TRUE(seen(0x102, 'a'));
    EXPECT_TRUE(seen(0x100, 27));
    EXPECT_TRUE(seen(0x100, 0x26));
    std::array<uint8_t, 256> keys{};
    read_keyboard_state(*host().dinput, keys);
    EXPECT_EQ(keys[0x1E], 0x80) << "A went down and up before DirectInput was read";
    EXPECT_EQ(keys[0xC8], 0x80);
}

TEST_F(GameWindowTest, PacingHoldsFramesToTheDisplayPeriodWithoutVsync) {
    test_system::set_env("RECOMP_NO_VSYNC", "1");
    test_system::set_env("RECOMP_GLIDE", "cpu");
    open_window();
    ASSERT_TRUE(host().window);
    const auto period = display_refresh_period(window());
    // Each frame's target is the end of the last paced frame plus the
    // period, and no frame ends before its target.  How late a sleep wakes
    // is the machine's business: the targets are checked as computed, so a
    // busy machine cannot fail this.
    // How late the frame ended after its target.
    std::vector<Clock::duration> late;
    auto pace_checked = [&](Clock::duration expected_period) {
        const Clock::time_point last = host().ddraw->last_paced;
        pace_frame(c);
        EXPECT_EQ(host().ddraw->pacing_target, last + expected_period);
        EXPECT_GE(host().ddraw->last_paced, last + expected_period) << "early";
        late.push_back(host().ddraw->last_paced - (last + expected_period));
    };
    auto median = [](std::vector<Clock::duration> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    // What this machine adds to a plain sleep of a period, measured here.
    std::vector<Clock::duration> sleep_late;
    for (int i = 0; i < 20; ++i) {
        const auto target = std::chrono::steady_clock::now() + period;
        std::this_thread::sleep_until(target);
        sleep_late.push_back(std::chrono::steady_clock::now() - target);
    }
    pace_frame(c);
    window().frame_times.clear();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) pace_checked(period);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 100 * period * 99 / 100) << "never early";
    ASSERT_EQ(window().frame_times.size(), 100u);
    const float period_ms = std::chrono::duration<float, std::milli>(period).count();
    for (float t : window().frame_times) EXPECT_GE(t, period_ms - 0.5f);
    // Late only by what the machine adds to a sleep: a pacing that slept a
    // period too long would end its frames a whole period late.
    EXPECT_LE(median(late), period / 2 + 2 * median(sleep_late)) << "the middle frame";
    EXPECT_TRUE(host().frame_shown);

    // A requested rate counts while its request is fresh.
    const auto quick = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        host().frame_period = std::pair{std::chrono::duration_cast<Clock::duration>(5ms), std::chrono::steady_clock::now()};
        pace_checked(5ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - quick, 95ms);

    // A stale request no longer counts.
    host().frame_period->second = std::chrono::steady_clock::now() - 300ms;
    pace_checked(period);
}

TEST_F(GameWindowTest, AnUnpacedPictureIsShownAtSixtyFramesASecond) {
    test_system::set_env("RECOMP_GLIDE", "cpu");
    open_window();
    ASSERT_TRUE(host().window);
    host().ddraw->gdi_frame.reset(new Rgb565Frame(test_frame()));
    host().ddraw->last_paced = std::chrono::steady_clock::now() - 1s;
    present_frame(c);  // the first picture: changed
    const uint64_t first = host().frames_presented;
    EXPECT_EQ(first, 1u);
    // Presented again and again, the picture is shown anew at most once per
    // 16.7 ms (the processor's OpenGL, or a busy machine, makes each one
    // slower, so fewer), each adding its frame time: presented until five
    // more have been shown.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(present_until(c, 30s, [&] { return host().frames_presented - first >= 5; }));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const uint64_t shown = host().frames_presented - first;
    EXPECT_LE(double(shown), took.count() / 16.6 + 1) << "shown in " << took.count() << " ms";
    EXPECT_EQ(window().frame_times.size(), shown);
    for (float t : window().frame_times) EXPECT_GE(t, 16.6f);
}

}  // namespace
