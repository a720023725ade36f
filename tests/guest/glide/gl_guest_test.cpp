// The Glide test program in a real game window on an X server of its own,
// with Mesa's llvmpipe kept by RECOMP_GLIDE=gpu: each scene drawn through
// the program's call gate by the graphics card, its shot compared with the
// reference picture and with the shot of the same scene drawn by the
// processor, the 2D counters checked by the script, and, for some, the
// window as the X server shows it (xwd) compared with the shot, letterboxed.
// Then who draws, and why, for each RECOMP_GLIDE choice and for a context
// that can't be OpenGL 3.3 core.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "host/gl/gl.h"
#include "host/glide/scene_checks.h"
#include "host/script/png_oracle.h"
#include "scene_file.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/xwd.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;
using scene_run::has_line;

using Picture = XwdPicture;

// The shot as the window shows it: the letterbox rectangle of the window
// filled by linear filtering of the picture, black bars around.
std::vector<uint8_t> letterboxed(const Decoded& shot, uint32_t w, uint32_t h) {
    const ViewportRect box = letterbox_fit(static_cast<int>(w), static_cast<int>(h), 640, 480);
    std::vector<uint8_t> out(std::size_t{w} * h * 3, 0);
    auto texel = [&](int64_t x, int64_t y, int ch) {
        x = std::clamp<int64_t>(x, 0, shot.width - 1);
        y = std::clamp<int64_t>(y, 0, shot.height - 1);
        return static_cast<double>(shot.rgb[(static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 3 + ch]);
    };
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            const double u = (x + 0.5) * shot.width / box.width - 0.5, v = (y + 0.5) * shot.height / box.height - 0.5;
            const double fu = std::floor(u), fv = std::floor(v), a = u - fu, b = v - fv;
            const auto ix = static_cast<int64_t>(fu), iy = static_cast<int64_t>(fv);
            for (int ch = 0; ch < 3; ++ch) {
                const double top = texel(ix, iy, ch) * (1 - a) + texel(ix + 1, iy, ch) * a;
                const double bottom = texel(ix, iy + 1, ch) * (1 - a) + texel(ix + 1, iy + 1, ch) * a;
                out[((std::size_t(y + box.y)) * w + std::size_t(x + box.x)) * 3 + ch] =
                    static_cast<uint8_t>(std::lround(top * (1 - b) + bottom * b));
            }
        }
    return out;
}

struct SceneRun {
    ProgramRun run;
    std::optional<Decoded> shot;
    std::optional<Picture> window;  // what xwd saw while the run went on
};

// Runs the program on a scene, headless or in a window, under a script that
// takes a shot and checks the counters; with `xwd` the run waits after its
// shot, while the window is taken from the X server.
SceneRun run_scene_once(const scenes::Scene& scene, const scenes::Counts& counts, bool in_window, bool xwd,
                        std::map<std::string, std::string> environment, unsigned wait) {
    TempFolder work;
    const fs::path game = work / "game", out = work / "out";
    fs::create_directories(game);
    fs::create_directories(out);
    fs::copy_file(GLIDE_TEST_PROGRAM, game / "GLIDTEST.EXE");
    const std::vector<uint8_t> file = scene_run::scene_file(scene);
    std::ofstream(game / "SCENE.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    environment.merge(std::map<std::string, std::string>{
        {"SDL_AUDIODRIVER", "dummy"},
        {"RECOMP_THREADS", "3"},
        {"RECOMP_SCALE", std::to_string(scene.scale)},
        {"RECOMP_OUT", out.string()},
        {"RECOMP_SCRIPT", fmt::format("wait:{} expect:7000,1 shot:{} blended:{} copied:{}{} quit", wait,
                                      scene.name, counts.blended, counts.copied, xwd ? " wait:6" : "")},
    });
    if (in_window) environment.merge(std::map<std::string, std::string>{{"RECOMP_NO_VSYNC", "1"}});
    else environment["RECOMP_HEADLESS"] = "1";

    SceneRun result;
    const fs::path png = out / (scene.name + ".png"), taken = work / "window.xwd";
    std::atomic<bool> done = false;
    std::thread watcher;
    if (xwd)
        watcher = std::thread([&] {
            while (!done && !fs::exists(png)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!done)
                test_system::run_command(fmt::format("xwd -silent -name 'Glide test' -out '{}'", taken.string()));
        });
    result.run = run_program(GLIDE_TEST_RUN, {game.string()}, environment, work.path());
    done = true;
    if (watcher.joinable()) watcher.join();
    if (fs::exists(png)) {
        EXPECT_TRUE(pngcheck_accepts(png.string()));
        result.shot = read_with_libpng(png.string());
    }
    if (xwd && fs::exists(taken)) result.window = read_xwd(taken);
    return result;
}

// llvmpipe takes longer for the larger scales, and longer still on a loaded
// machine: the first wait grows with the scale, and a run whose scene wasn't
// drawn yet when the wait ended is run again once with a wait four times as
// long (every check still applies to that run).
SceneRun run_scene(const scenes::Scene& scene, const scenes::Counts& counts, bool in_window, bool xwd,
                   std::map<std::string, std::string> environment = {}) {
    const unsigned wait = 3 + scene.scale;
    SceneRun run = run_scene_once(scene, counts, in_window, xwd, environment, wait);
    if (has_line(run.run.out, "expect failed: 7000 holds 0x0, not 0x1"))
        run = run_scene_once(scene, counts, in_window, xwd, environment, 4 * wait);
    return run;
}

void expect_script_lines(const ProgramRun& run, const scenes::Counts& counts) {
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    for (const std::string& line : {std::string("the scene is drawn"), std::string("expect 7000 = 0x1: ok"),
                                    fmt::format("blended {} pixels: ok", counts.blended),
                                    fmt::format("copied {} pixels: ok", counts.copied),
                                    std::string("the script ended the run")})
        EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out << run.err;
}

struct SceneAtScale {
    std::string name;
    unsigned scale;
    bool xwd;
};

// Every scene at scale 1 and at its own, one at scales 2 to 6; the window
// is taken for the sweep and for the cursor scene.
std::vector<SceneAtScale> scenes_at_scales() {
    std::vector<SceneAtScale> out;
    for (const scenes::Scene& s : scenes::all_scenes()) {
        out.push_back({s.name, 1, s.name == "cursor"});
        if (s.scale != 1) out.push_back({s.name, s.scale, s.name == "cursor"});
    }
    for (unsigned scale = 2; scale <= 6; ++scale) out.push_back({"mipmaps", scale, true});
    return out;
}

void PrintTo(const SceneAtScale& s, std::ostream* out) { *out << s.name << " at scale " << s.scale; }

class GlideProgramOnTheGraphicsCard : public ::testing::TestWithParam<SceneAtScale> {};

TEST_P(GlideProgramOnTheGraphicsCard, ItsShotIsTheProcessorsAndTheReferencesAndTheWindowShowsIt) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    scenes::Scene scene = *scenes::find_scene(all, GetParam().name);
    scene.scale = GetParam().scale;
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);
    const std::string size = fmt::format("{}x{}", expected.width, expected.height);

    const SceneRun processor = run_scene(scene, counts, false, false);
    expect_script_lines(processor.run, counts);
    EXPECT_TRUE(has_line(processor.run.out, "Glide at " + size + ", drawn by the processor")) << processor.run.out;
    ASSERT_TRUE(processor.shot);
    // The reference's tolerances hold at the scene's own scale.
    if (scene.scale == scenes::find_scene(all, scene.name)->scale) {
        EXPECT_TRUE(is_reference_picture(processor.shot->width, processor.shot->height, processor.shot->rgb, scene,
                                         expected));
    }

    const SceneRun card = run_scene(scene, counts, true, GetParam().xwd, {{"RECOMP_GLIDE", "gpu"}});
    expect_script_lines(card.run, counts);
    EXPECT_TRUE(has_line(card.run.out, "Glide at " + size + ", drawn by the graphics card")) << card.run.out << card.run.err;
    ASSERT_TRUE(card.shot);
    const Decoded& shot = *card.shot;
    EXPECT_TRUE(is_like_picture(shot.width, shot.height, shot.rgb, scene, expected.colour, "reference"));
    EXPECT_TRUE(is_like_picture(shot.width, shot.height, shot.rgb, scene, rgb_words(processor.shot->rgb), "processor"));

    if (!GetParam().xwd) return;
    ASSERT_TRUE(card.window) << "xwd took no picture of the window";
    const Picture& window = *card.window;
    EXPECT_EQ(window.width, 1280u);
    EXPECT_EQ(window.height, 960u);
    const std::vector<uint8_t> wanted = letterboxed(shot, window.width, window.height);
    // Filtering on the way to the window rounds its weights its own way.
    std::size_t off = 0;
    int worst = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int d = std::abs(int{window.rgb[i]} - int{wanted[i]});
        worst = std::max(worst, d);
        off += d > 3;
    }
    EXPECT_EQ(off, 0u) << "the window differs from the shot by up to " << worst;
}

INSTANTIATE_TEST_SUITE_P(Each, GlideProgramOnTheGraphicsCard, ::testing::ValuesIn(scenes_at_scales()),
                         [](const auto& info) { return info.param.name + "_at_" + std::to_string(info.param.scale); });

TEST(GlideProgramRenderers, TheProcessorDrawsUnlessAnOpenGL33CoreContextIsKeptAndSaysWhy) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const scenes::Scene& scene = *scenes::find_scene(all, "flat");
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);
    struct Case {
        std::map<std::string, std::string> environment;
        const char* opengl_line;  // the window's line, from its start; none: no line of OpenGL
        const char* drawn_by;
    } cases[] = {
        {{{"RECOMP_GLIDE", "gpu"}}, "OpenGL ", "graphics card"},
        {{{"RECOMP_GLIDE", "cpu"}}, nullptr, "processor"},
        {{}, "OpenGL here is software (llvmpipe", "processor"},
        {{{"RECOMP_GLIDE", "gpu"}, {"MESA_GL_VERSION_OVERRIDE", "3.0"}}, "no OpenGL 3.3 here, so the processor draws",
         "processor"},
    };
    // Under Wine, Mesa is a Linux library that reads the Wine process's Linux environment, which a variable
    // in the child's environment block doesn't reach (a Wine defect).  There the case below OpenGL 3.3 is a
    // test of its own (tests/guest/glide/CMakeLists.txt) that ctest starts with the override in the
    // environment of the whole process tree; this program knows it is that test by the variable it inherits.
    const bool overridden = std::getenv("MESA_GL_VERSION_OVERRIDE") != nullptr;
    for (const Case& k : cases) {
        const bool below = k.environment.count("MESA_GL_VERSION_OVERRIDE") != 0;
        if (overridden ? !below : below && test_system::under_wine()) continue;
        SCOPED_TRACE(k.opengl_line ? k.opengl_line : "no OpenGL");
        const SceneRun run = run_scene(scene, counts, true, false, k.environment);
        expect_script_lines(run.run, counts);
        EXPECT_TRUE(has_line(run.run.out, fmt::format("Glide at 640x480, drawn by the {}", k.drawn_by))) << run.run.out;
        std::size_t at = run.run.out.find("OpenGL");
        if (k.opengl_line) {
            ASSERT_NE(at, std::string::npos) << run.run.out;
            const std::size_t line_start = run.run.out.rfind('\n', at) + 1;
            EXPECT_EQ(run.run.out.compare(line_start, std::strlen(k.opengl_line), k.opengl_line), 0) << run.run.out;
        } else {
            EXPECT_EQ(at, std::string::npos) << run.run.out;
        }
        EXPECT_EQ(run.run.err.find("Glide is drawn by the processor"), std::string::npos) << run.run.err;
        ASSERT_TRUE(run.shot);
        if (std::string_view(k.drawn_by) == "processor") {
            EXPECT_TRUE(is_reference_picture(run.shot->width, run.shot->height, run.shot->rgb, scene, expected));
        } else {
            EXPECT_TRUE(is_like_picture(run.shot->width, run.shot->height, run.shot->rgb, scene, expected.colour,
                                        "reference"));
        }
    }
}

}  // namespace
