// Rewriting a file in one piece when earlier rewrites were killed half-way.
#include "sys/host_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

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

}  // namespace
