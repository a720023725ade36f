#include <gmock/gmock.h>

#include <map>
#include <set>
#include <utility>

#include "disc_fixture.h"
#include "support/command_output.h"
#include "support/test_system.h"
#include "sys/folder_lock.h"

namespace {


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
    // A stale file that can't be removed (where the system has a way that
    // binds the test's user), and a work folder whose name is too long (on
    // Linux it can't be looked at, so not removed; on Windows, past
    // MAX_PATH, not made).
    work.write("game.unpacking/locked/STALE.TXT", "kept");
    {
        test_system::UndeletableFile stale(unpacking / "locked/STALE.TXT");
        if (stale.works()) {
            std::optional<std::string> error = unpack(work / "disc.iso");
            ASSERT_TRUE(error);
            EXPECT_THAT(*error, testing::StartsWith("The disc couldn't be unpacked into " + game.string() + ": " +
                                                    unpacking.string() + " can't be removed: "));
            EXPECT_FALSE(std::filesystem::exists(game));
        }
    }
    const std::filesystem::path long_game = work / std::string(250, 'g');
    std::optional<std::string> error = unpack_disc((work / "disc.iso").string(), long_game, [](uint64_t, uint64_t) {});
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, testing::StartsWith("The disc couldn't be unpacked into " + long_game.string() + ": "));
    EXPECT_THAT(*error, testing::EndsWith(": " + test_system::overlong_name_error()));
    EXPECT_FALSE(std::filesystem::exists(long_game));
}

// While the work folder's lock is held (here by the test itself, as a
// running unpacking holds it), an unpacking is refused and leaves the folder
// alone; the lock follows the folder's rename and removal, and once it is
// let go the next unpacking removes what was left and succeeds.
TEST_F(Unpack, AWorkFolderWhoseLockIsHeldIsLeftAlone) {
    work.write("game.unpacking/SKYREND/HALF.TXT", "being written");
    FolderLock::Attempt held = FolderLock::take(unpacking);
    ASSERT_EQ(held.outcome, FolderLock::Outcome::Taken) << held.error;
    EXPECT_EQ(FolderLock::take(unpacking).outcome, FolderLock::Outcome::Held);
    EXPECT_EQ(unpack(work / "disc.iso"), "The disc couldn't be unpacked into " + game.string() +
                                             ": another start is unpacking the disc there now (" + unpacking.string() +
                                             " is in use)");
    remove_stale_unpacking(game);
    EXPECT_TRUE(std::filesystem::exists(unpacking / "SKYREND/HALF.TXT"));
    EXPECT_FALSE(std::filesystem::exists(game));

    // Renamed while held, and renamed back: the lock is still held.
    const std::filesystem::path moved = work / "moved";
    ASSERT_EQ(held.lock->rename_to(moved), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(moved / "SKYREND/HALF.TXT"));
    ASSERT_EQ(held.lock->rename_to(unpacking), std::nullopt);
    EXPECT_EQ(FolderLock::take(unpacking).outcome, FolderLock::Outcome::Held);
    held.lock.reset();

    ASSERT_EQ(unpack(work / "disc.iso"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(game / "SKYREND/HALF.TXT"));
    EXPECT_FALSE(std::filesystem::exists(unpacking));
    // Nothing of the lock is left beside the game's folder.
    std::set<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"disc.iso", "game"}));

    // A removal through the lock takes the folder and lets go of the lock.
    std::filesystem::create_directory(unpacking);
    FolderLock::Attempt again = FolderLock::take(unpacking);
    ASSERT_EQ(again.outcome, FolderLock::Outcome::Taken) << again.error;
    EXPECT_EQ(again.lock->remove(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(unpacking));
    EXPECT_EQ(FolderLock::take(unpacking).outcome, FolderLock::Outcome::Changed);
}

using UnpackDeathTest = Unpack;

// Unpacks the image into the game folder, and ends the process abruptly, as
// a kill would, in the middle of the large file.
[[noreturn]] void unpack_until_killed(const std::filesystem::path& work, const std::filesystem::path& game) {
    unpack_disc((work / "disc.iso").string(), game, [](uint64_t done, uint64_t total) {
        if (done > total / 2) test_system::end_abruptly();
    });
    std::exit(0);
}

TEST_F(UnpackDeathTest, AKilledUnpackingLeavesNoDestinationAndTheNextOneSucceeds) {
    // The child runs this test again up to the unpacking, in a fixture of
    // its own: it is told the folders of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto expected = xorriso_extraction(work / "disc.iso", work / "by-xorriso");
    if (!testing::internal::InDeathTestChild()) test_system::set_env("RECOMP_TEST_UNPACK_WORK", work.path().string());
    const std::filesystem::path shared = test_system::get_env("RECOMP_TEST_UNPACK_WORK").value_or("");
    EXPECT_EXIT(unpack_until_killed(shared, shared / "game"), test_system::ended_abruptly, "");
    EXPECT_FALSE(std::filesystem::exists(game));
    EXPECT_TRUE(std::filesystem::exists(unpacking));

    ASSERT_EQ(unpack(work / "disc.iso"), std::nullopt);
    EXPECT_EQ(tree(game), expected);
}

}  // namespace
