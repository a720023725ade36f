// Starting from a disc image of the fixture programs, end to end: the image
// is unpacked beside the program (APPIMAGE names where that is), INIT.CFG
// is set up there, and the game runs from the unpacked folder.  Two starts
// at once, a start that ends half-way, and what a later start makes of it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "support/command_output.h"
#include "support/disc_images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kInitCfg = "VIDEO=VGA\r\nmusic=midi\r\nJOYSTICKTYP=2BUTTON\r\n";
constexpr uint64_t kAudioSectors = 150;

// The names of the entries of a folder.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DiscStart : public ::testing::Test {
protected:
    DiscStart() {
        TempFolder::write_to(source / "START.EXE", read_file(FIXTURE_START_EXE));
        TempFolder::write_to(source / "MSVCRT.DLL", read_file(FIXTURE_MSVCRT_DLL));
        TempFolder::write_to(source / "CD" / "PROGRAM.LE", read_file(FIXTURE_PROGRAM_LE));
        TempFolder::write_to(source / "CD" / "INIT.CFG", kInitCfg);
        folder.folder("app");
        folder.folder("run");
        // A raw data track and an audio track, as DISC.BIN with DISC.CUE.
        EXPECT_TRUE(disc_images::make_iso(source, folder / "data.iso"));
        std::vector<uint8_t> bin = disc_images::wrap_sectors(disc_images::read_bytes(folder / "data.iso"), 2352, 16);
        const uint64_t data_sectors = bin.size() / 2352;
        bin.resize(bin.size() + kAudioSectors * 2352, 0);
        disc_images::write_bytes(folder / "DISC.BIN", bin);
        const std::string msf = fmt::format("{:02}:{:02}:{:02}", data_sectors / 4500, data_sectors / 75 % 60,
                                            data_sectors % 75);
        TempFolder::write_to(cue, "FILE \"DISC.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 AUDIO\r\n    INDEX 01 " + msf + "\r\n");
    }

    ProgramRun start(std::vector<std::string> prefix = {}, std::string run = "run") {
        std::vector<std::string> arguments = prefix;
        for (const std::string& a : {std::string(GAME_START_PROGRAM), cue.string(), std::string("quit")})
            arguments.push_back(a);
        const std::string program = arguments.front();
        arguments.erase(arguments.begin());
        return run_program(program, arguments, environment(), folder.folder(run));
    }

    std::map<std::string, std::string> environment() const {
        return {{"RECOMP_HEADLESS", "1"}, {"APPIMAGE", (folder / "app" / "teststart").string()}};
    }

    // A start in a process group of its own, in the background, that stops
    // at its unpacking's first rename (INIT.CFG's, in the work folder): all
    // is written below the work folder, which it holds, and the work folder
    // isn't renamed yet.  Only the main thread renames, so the stop comes
    // once.  Gives the group once it has stopped there.
    class Stopped {
    public:
        explicit Stopped(pid_t group) : group_(group) {}
        Stopped(const Stopped&) = delete;
        Stopped& operator=(const Stopped&) = delete;
        ~Stopped() {
            if (group_ > 0) end(SIGKILL);
        }
        // Sends the signal to the whole start and gives its exit code.
        int end(int signal) {
            kill(-group_, signal);
            int status = 0;
            waitpid(group_, &status, 0);
            group_ = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }

    private:
        pid_t group_;
    };
    std::unique_ptr<Stopped> start_stopped_in_the_unpacking() {
        const fs::path log = folder / "stopped.log";
        fs::remove(log);
        pid_t group = fork();
        if (group == 0) {
            setpgid(0, 0);
            const std::string renames = "rename,renameat,renameat2";
            ProgramRun r = start({"/usr/bin/strace", "-f", "-qq", "-o", log.string(), "-e", "trace=" + renames, "-e",
                                  "inject=" + renames + ":signal=STOP:when=1", "--"},
                                 "stopped");
            _exit(r.exit_code & 0xFF);
        }
        setpgid(group, group);
        auto stopped = std::make_unique<Stopped>(group);
        for (int i = 0; i < 6000 && read_file(log).find("stopped by SIGSTOP") == std::string::npos; ++i) usleep(10000);
        EXPECT_NE(read_file(log).find("stopped by SIGSTOP"), std::string::npos) << "the start didn't stop in its unpacking";
        return stopped;
    }

    // The unpacked folder is complete and set up, and nothing of an earlier
    // start is left: no work folder, no temporary of a rewrite.
    void expect_complete(const std::string& when) {
        EXPECT_EQ(read_file(game / "START.EXE"), read_file(FIXTURE_START_EXE)) << when;
        const std::string init = read_file(game / "CD" / "INIT.CFG");
        EXPECT_EQ(init, "VIDEO=VGA\r\nMUSIC=CD_AUDIO\r\nJOYSTICKTYP=4BUTTON\r\n") << when;
        EXPECT_EQ(names_in(game / "CD"), (std::vector<std::string>{"INIT.CFG", "PROGRAM.LE"})) << when;
        EXPECT_EQ(names_in(game), (std::vector<std::string>{"CD", "MSVCRT.DLL", "SAVEGAME", "START.EXE", "disc.cue"}))
            << when;
        EXPECT_FALSE(fs::exists(unpacking)) << when;
    }

    TempFolder folder;
    fs::path source = folder / "source", cue = folder / "DISC.CUE";
    fs::path game = folder / "app" / "game", unpacking = folder / "app" / "game.unpacking";
};

TEST_F(DiscStart, AnImageIsUnpackedSetUpAndRunFrom) {
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("unpacking " + cue.string() + " into " + game.string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("CD music chosen in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("the controller is the joystick in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("2 modules loaded"));
    expect_complete("after the start");
}

// A start killed at any of its renames or syncs (strace delivers the kill
// as the call begins), then a start that runs to its end: whatever the
// first left, the second makes the folder complete, with INIT.CFG set up
// and no temporaries.
TEST_F(DiscStart, AStartKilledAtAnyPointIsMendedByTheNext) {
    int killed = 0;
    for (const char* calls : {"rename,renameat,renameat2", "fsync,fdatasync"}) {
        for (int k = 1; k < 200; ++k) {
            fs::remove_all(game);
            fs::remove_all(unpacking);
            const std::string inject = fmt::format("{}:signal=KILL:when={}", calls, k);
            ProgramRun first = start({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + calls,
                                      "-e", "inject=" + inject, "--"});
            if (first.exit_code != 128 + SIGKILL) {
                EXPECT_EQ(first.exit_code, 0) << inject << ": " << first.err;
                break;
            }
            ++killed;
            ProgramRun later = start();
            EXPECT_EQ(later.exit_code, 0) << inject << ": " << later.err;
            expect_complete("killed at " + inject);
        }
    }
    EXPECT_GE(killed, 4);
}

// Two starts at once: the second is refused with a message while the first
// unpacks, and leaves the first's work alone; the first then completes.
TEST_F(DiscStart, ASecondStartWhileOneUnpacksIsRefused) {
    auto first = start_stopped_in_the_unpacking();
    ASSERT_TRUE(fs::is_regular_file(unpacking / "START.EXE"));
    ProgramRun second = start();
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_THAT(second.err, HasSubstr("The disc couldn't be unpacked into " + game.string() +
                                      ": another start is unpacking the disc there now (" + unpacking.string() +
                                      " is in use)"));
    EXPECT_TRUE(fs::is_regular_file(unpacking / "START.EXE"));
    EXPECT_EQ(first->end(SIGCONT), 0);
    expect_complete("after the first start went on");
}

// A work folder whose start was killed, left beside a complete folder, is
// removed by the next start; one whose start still runs stays.
TEST_F(DiscStart, AWorkFolderLeftByAStartThatEndedIsRemoved) {
    ASSERT_EQ(start().exit_code, 0);
    fs::rename(game, folder / "app" / "game.kept");
    EXPECT_EQ(start_stopped_in_the_unpacking()->end(SIGKILL), 128 + SIGKILL);
    auto running = start_stopped_in_the_unpacking();
    fs::rename(folder / "app" / "game.kept", game);

    // Held by the stopped start: it stays.
    ASSERT_EQ(start().exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(unpacking / "START.EXE"));
    EXPECT_EQ(running->end(SIGKILL), 128 + SIGKILL);
    // Now nobody holds it.
    ProgramRun later = start();
    EXPECT_EQ(later.exit_code, 0) << later.err;
    EXPECT_THAT(later.out, Not(HasSubstr("unpacking ")));
    expect_complete("after the later start");
}

}  // namespace
