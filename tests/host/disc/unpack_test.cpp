#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <utility>

#include "disc_fixture.h"
#include "support/command_output.h"

namespace {

// Every file and folder below the root: relative path -> contents ("/" for
// a folder).
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(e.path(), root).string();
        if (e.is_directory()) {
            out[relative] = "/";
        } else {
            auto bytes = disc_images::read_bytes(e.path());
            out[relative] = std::string(bytes.begin(), bytes.end());
        }
    }
    return out;
}

std::map<std::string, std::string> xorriso_extraction(const std::filesystem::path& image,
                                                      const std::filesystem::path& into) {
    command_output("xorriso -osirrox on -read_fs ecma119 -indev '" + image.string() + "' -extract / '" +
                   into.string() + "' >/dev/null 2>&1");
    return tree(into);
}

class Unpack : public DiscTest {
protected:
    std::optional<std::string> unpack(const std::filesystem::path& image) {
        calls.clear();
        return unpack_disc(image.string(), game, [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    }
    std::filesystem::path game = work / "game";
    std::filesystem::path unpacking = work / "game.unpacking";
    std::vector<std::pair<uint64_t, uint64_t>> calls;
};

TEST_F(Unpack, TheTreeEqualsXorrisosExtractionInEveryLayout) {
    const auto expected = xorriso_extraction(work / "disc.iso", work / "by-xorriso");
    ASSERT_EQ(expected.size(), 11u);
    for (const Layout& layout : kLayouts) {
        std::filesystem::remove_all(game);
        ASSERT_EQ(unpack(image_in(layout, "disc.img")), std::nullopt) << layout.name;
        EXPECT_EQ(tree(game), expected) << layout.name;
        EXPECT_FALSE(std::filesystem::exists(unpacking));
    }
}

TEST_F(Unpack, ProgressCountsBytesWithinFiles) {
    ASSERT_EQ(unpack(work / "disc.iso"), std::nullopt);
    const uint64_t total = (5u << 20 | 123) + 12 + 7 + 7 + 12;
    ASSERT_FALSE(calls.empty());
    // Some call comes in the middle of a file, not only after each.
    DiscImage image = open(work / "disc.iso");
    std::set<uint64_t> file_ends{0};
    for (const DiscFile& f : list_disc_files(image)) file_ends.insert(*file_ends.rbegin() + f.size);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](auto call) { return !file_ends.count(call.first); }));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, total);
        if (i > 0) {
            EXPECT_GE(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ(calls.back().first, total);
}

TEST_F(Unpack, ATruncatedImageFailsBeforeWritingAnything) {
    // Cut in the middle of the large file (xorriso pads the image's end).
    DiscImage whole = open(work / "disc.iso");
    uint64_t cut = 0;
    for (const DiscFile& f : list_disc_files(whole))
        if (f.path == "SKYREND/ROOT/BIG.BIN") cut = f.first_sector * uint64_t{2048} + f.size / 2;
    ASSERT_NE(cut, 0u);
    disc_images::write_bytes(work / "cut.iso", std::vector<uint8_t>(iso.begin(), iso.begin() + cut));
    EXPECT_EQ(unpack(work / "cut.iso"),
              "The image ends early or can't be read at SKYREND/ROOT/BIG.BIN: unexpected end of file");
    EXPECT_FALSE(std::filesystem::exists(game));
    EXPECT_FALSE(std::filesystem::exists(unpacking));
}

TEST_F(Unpack, SomethingInTheWayOfTheDestinationFailsIt) {
    const std::string in_the_way =
        "The disc couldn't be unpacked into " + game.string() + ": a file or folder of that name is in the way";
    work.write("game/OTHER.TXT", "the user's");
    EXPECT_EQ(unpack(work / "disc.iso"), in_the_way);
    EXPECT_EQ(tree(game).size(), 1u);
    std::filesystem::remove_all(game);
    work.write("game", "a file");
    EXPECT_EQ(unpack(work / "disc.iso"), in_the_way);
    std::filesystem::remove(game);
    // An empty folder is simply replaced.
    std::filesystem::create_directory(game);
    EXPECT_EQ(unpack(work / "disc.iso"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(game / "README.TXT"));
}

TEST_F(Unpack, AStaleWorkFolderIsRemovedFirst) {
    work.write("game.unpacking/SKYREND/STALE.TXT", "left by a crash");
    ASSERT_EQ(unpack(work / "disc.iso"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(game / "SKYREND/STALE.TXT"));
    EXPECT_FALSE(std::filesystem::exists(unpacking));
}

TEST_F(Unpack, AWorkFolderThatCantBeRemovedFailsTheUnpacking) {
    // A folder whose entries can't be removed (not for root, whom
    // permissions don't stop), and a work folder whose name is too long.
    if (geteuid() != 0) {
        work.write("game.unpacking/locked/STALE.TXT", "kept");
        chmod((unpacking / "locked").c_str(), 0500);
        std::optional<std::string> error = unpack(work / "disc.iso");
        chmod((unpacking / "locked").c_str(), 0700);
        ASSERT_TRUE(error);
        EXPECT_THAT(*error, testing::StartsWith("The disc couldn't be unpacked into " + game.string() + ": " +
                                                unpacking.string() + " can't be removed: "));
        EXPECT_FALSE(std::filesystem::exists(game));
    }
    const std::filesystem::path long_game = work / std::string(250, 'g');
    std::optional<std::string> error = unpack_disc((work / "disc.iso").string(), long_game, [](uint64_t, uint64_t) {});
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, testing::HasSubstr(".unpacking can't be removed: File name too long"));
    EXPECT_FALSE(std::filesystem::exists(long_game));
}

TEST_F(Unpack, AKilledUnpackingLeavesNoDestinationAndTheNextOneSucceeds) {
    const auto expected = xorriso_extraction(work / "disc.iso", work / "by-xorriso");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed in the middle of the large file.
        unpack_disc((work / "disc.iso").string(), game, [](uint64_t done, uint64_t total) {
            if (done > total / 2) kill(getpid(), SIGKILL);
        });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(game));
    EXPECT_TRUE(std::filesystem::exists(unpacking));

    ASSERT_EQ(unpack(work / "disc.iso"), std::nullopt);
    EXPECT_EQ(tree(game), expected);
}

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

TEST_F(Unpack, EveryFileAndFolderIsSyncedBeforeTheRenameAndTheParentAfter) {
    const std::filesystem::path root = std::filesystem::canonical(work.path());
    const std::filesystem::path log = root / "strace.log";
    const std::string command = "strace -f -y -e trace=fsync,rename,renameat,renameat2 -o '" + log.string() + "' '" +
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

}  // namespace
