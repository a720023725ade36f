// Starting from a disc image as only Linux lets a test watch it: two starts
// at once, a start killed at any of its renames or syncs, a start that ends
// half-way and what a later start makes of it, each stopped or killed where
// strace says.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "disc_start_fixture.h"

namespace {

using namespace disc_start;
using ::testing::HasSubstr;
using ::testing::Not;

class DiscStart : public DiscStartFixture {
protected:
    // The processes of a start in the background (strace, the program it
    // runs) become this one's children when their parents go, so that
    // Stopped::end can wait for each of them.
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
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
        // Sends the signal to the whole start and gives its exit code once
        // every process of it has gone, so that none still holds a lock.
        int end(int signal) {
            kill(-group_, signal);
            int status = 0;
            waitpid(group_, &status, 0);
            while (waitpid(-group_, nullptr, 0) > 0 || errno == EINTR) {
            }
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

};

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
