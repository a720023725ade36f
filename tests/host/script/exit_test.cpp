// Whole scripted runs in a child process whose standard output is a pipe:
// the exit code and every line must arrive, a failed check included.
#include "script_fixture.h"
#include "support/test_system.h"

namespace {

// Runs the child with the script in its environment, reading its standard
// output through a pipe to the end.
test_system::ProgramRun run_child(std::string_view script, const std::string& out_dir) {
    test_system::ProgramRun run =
        test_system::run_through_pipe(SCRIPT_CHILD, {{"RECOMP_SCRIPT", std::string(script)}, {"RECOMP_OUT", out_dir}});
    if (run.exit_code == -1) ADD_FAILURE() << "couldn't start " << SCRIPT_CHILD;
    return run;
}

struct RunCase {
    std::string_view script;
    int exit_code;
    std::string_view output;  // after the child's own first line
};

TEST(ScriptExit, ChecksAndQuitsEndTheRunWithTheirCodeThroughAPipe) {
    const auto folder = fresh_folder();
    const RunCase cases[] = {
        {"wait:0.02 expect:2000,1234 quit", 0, "expect 2000 = 0x1234: ok\nthe script ended the run\n"},
        {"expect:2000,99 quit", 3, "expect failed: 2000 holds 0x1234, not 0x99\n"},
        {"peek:2000 menu-quit peek:2000", 0, "peek 2000 = 0x1234\nthe player quit from the menu\n"},
        {"changed:start quit", 3, "expect failed: only 0.0% of the screen changed from start, not 20%\n"},
        {"shot:title bright:0,0,640,480,0 quit", 0,
         "no frame yet for title\nbright 0,0,640,480,0 measured 0.0: ok\nthe script ended the run\n"},
        {"bright:0,0,640,480,1 quit", 3, "expect failed: bright 0,0,640,480,1 measured 0.0\n"},
        {"blended quit", 3, "expect failed: the last frame blended 0 pixels of 2D, not 1\n"},
        {"noisy:intro", 3, "expect failed: no shot intro* shows static (most 0%)\n"},
        {"copied Quit quit", 0, "copied 0 pixels: ok\nunknown script step: Quit\nthe script ended the run\n"},
        {"expect:0x2000,1234", 3,
         "script step expect:0x2000,1234: \"0x2000\" isn't a hexadecimal number of 32 bits (written without 0x), so 0 "
         "is used\nexpect failed: 0 holds 0x0, not 0x1234\n"},
    };
    for (const auto& [script, exit_code, output] : cases) {
        test_system::ProgramRun run = run_child(script, folder.string());
        EXPECT_EQ(run.exit_code, exit_code) << script;
        EXPECT_EQ(run.out, "the game runs\n" + std::string(output)) << script;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

TEST(ScriptExit, StepsWaitWhileTheGameRuns) {
    // The first frame runs before the first steps; after a wait of 0.3 s the
    // game has run for more than 256 ms.
    test_system::ProgramRun run = run_child("expect:2004,1 wait:0.3 expect:2008,0,ffffff00 quit", ".");
    EXPECT_EQ(run.exit_code, 3) << run.out;
    EXPECT_TRUE(run.out.starts_with("the game runs\nexpect 2004 = 0x1: ok\nexpect failed: 2008 holds 0x"))
        << run.out;
}

}  // namespace
