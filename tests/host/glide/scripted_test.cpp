// Headless scripted runs of our own Glide program: it reaches Glide through
// the call gate and its table of names, draws a scene, and the script takes
// the shot and checks the 2D counters.  The shots are read back with libpng
// and compared with the reference renderer's picture of the scene.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host/script/png_oracle.h"
#include "scene_checks.h"

namespace {

// Runs the scene program as a child process and judges it by its exit code, its printed text and
// the PNG it leaves in a folder. run_child builds a shell command, gathers the output through a
// pipe and returns both results in a ChildRun. The tests create a temporary folder, hand it to the
// child and delete it afterwards. They expect exit code 0 when the script passes, 3 when a counter
// check fails and 1 when Glide isn't found in the program.
struct ChildRun {
    int exit_code = -1;
    std::string output;  // standard output and error
};

ChildRun run_child(const std::string& scene, const std::string& script, const std::string& out,
              const std::string& layout = "") {
    // The script holds spaces, so it is quoted for the shell, and a single quote inside it would
    // end it early. The layout is left unquoted, so an empty one adds no argument. The list from
    // all_scenes() is a temporary that lives until this statement ends, so the scene found in it
    // must not be kept.
    const std::string command = fmt::format(
        "env RECOMP_HEADLESS=1 RECOMP_THREADS=3 RECOMP_SCALE={} RECOMP_SCRIPT='{}' RECOMP_OUT='{}' '{}' {} {} 2>&1",
        scenes::find_scene(scenes::all_scenes(), scene) ? scenes::find_scene(scenes::all_scenes(), scene)->scale : 1,
        script, out, GLIDE_SCENE_CHILD, scene, layout);
    ChildRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the result keeps exit code -1 and no output, which no test here accepts.
    if (!pipe) return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    // pclose waits for the child and gives a wait status, not an exit code: on Linux, code 3
    // arrives as 0x300 and WEXITSTATUS takes the 3 out.
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::filesystem::path fresh_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glide-scenes-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string, and
    // pattern is the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class ScriptedGlide : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptedGlide, TheShotIsTheReferencePictureAndTheCountersHold) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const scenes::Scene& scene = *scenes::find_scene(all, GetParam());
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);

    const std::filesystem::path out = fresh_folder();
    const std::string script = fmt::format("shot:{} blended:{} copied:{} quit", scene.name, counts.blended,
                                           counts.copied);
    const ChildRun run = run_child(scene.name, script, out.string());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(fmt::format("Glide at {}x{}, drawn by the processor\n", expected.width,
                                          expected.height)),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(fmt::format("blended {} pixels: ok\n", counts.blended)), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(fmt::format("copied {} pixels: ok\n", counts.copied)), std::string::npos)
        << run.output;

    // The shot step takes a name without an extension, and the file appears under it in the
    // RECOMP_OUT folder.
    const std::string png = (out / (scene.name + ".png")).string();
    EXPECT_TRUE(pngcheck_accepts(png));
    const Decoded shot = read_with_libpng(png);
    EXPECT_TRUE(is_reference_picture(shot.width, shot.height, shot.rgb, scene, expected));
    // The checks above are EXPECTs, which carry on after a failure, so the folder is still
    // removed; an ASSERT would return before this line.
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Each, ScriptedGlide, ::testing::ValuesIn(scenes::scene_names()),
                         [](const auto& info) { return info.param; });

TEST(ScriptedGlideChecks, TooFewBlendedPixelsEndTheRunWithCode3) {
    const std::filesystem::path out = fresh_folder();
    const ChildRun run = run_child("overlay", "blended:1000000 quit", out.string());
    EXPECT_EQ(run.exit_code, 3) << run.output;
    EXPECT_NE(run.output.find("expect failed: the last frame blended 640 pixels of 2D, not 1000000\n"),
              std::string::npos)
        << run.output;
    // The copied count is an upper limit: 735 pixels against a limit of 10 fails, whereas the
    // blended check above fails because 640 falls short of 1000000.
    const ChildRun copied = run_child("overlay", "copied:10 quit", out.string());
    EXPECT_EQ(copied.exit_code, 3) << copied.output;
    EXPECT_NE(copied.output.find("expect failed: the last frame copied 735 pixels of 2D, more than 10\n"),
              std::string::npos)
        << copied.output;
    std::filesystem::remove_all(out);
}

TEST(ScriptedGlideChecks, AProgramWithoutGlidesNamesStops) {
    const std::filesystem::path out = fresh_folder();
    const std::pair<std::string, std::string> cases[] = {
        {"no-names", "Glide's names weren't found in the program"},
        {"no-table", "Glide's table of names wasn't found in the program"},
    };
    for (const auto& [layout, message] : cases) {
        const ChildRun run = run_child("flat", "quit", out.string(), layout);
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        // The run must stop before drawing, so the message alone is not enough: the line about a
        // drawn scene must also be absent.
        EXPECT_EQ(run.output.find("the scene is drawn"), std::string::npos) << run.output;
    }
    std::filesystem::remove_all(out);
}

}  // namespace
