// The unpacking as only Linux lets a test watch it: stopped half-way and
// continued (SIGSTOP and SIGCONT), from outside under strace, and onto a
// small file system of its own that fills up.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include <gmock/gmock.h>

#include "disc_fixture.h"
#include "support/test_system.h"

namespace {

// A second unpacking while one runs (stopped half-way here) is refused and
// leaves the first's work alone; the first then completes.  After a kill,
// the work folder's lock is free and the next unpacking takes it.
TEST_F(Unpack, ASecondUnpackingWhileOneRunsIsRefused) {
    const auto expected = xorriso_extraction(work / "disc.iso", work / "by-xorriso");
    auto start_stopped = [&] {
        pid_t child = fork();
        if (child == 0) {
            bool stopped = false;
            auto error = unpack_disc((work / "disc.iso").string(), game, [&](uint64_t done, uint64_t total) {
                if (done > total / 2 && !std::exchange(stopped, true)) raise(SIGSTOP);
            });
            _exit(error ? 1 : 0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
        EXPECT_TRUE(WIFSTOPPED(status));
        return child;
    };
    auto end = [](pid_t child, int signal) {
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };

    pid_t first = start_stopped();
    const auto half_done = tree(unpacking);
    EXPECT_EQ(unpack(work / "disc.iso"), "The disc couldn't be unpacked into " + game.string() +
                                             ": another start is unpacking the disc there now (" + unpacking.string() +
                                             " is in use)");
    EXPECT_EQ(tree(unpacking), half_done);
    EXPECT_FALSE(std::filesystem::exists(game));
    EXPECT_EQ(end(first, SIGCONT), 0);
    EXPECT_EQ(tree(game), expected);

    std::filesystem::remove_all(game);
    EXPECT_EQ(end(start_stopped(), SIGKILL), 128 + SIGKILL);
    ASSERT_EQ(unpack(work / "disc.iso"), std::nullopt);
    EXPECT_EQ(tree(game), expected);
    EXPECT_FALSE(std::filesystem::exists(unpacking));
}

// Every file and folder the unpacking wrote is synced before the work
// folder is renamed, and the parent after.
TEST_F(Unpack, EveryFileAndFolderIsSyncedBeforeTheRenameAndTheParentAfter) {
    const std::filesystem::path root = std::filesystem::canonical(work.path());
    const std::filesystem::path log = root / "strace.log";
    const std::string command = under_strace("-f -y -e trace=fsync,rename,renameat,renameat2 -o '" + log.string() + "'") + "'" +
                                UNPACK_CHILD + "' '" + (root / "disc.iso").string() + "' '" + (root / "game").string() +
                                "' 2>&1; echo $?";
    ASSERT_EQ(command_output(command), "0\n");

    std::set<std::string> synced_before, synced_after;
    bool renamed = false;
    const std::string work_folder = (root / "game.unpacking").string();
    auto bytes = disc_images::read_bytes(log);
    std::string text(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.find("rename") != std::string::npos && line.find("\"" + work_folder + "\"") != std::string::npos) {
            renamed = true;
            continue;
        }
        // Syncs on several threads may be logged in two parts: the call
        // "<unfinished ...>", then "<... fsync resumed>" with its result.
        EXPECT_EQ(line.find("= -1"), std::string::npos) << line;
        std::size_t call = line.find("fsync(");
        if (call == std::string::npos) continue;
        std::size_t open = line.find('<', call), close = line.find('>', open);
        std::string path = line.substr(open + 1, close - open - 1);
        (renamed ? synced_after : synced_before).insert(path);
    }
    ASSERT_TRUE(renamed);
    std::set<std::string> expected{work_folder};
    for (const auto& [relative, contents] : tree(root / "game")) expected.insert(work_folder + "/" + relative);
    for (const std::string& p : expected) EXPECT_TRUE(synced_before.count(p)) << p << " wasn't synced before the rename";
    EXPECT_TRUE(synced_after.count(root.string())) << "the parent wasn't synced after the rename";
}

// A disk that fills up in the middle of the large file: the unpacking
// fails with the system's reason and removes what it had written, so the
// disk is as empty as before.
TEST_F(Unpack, AFullDiskFailsTheUnpackingAndKeepsNothing) {
    const std::filesystem::path disk = work / "disk";
    test_system::SmallFilesystem small(disk, 2u << 20);
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    const std::filesystem::path into = disk / "game";
    std::optional<std::string> error = unpack_disc((work / "disc.iso").string(), into, [](uint64_t, uint64_t) {});
    EXPECT_EQ(error, "The disc couldn't be unpacked into " + into.string() + ": No space left on device");
    EXPECT_TRUE(std::filesystem::is_empty(disk));
}

}  // namespace
