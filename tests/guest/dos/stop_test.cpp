// The DOS test program, which loops once its lines are printed, stopped from
// outside as the system stops a program (SIGINT and SIGTERM on Linux, Ctrl-C
// under Wine): on every road (a window, headless, no display at all) it
// ends with the code a closed window gives; and with its standard output a
// file, the lines it printed are there after a kill or a request to stop.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the checks are that the program ends, and how, not how soon.
constexpr auto kLimit = 60s;

class StoppedRun : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = work_.folder("game");
        out_ = work_.folder("out");
        work_.folder("app");
        work_.folder("data");
        fs::copy_file(DOS_TEST_PROGRAM, game_ / "DOSTEST.EXE");
        work_.write("game/Data/Level1.Dat", "level one\r\n");
        work_.write("game/Data/level2.dat", "level two\n");
    }
    void TearDown() override { forget_child(); }

    // Starts the runner on the game folder; the launcher's settings, if it
    // looks for them, are in the work folder.
    void start(std::vector<std::string> arguments, std::map<std::string, std::string> environment,
               const std::vector<std::string>& unset = {}) {
        forget_child();
        arguments.insert(arguments.begin(), game_.string());
        environment["APPIMAGE"] = (work_ / "app" / "run").string();
        environment["XDG_DATA_HOME"] = (work_ / "data").string();
        environment["RECOMP_OUT"] = out_.string();
        environment["SDL_AUDIODRIVER"] = "dummy";
        fs::remove(work_ / ".stdout");
        child_ = start_program(DOS_TEST_RUNNER, arguments, environment, work_.path(), unset);
        ASSERT_NE(child_, -1);
    }
    // Sends the running program the request to stop.
    void request(const std::string& name) {
        // The work folder's name is in the program's command line alone.
        EXPECT_TRUE(test_system::request_stop(child_, name, work_.path().filename().string())) << name;
    }
    // What the program has written to its standard output so far.
    std::string out() const { return read_file(work_ / ".stdout"); }
    // Waits until the condition holds, or the limit has passed.
    template <class Condition>
    static bool wait_until(Condition condition) {
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The program's exit code, or none when it still runs at the limit.
    std::optional<int> end() {
        const std::optional<int> status = test_system::wait_for(child_, kLimit);
        if (!status) return std::nullopt;
        child_ = -1;
        return test_system::exit_code_of(*status);
    }
    void forget_child() {
        if (child_ == -1) return;
        test_system::kill_program(child_);
        test_system::wait_for(child_);
        child_ = -1;
    }

    TempFolder work_;
    fs::path game_, out_;
    test_system::Child child_ = -1;
};

// Each road, each request: the program ends with the code that closing its
// window gives (0, or 4 while script steps are left), saying what ended it
// in its last line, even while the game prints line after line (each timer
// read is traced while the program measures the timer).
TEST_F(StoppedRun, ARequestToStopEndsItOnEveryRoad) {
    if (test_system::stop_requests().empty()) GTEST_SKIP() << "no request to stop can be sent here";
    const std::string no_display_line = "there is no display for the game window, so the game runs without a window";
    struct Road {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool without_display;
        int exit_code;
        bool steps_left;  // the last line says how many script steps weren't taken
        std::string first_line = "dos test: DOS";  // the request comes once it is printed
    };
    const Road roads[] = {
        {"a window", {"--play"}, {}, false, 0, false},
        {"headless", {}, {{"RECOMP_HEADLESS", "1"}}, false, 0, false},
        // The launcher finds no display and is left out; so is the window.
        {"no display", {}, {}, true, 0, false},
        {"a script with steps left", {}, {{"RECOMP_HEADLESS", "1"}, {"RECOMP_SCRIPT", "wait:600 quit"}}, false, 4, true},
        {"a script with steps left and no display", {}, {{"RECOMP_SCRIPT", "wait:600 quit"}}, true, 4, true},
        {"headless, amid lines", {}, {{"RECOMP_HEADLESS", "1"}, {"RECOMP_TRACE", "1"}}, false, 0, false, "int 1ah"},
        {"a window, amid lines", {"--play"}, {{"RECOMP_TRACE", "1"}}, false, 0, false, "int 1ah"},
    };
    for (const Road& road : roads) {
        if (road.without_display && !test_system::a_start_can_lack_a_display()) continue;
        const std::vector<std::string> unset =
            road.without_display ? std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"} : std::vector<std::string>{};
        for (const std::string& name : test_system::stop_requests()) {
            SCOPED_TRACE(road.name + ", " + name);
            start(road.arguments, road.environment, unset);
            // The program's first line: it has started, and loops once the
            // rest are printed; the request may come anywhere in that.
            ASSERT_TRUE(wait_until([&] { return out().find(road.first_line) != std::string::npos; }))
                << "no line came: " << out();
            request(name);
            const std::optional<int> code = end();
            ASSERT_TRUE(code) << "still running: " << out();
            EXPECT_EQ(*code, road.exit_code) << out();
            const std::string text = out();
            // Both steps are left, or "quit" alone once the wait has begun.
            const std::string stopped = "the run was stopped by " + name;
            const std::set<std::string> wanted =
                road.steps_left ? std::set<std::string>{stopped + " with 1 script steps still to run\n",
                                                        stopped + " with 2 script steps still to run\n"}
                                : std::set<std::string>{stopped + "\n"};
            const std::size_t last_start = text.size() < 2 ? 0 : text.rfind('\n', text.size() - 2) + 1;
            EXPECT_TRUE(wanted.contains(text.substr(last_start))) << text;
            EXPECT_EQ(text.find(no_display_line) != std::string::npos, road.without_display) << text;
        }
    }
}

// Standard output is a file: whatever ends the program, every line printed
// before is in it.  The second picture's file shows that the first picture's
// line was printed (a step's line follows its file).
TEST_F(StoppedRun, ItsLinesAreInTheFileAfterAKillOrARequestToStop) {
    std::vector<std::string> ends = test_system::stop_requests();
    ends.insert(ends.begin(), "a kill");
    for (const std::string& name : ends) {
        SCOPED_TRACE(name);
        fs::remove(out_ / "first.png");
        fs::remove(out_ / "second.png");
        start({}, {{"RECOMP_HEADLESS", "1"}, {"RECOMP_SCRIPT", "wait:0.2 shot:first shot:second"}});
        ASSERT_TRUE(wait_until([&] { return fs::exists(out_ / "second.png"); })) << out();
        if (name == "a kill") test_system::kill_program(child_);
        else request(name);
        ASSERT_TRUE(end());
        const std::string text = out();
        for (std::string line : {"1 modules loaded, ", "dos test: DOS ", "saved as first.png"})
            EXPECT_NE(text.find(line), std::string::npos) << line << " isn't in:\n" << text;
    }
}

}  // namespace
