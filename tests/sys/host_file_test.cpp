// Host files: only regular files are opened, without waiting on a FIFO;
// rewriting a file in one piece when earlier rewrites were killed half-way.
#include "sys/host_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/fifo.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A FIFO (with nobody at its other end), a device and a folder are refused
// at once with the reason, for reading and for writing; a regular file
// opens, and reads and writes as usual.
TEST(HostFile, OnlyARegularFileIsOpenedAndNothingWaits) {
    TempFolder folder;
    const fs::path fifo = make_fifo(folder / "settings.ini");
    folder.folder("INIT.CFG");
    const fs::path file = folder.write("recomp-registry.txt", "a=1:00\n");
    struct Case {
        fs::path path;
        HostFileMode mode;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, {}, "it isn't a regular file"},
        {fifo, {.write = true}, "it isn't a regular file"},
        {fifo, {.write = true, .create = true, .truncate = true}, "it isn't a regular file"},
        {"/dev/null", {}, "it isn't a regular file"},
        {folder / "INIT.CFG", {}, "Is a directory"},
        {folder / "missing.txt", {}, "No such file or directory"},
    };
    ChildEnd end = run_in_child(20, [&] {
        for (const Case& k : cases) {
            auto opened = HostFile::try_open(k.path, k.mode);
            auto* reason = std::get_if<std::string>(&opened);
            if (reason == nullptr || *reason != k.reason) return 1;
        }
        auto whole = read_whole_file(fifo);
        if (!std::holds_alternative<std::string>(whole)) return 2;
        if (write_whole_file(fifo, "x")) return 3;
        // A regular file reads and is written, and a new one is made.
        auto bytes = read_whole_file(file);
        if (!std::holds_alternative<std::vector<uint8_t>>(bytes) || std::get<std::vector<uint8_t>>(bytes).size() != 7)
            return 4;
        if (!write_whole_file(folder / "new.txt", "new") || !write_whole_file(file, "b=1:00\n")) return 5;
        return 0;
    });
    EXPECT_FALSE(end.hung) << "an open waited on the FIFO";
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(contents(folder / "new.txt"), "new");
    EXPECT_EQ(contents(file), "b=1:00\n");
}

// Rewrites killed while they write leave their temporaries; the next rewrite
// of the same file removes them, and nothing else.
TEST(ReplaceFileContents, TheNextRewriteRemovesWhatKilledRewritesLeft) {
    TempFolder folder;
    const fs::path file = folder.write("REGISTRY.TXT", "old");
    const std::string big(16u << 20, 'x');
    int left_behind = 0;
    for (int kill = 0; kill < 5; ++kill) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) replace_file_contents(file, big);
        }
        // Kill it while a temporary is there, half written.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (names_in(folder.path()).size() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        left_behind = int(names_in(folder.path()).size()) - 1;
    }
    EXPECT_GE(left_behind, 1) << "no rewrite was caught half-way";

    // Names that aren't temporaries of this file, and one whose rewrite is
    // still running (it holds the lock), stay.
    const std::set<std::string> others = {"REGISTRY.TXT.bak",     "REGISTRY.TXT.abc12", "REGISTRY.TXT.abc1234",
                                          "REGISTRY.TXT.ab-c12",  "INIT.CFG.abc123",    "registry.txt.abc123",
                                          "REGISTRY.TXT.live12"};
    for (const std::string& name : others) folder.write(name, "keep");
    int live = ::open((folder / "REGISTRY.TXT.live12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    ASSERT_TRUE(replace_file_contents(file, "new"));
    ::close(live);
    std::set<std::string> expected = others;
    expected.insert("REGISTRY.TXT");
    EXPECT_EQ(names_in(folder.path()), expected);
    EXPECT_EQ(contents(file), "new");
}

// A rewrite in parts puts them all in place at its commit; one dropped
// before its commit, or one whose folder is gone, leaves the file as it was
// and nothing beside it.
TEST(FileReplacement, PutsItsPartsInPlaceAtItsCommitOnly) {
    TempFolder folder;
    const fs::path file = folder.write("shot.png", "old");
    auto bytes = [](std::string_view text) { return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()); };
    {
        auto begun = FileReplacement::begin(file);
        ASSERT_TRUE(std::holds_alternative<FileReplacement>(begun)) << std::get<std::string>(begun);
        FileReplacement& dropped = std::get<FileReplacement>(begun);
        EXPECT_TRUE(dropped.write(bytes("never")));
        EXPECT_EQ(names_in(folder.path()).size(), 2u);
    }
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"shot.png"});
    EXPECT_EQ(contents(file), "old");

    auto begun = FileReplacement::begin(file);
    FileReplacement& parts = std::get<FileReplacement>(begun);
    for (std::string_view part : {"n", "e", "", "w"}) EXPECT_TRUE(parts.write(bytes(part)));
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(parts.commit(), std::nullopt);
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"shot.png"});
    EXPECT_EQ(parts.commit(), "the file was already replaced");

    auto missing = replace_file_bytes(folder / "gone" / "shot.png", bytes("x"));
    EXPECT_EQ(missing, std::string(std::strerror(ENOENT)));
}

}  // namespace
