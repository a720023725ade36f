// The runner: reading the script, when steps run, dispatch by name and the
// runner's own steps.
#include <thread>

#include "script_fixture.h"
#include "support/scoped_env.h"
#include "support/test_system.h"

namespace {

using Steps = std::deque<std::string>;

TEST(ScriptRunnerText, StepsAreSplitAtAnyUnicodeWhiteSpace) {
    const std::pair<std::string_view, Steps> cases[] = {
        {"wait:0 quit", {"wait:0", "quit"}},
        {"  \t\nshot:a\r\n\vlook:b\f", {"shot:a", "look:b"}},
        {"a\u00A0b\u3000c\u2028d\u0085e\u2003f", {"a", "b", "c", "d", "e", "f"}},
        {"type:h\u00e9llo", {"type:h\u00e9llo"}},  // other characters stay in their step
        {"", {}},
        {" \t\u00A0 ", {}},
    };
    for (const auto& [text, steps] : cases) {
        ScriptRunner runner(text, ".");
        EXPECT_EQ(runner.steps, steps) << text;
        EXPECT_EQ(runner.active, !steps.empty()) << text;
        EXPECT_TRUE(runner.answer);
        EXPECT_EQ(runner.fps_frames, 0u);
    }
}

TEST(ScriptRunnerText, AnEmptyOutputFolderIsTheCurrentOne) {
    EXPECT_EQ(ScriptRunner("", "").out_dir, ".");
    EXPECT_EQ(ScriptRunner("", "pictures").out_dir, "pictures");
}

TEST(ScriptRunnerText, TheEnvironmentGivesScriptAndOutputFolder) {
    struct Case {
        std::optional<std::string> script, out;
        Steps steps;
        std::string out_dir;
    };
    const Case cases[] = {
        {"look:a  quit", "/tmp/shots", {"look:a", "quit"}, "/tmp/shots"},
        {std::nullopt, std::nullopt, {}, "."},
        {"quit", "", {"quit"}, "."},
        // No text: no script, no folder.
        {"shot:" + test_system::not_text() + " quit", "out" + test_system::not_text(), {}, "."},
    };
    for (const auto& [script, out, steps, out_dir] : cases) {
        ScopedEnv s("RECOMP_SCRIPT", script), o("RECOMP_OUT", out);
        ScriptRunner runner;
        EXPECT_EQ(runner.steps, steps) << script.value_or("(unset)");
        EXPECT_EQ(runner.active, !steps.empty());
        EXPECT_EQ(runner.out_dir, out_dir);
    }
}

class ScriptRun : public ScriptFixture {
protected:
    std::string run() {
        return printed_by([&] { run_script_steps(c); });
    }
};

TEST_F(ScriptRun, AllStepsUpToAWaitRunInOneCall) {
    use_script("poke:100,1 wait:0 poke:104,2 wait:0.05 poke:108,3");
    std::string out = run();
    EXPECT_EQ(out, "poke 100 = 0x1\npoke 104 = 0x2\n");
    EXPECT_EQ(runner().steps, Steps{"poke:108,3"});
    EXPECT_EQ(run(), "") << "the wait is not over";
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(run(), "poke 108 = 0x3\n");
    EXPECT_TRUE(runner().steps.empty());
    EXPECT_EQ(load_u32(c, 0x108), 3u);
}

TEST_F(ScriptRun, AWaitThatIsNoTimeToWaitLetsTheNextStepRun) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"wait:abc", "script step wait:abc: \"abc\" isn't a real number, so 0 is used\n"},
        {"wait", ""},
        {"wait:-1", "script step wait:-1: -1 isn't a time to wait, so the next step runs at once\n"},
        {"wait:NaN", "script step wait:NaN: nan isn't a time to wait, so the next step runs at once\n"},
        {"wait:inf", "script step wait:inf: inf isn't a time to wait, so the next step runs at once\n"},
        {"wait:1e300", "script step wait:1e300: 1e+300 isn't a time to wait, so the next step runs at once\n"},
    };
    for (const auto& [wait, line] : cases) {
        use_script(std::string(wait) + " peek:0");
        EXPECT_EQ(run(), std::string(line) + "peek 0 = 0x0\n") << wait;
    }
}

TEST_F(ScriptRun, AnswerIsNoOnlyForExactlyNo) {
    const std::pair<std::string_view, bool> cases[] = {
        {"answer", true}, {"answer:yes", true}, {"answer:NO", true}, {"answer:no", false}, {"answer:no,", true},
    };
    for (const auto& [text, answer] : cases) {
        use_script(fmt::format("answer:no {}", text));
        EXPECT_EQ(run(), "");
        EXPECT_EQ(runner().answer, answer) << text;
    }
}

TEST_F(ScriptRun, UnknownStepsArePrintedWholeAndSkipped) {
    use_script("Quit errors:1,2 watch:5 launcher:start Qu\x1b[2Jit peek:4");
    store_u32(c, 4, 0xBEEF);
    EXPECT_EQ(run(),
              "unknown script step: Quit\n"
              "unknown script step: errors:1,2\n"
              "unknown script step: watch:5\n"
              "unknown script step: Qu\\x1b[2Jit\n"  // a control character is shown, not sent to the terminal
              "peek 4 = 0xbeef\n");
}

TEST_F(ScriptRun, FileNamesCannotLeaveTheOutputFolder) {
    const auto folder = fresh_folder();
    for (std::string_view text : {"shot:../x", "shot:a/b", "shot:a\\b", "shot:..", "window:../up", "record:../x,2",
                                  "record:/etc/x"}) {
        use_script(text, folder.string());
        EXPECT_EQ(run(), fmt::format("{}: refused, because a file name can't hold \"/\", \"\\\" or \"..\"; "
                                     "nothing was written\n",
                                     text));
    }
    // Nor can a name be empty (a hidden ".png") or hold control characters,
    // which the line shows escaped.
    const std::pair<std::string_view, std::string_view> others[] = {
        {"shot", "shot: refused, because a file name can't be empty; nothing was written\n"},
        {"shot:", "shot:: refused, because a file name can't be empty; nothing was written\n"},
        {"record:,2", "record:,2: refused, because a file name can't be empty; nothing was written\n"},
        {"window:a\x1b]0;x\x07", "window:a\\x1b]0;x\\x07: refused, because a file name can't hold control "
                                 "characters; nothing was written\n"},
        {"shot:\u009b1m", "shot:\\u009b1m: refused, because a file name can't hold control characters; nothing "
                          "was written\n"},
    };
    for (const auto& [text, line] : others) {
        use_script(text, folder.string());
        EXPECT_EQ(run(), line) << text;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

TEST_F(ScriptRun, StepsThatFindNoPictureOrWindowSaySo) {
    use_script("look:a shot:title window:win stats bright:0,0,640,480,0 copied");
    EXPECT_EQ(run(),
              "no frame yet for title\n"
              "no window drawn with OpenGL for win\n"
              "bright 0,0,640,480,0 measured 0.0: ok\n"
              "copied 0 pixels: ok\n");
    EXPECT_FALSE(get_shot("a").has_value());
}

TEST_F(ScriptRun, AnEmptyScriptNeverRunsAnything) {
    use_script(" \n ");
    EXPECT_FALSE(runner().active);
    EXPECT_EQ(run(), "");
}

}  // namespace
