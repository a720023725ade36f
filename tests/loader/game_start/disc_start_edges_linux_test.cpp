// Starting from a disc image where only Linux lets a test put it: in a
// folder whose name holds double quotes or a line break, and beside the
// program on a small file system of its own that runs out of room or of
// files on the way; and a start that Ctrl-C (SIGINT) stops while it unpacks.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "disc_start_fixture.h"
#include "support/test_system.h"

namespace {

using namespace disc_start;
using ::testing::HasSubstr;
using ::testing::Not;

class DiscStartEdges : public DiscStartFixture {
protected:
    // Moves the image (DISC.BIN and DISC.CUE) into the folder.
    void move_image_to(const fs::path& place) {
        fs::create_directories(place);
        fs::rename(folder / "DISC.BIN", place / "DISC.BIN");
        fs::rename(cue, place / "DISC.CUE");
        cue = place / "DISC.CUE";
    }
    // What is left below the folder, as relative paths.
    static std::vector<std::string> left_below(const fs::path& root) {
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(root)) left.push_back(e.path().lexically_relative(root));
        return left;
    }
    fs::path app = folder / "app";
};

// The image in a folder whose name holds double quotes and blanks: its
// disc.cue reads back, so the CD music chosen is the music the game gets.
TEST_F(DiscStartEdges, AFolderNameWithDoubleQuotesKeepsTheCdMusic) {
    move_image_to(folder / "Skyrend \"Gold\" CD");
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("CD music chosen in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("CD music from " + fs::canonical(folder / "Skyrend \"Gold\" CD" / "DISC.BIN").string() +
                                 "\n"));
    expect_complete("after the start");
}

// A folder name that no sheet can hold (a line break): no disc.cue, no CD
// music chosen, and a line that says so; the game keeps its MIDI music.
TEST_F(DiscStartEdges, AFolderNameNoSheetCanHoldChoosesNoCdMusic) {
    move_image_to(folder / "Two\nLines");
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("no CD music: " + cue.string() + " names "));
    EXPECT_THAT(r.out, HasSubstr(", a path that holds a line break, which no cue sheet can hold; "
                                 "the game plays its MIDI music\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("CD music chosen")));
    EXPECT_THAT(r.out, Not(HasSubstr("CD music from")));
    EXPECT_EQ(read_file(game / "CD" / "INIT.CFG"), "VIDEO=VGA\r\nmusic=midi\r\nJOYSTICKTYP=4BUTTON\r\n");
    EXPECT_FALSE(fs::exists(game / "disc.cue"));
}

// The program's folder on a file system of its own with room for fewer and
// fewer files, or fewer and fewer bytes, down to none: a start either
// unpacks the whole of it, set up, or fails with the system's reason and
// leaves nothing behind.  Somewhere in between the files fit and what
// finishes them (disc.cue, the rewrite of INIT.CFG, SAVEGAME) doesn't.
TEST_F(DiscStartEdges, AFileSystemThatRunsOutFailsTheStartAndKeepsNothing) {
    struct Limit {
        const char* what;
        uint64_t bytes, files;
    };
    for (const bool by_files : {true, false}) {
        bool completed = false, failed_finishing = false;
        for (uint64_t n = 1; n <= 40 && !completed; ++n) {
            const Limit limit = by_files ? Limit{"files", 64u << 20, n} : Limit{"bytes", n * 4096, 0};
            const std::string when = fmt::format("{} {}", n, limit.what);
            test_system::SmallFilesystem small(app, limit.bytes, limit.files);
            if (!small.mounted()) GTEST_SKIP() << small.why_not();
            ProgramRun r = start();
            if (r.exit_code == 0) {
                expect_complete(when);
                completed = true;
                continue;
            }
            EXPECT_EQ(r.exit_code, 1) << when << ": " << r.err;
            EXPECT_THAT(r.err, HasSubstr("The disc couldn't be unpacked into " + game.string() + ": ")) << when;
            EXPECT_THAT(r.err, HasSubstr("No space left on device")) << when;
            EXPECT_THAT(r.out, Not(HasSubstr("2 modules loaded"))) << when;
            EXPECT_EQ(left_below(app), std::vector<std::string>{}) << when;
            for (const char* finishing : {"disc.cue", "INIT.CFG", "SAVEGAME"})
                failed_finishing = failed_finishing || r.err.find(finishing) != std::string::npos;
        }
        EXPECT_TRUE(completed) << (by_files ? "by files" : "by bytes");
        EXPECT_TRUE(failed_finishing) << (by_files ? "by files" : "by bytes") << ": no start failed while finishing";
    }
}

// SIGINT while the image is unpacked, sent once the progress has shown: the
// unpacking stops, what it wrote goes, and the run ends as a stop request
// ends it; the game never starts.  The start runs under strace, which holds
// it still at a write in the middle of the large file until the signal is
// there.
TEST_F(DiscStartEdges, ASigintWhileTheImageIsUnpackedStopsItAndRemovesItsWork) {
    std::string big(20u << 20, '\0');
    std::mt19937 rng(11);
    for (char& ch : big) ch = static_cast<char>(rng());
    TempFolder::write_to(source / "CD" / "BIG.DAT", big);
    make_image();

    // Held at its third write into the large file.
    const fs::path log = folder / "strace.log", run = folder / "run";
    const fs::path held_file = fs::weakly_canonical(unpacking) / "CD" / "BIG.DAT";
    test_system::Child strace = test_system::start_program(
        "/usr/bin/strace",
        {"-f", "-qq", "-o", log.string(), "-P", held_file.string(), "-e", "trace=write", "-e",
         "inject=write:signal=STOP:when=3", "--", GAME_START_PROGRAM, cue.string(), "quit"},
        environment(), run);
    ASSERT_GT(strace, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto held = [&] {
        return read_file(log).find("stopped by SIGSTOP") != std::string::npos &&
               read_file(run / ".stdout").find("% unpacked\n") != std::string::npos;
    };
    while (!held() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(held()) << read_file(run / ".stdout") << read_file(run / ".stderr");
    EXPECT_TRUE(fs::is_directory(unpacking));

    // The start is strace's child.
    pid_t start = 0;
    std::ifstream(fmt::format("/proc/{}/task/{}/children", strace, strace)) >> start;
    ASSERT_GT(start, 0);
    ASSERT_EQ(kill(start, SIGINT), 0);
    ASSERT_EQ(kill(start, SIGCONT), 0);
    EXPECT_EQ(test_system::exit_code_of(test_system::wait_for(strace)), 0);
    const std::string out = read_file(run / ".stdout");
    EXPECT_THAT(out, HasSubstr("the run was stopped by SIGINT\n"));
    EXPECT_THAT(out, Not(HasSubstr("100% unpacked")));
    EXPECT_THAT(out, Not(HasSubstr("modules loaded")));
    EXPECT_FALSE(fs::exists(unpacking));
    EXPECT_FALSE(fs::exists(game));
    EXPECT_EQ(left_below(app), std::vector<std::string>{});
}

}  // namespace
