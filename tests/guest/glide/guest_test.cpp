// The Glide test program, translated and run headless under a script, draws
// each scene of scenes.h through its own call gate and table of names; the
// script's shot is compared with the reference renderer's picture of the
// scene, and the script checks the 2D counters of the frame.  The variants
// with a broken table of names stop with the gate's messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "host/glide/scene_checks.h"
#include "host/script/png_oracle.h"
#include "scene_file.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;
using scene_run::has_line;
using scene_run::scene_file;

struct GlideRun {
    int exit_code = -1;
    std::string output;  // standard output, then standard error
    fs::path out;        // the script's output folder
};

// Runs the program (copied into a fresh game folder as GLIDTEST.EXE) with the
// scene file and a script, in an environment of its own.
GlideRun run_glide(const std::string& program, const std::vector<uint8_t>& scene, const std::string& script,
                   unsigned scale, const std::string& name) {
    GlideRun run;
    const fs::path work = test_system::new_temp_folder("glide-guest-" + name);
    const fs::path game = work / "game";
    run.out = work / "out";
    fs::create_directories(game);
    fs::create_directories(run.out);
    fs::copy_file(program, game / "GLIDTEST.EXE");
    std::ofstream(game / "SCENE.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(scene.data()), static_cast<std::streamsize>(scene.size()));
    const test_system::ProgramRun child =
        test_system::run_program(GLIDE_TEST_RUN, {game.string()},
                                 {{"SDL_AUDIODRIVER", "dummy"}, {"RECOMP_HEADLESS", "1"}, {"RECOMP_THREADS", "3"},
                                  {"RECOMP_SCALE", std::to_string(scale)}, {"RECOMP_SCRIPT", script},
                                  {"RECOMP_OUT", run.out.string()}},
                                 work);
    run.exit_code = child.exit_code;
    run.output = child.out + child.err;
    return run;
}

class GlideGuestProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(GlideGuestProgram, TheShotIsTheReferencePictureAndTheCountersHold) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const scenes::Scene& scene = *scenes::find_scene(all, GetParam());
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);

    // The program draws its scene well within the wait; the expect step
    // makes a slow run fail plainly instead of taking a shot too early.
    const std::string script = fmt::format("wait:2 expect:7000,1 shot:{} blended:{} copied:{} quit", scene.name,
                                           counts.blended, counts.copied);
    const GlideRun run = run_glide(GLIDE_TEST_PROGRAM, scene_file(scene), script, scene.scale, scene.name);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::string lines[] = {
        fmt::format("Glide at {}x{}, drawn by the processor", expected.width, expected.height),
        "the scene is drawn",
        "expect 7000 = 0x1: ok",
        fmt::format("blended {} pixels: ok", counts.blended),
        fmt::format("copied {} pixels: ok", counts.copied),
        "the script ended the run",
    };
    for (const std::string& line : lines) EXPECT_TRUE(has_line(run.output, line)) << line << "\n" << run.output;

    const std::string png = (run.out / (scene.name + ".png")).string();
    ASSERT_TRUE(fs::exists(png)) << run.output;
    EXPECT_TRUE(pngcheck_accepts(png));
    const Decoded shot = read_with_libpng(png);
    EXPECT_TRUE(is_reference_picture(shot.width, shot.height, shot.rgb, scene, expected));
    fs::remove_all(run.out.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Each, GlideGuestProgram, ::testing::ValuesIn(scenes::scene_names()),
                         [](const auto& info) { return info.param; });

TEST(GlideGuestProgramChecks, CountersOutsideTheirBoundsEndTheRunWithCode3) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const std::vector<uint8_t> scene = scene_file(*scenes::find_scene(all, "overlay"));
    const std::pair<const char*, const char*> cases[] = {
        {"wait:2 expect:7000,1 blended:1000000 quit", "expect failed: the last frame blended 640 pixels of 2D, not 1000000"},
        {"wait:2 expect:7000,1 copied:10 quit", "expect failed: the last frame copied 735 pixels of 2D, more than 10"},
    };
    for (const auto& [script, line] : cases) {
        const GlideRun run = run_glide(GLIDE_TEST_PROGRAM, scene, script, 2, "checks");
        EXPECT_EQ(run.exit_code, 3) << run.output;
        EXPECT_TRUE(has_line(run.output, line)) << run.output;
        fs::remove_all(run.out.parent_path());
    }
}

TEST(GlideGuestProgramGate, AProgramWithoutGlidesNamesOrTheirTableStops) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const std::vector<uint8_t> scene = scene_file(*scenes::find_scene(all, "flat"));
    const std::pair<const char*, const char*> cases[] = {
        {GLIDE_TEST_NONAMES, "Glide's names weren't found in the program"},
        {GLIDE_TEST_NOTABLE, "Glide's table of names wasn't found in the program"},
    };
    for (const auto& [program, message] : cases) {
        const GlideRun run = run_glide(program, scene, "wait:20 quit", 1, "broken");
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_FALSE(has_line(run.output, "the scene is drawn")) << run.output;
        fs::remove_all(run.out.parent_path());
    }
}

}  // namespace
