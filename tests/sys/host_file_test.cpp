// Host files: only regular files are opened, without waiting on a FIFO;
// rewriting a file in one piece when earlier rewrites were killed half-way.
#include "sys/host_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/fifo.h"
#include "support/temp_folder.h"
#include "support/test_system.h"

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

// A folder and a missing file are refused with the reason; a regular file
// opens, and reads and writes as usual.
TEST(HostFile, OnlyARegularFileIsOpened) {
    TempFolder folder;
    folder.folder("INIT.CFG");
    const fs::path file = folder.write("recomp-registry.txt", "a=1:00\n");
    struct Case {
        fs::path path;
        HostFileMode mode;
        std::string reason;
    };
    const Case cases[] = {
        {folder / "INIT.CFG", {}, "Is a directory"},
        {folder / "INIT.CFG", {.write = true}, "Is a directory"},
        {folder / "missing.txt", {}, "No such file or directory"},
    };
    for (const Case& k : cases) {
        auto opened = HostFile::try_open(k.path, k.mode);
        auto* reason = std::get_if<std::string>(&opened);
        ASSERT_NE(reason, nullptr) << k.path;
        EXPECT_EQ(*reason, k.reason) << k.path;
    }
    auto bytes = read_whole_file(file);
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes));
    EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes).size(), 7u);
    EXPECT_TRUE(write_whole_file(folder / "new.txt", "new"));
    EXPECT_TRUE(write_whole_file(file, "b=1:00\n"));
    EXPECT_EQ(contents(folder / "new.txt"), "new");
    EXPECT_EQ(contents(file), "b=1:00\n");
}

// A FIFO (with nobody at its other end) and a device are refused at once
// with the reason, for reading and for writing (Linux's; Windows has no FIFO
// in a folder).
TEST(HostFile, AFifoOrADeviceIsRefusedAndNothingWaits) {
    TempFolder folder;
    const fs::path fifo = make_fifo(folder / "settings.ini");
    struct Case {
        fs::path path;
        HostFileMode mode;
    };
    const Case cases[] = {
        {fifo, {}},
        {fifo, {.write = true}},
        {fifo, {.write = true, .create = true, .truncate = true}},
        {"/dev/null", {}},
    };
    ChildEnd end = run_in_child(20, [&] {
        for (const Case& k : cases) {
            auto opened = HostFile::try_open(k.path, k.mode);
            auto* reason = std::get_if<std::string>(&opened);
            if (reason == nullptr || *reason != "it isn't a regular file") return 1;
        }
        auto whole = read_whole_file(fifo);
        if (!std::holds_alternative<std::string>(whole)) return 2;
        if (write_whole_file(fifo, "x")) return 3;
        return 0;
    });
    EXPECT_FALSE(end.hung) << "an open waited on the FIFO";
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Rewrites the file over and over on a thread of its own, and ends the
// process abruptly, as a kill would, while a temporary is there half
// written (or after ten seconds).
[[noreturn]] void rewrite_until_killed(const fs::path& file, const fs::path& folder) {
    std::thread([file] {
        const std::string big(16u << 20, 'x');
        for (;;) replace_file_contents(file, big);
    }).detach();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (names_in(folder).size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    test_system::end_abruptly();
}

// Rewrites killed while they write leave their temporaries; the next rewrite
// of the same file removes them, and nothing else.
TEST(ReplaceFileContentsDeathTest, TheNextRewriteRemovesWhatKilledRewritesLeft) {
    // Each rewriting child runs this test again up to its own part: the
    // folder has a fixed name, and only this process empties it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / "recomp-rewrites-killed";
    if (!testing::internal::InDeathTestChild()) fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "REGISTRY.TXT";
    if (!fs::exists(file)) TempFolder::write_to(file, "old");
    int left_behind = 0;
    for (int kill = 0; kill < 5; ++kill) {
        EXPECT_EXIT(rewrite_until_killed(file, folder), test_system::ended_abruptly, "");
        left_behind = int(names_in(folder).size()) - 1;
    }
    EXPECT_GE(left_behind, 1) << "no rewrite was caught half-way";

    // Names that aren't temporaries of this file, and one whose rewrite is
    // still running (it holds the lock), stay.
    const std::set<std::string> others = {"REGISTRY.TXT.bak",     "REGISTRY.TXT.abc12", "REGISTRY.TXT.abc1234",
                                          "REGISTRY.TXT.ab-c12",  "INIT.CFG.abc123",    "registry.txt.abc123",
                                          "REGISTRY.TXT.live12"};
    for (const std::string& name : others) TempFolder::write_to(folder / name, "keep");
    {
        test_system::HeldFile live(folder / "REGISTRY.TXT.live12");
        ASSERT_TRUE(live.held());
        ASSERT_TRUE(replace_file_contents(file, "new"));
    }
    std::set<std::string> expected = others;
    expected.insert("REGISTRY.TXT");
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(contents(file), "new");
    fs::remove_all(folder);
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

// A reader holding the file a moment while it is replaced (on Windows a
// virus scanner or a preview does) doesn't make the save fail.
TEST(FileReplacement, LandsWhileAReaderHoldsTheFileAMoment) {
    TempFolder folder;
    const fs::path file = folder.write("S.PNG", "old");
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.close();
    });
    EXPECT_TRUE(replace_file_contents(file, "new"));
    closer.join();
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"S.PNG"});
}

}  // namespace
