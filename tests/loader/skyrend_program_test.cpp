// The Skyrend program as a user starts it, without the game's files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <map>
#include <sstream>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

const std::string kTail =
    "\nSkyrend needs Skyrend by its original studio: the English CD (version E 1.1.0), the German CD (R 1.0.1), or "
    "a copy patched to version 1.23.\n\nPut this program in the game's folder, or put the game's files in a folder "
    "named game beside it, or start it with the folder as its argument.\n";

TEST(SkyrendProgram, AFolderWithoutTheGameIsReportedAndNothingIsCreated) {
    TempFolder folder;
    ASSERT_FALSE(std::filesystem::exists("/nonexistent"));
    ProgramRun r = run_program(SKYREND_PROGRAM, {"/nonexistent"}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Skyrend can't start, because of the files in this folder:\n/nonexistent\n\nMissing: SK_3DFX.EXE\n" +
                         kTail);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

TEST(SkyrendProgram, WithoutArgumentsTheFolderGameIsLookedIn) {
    TempFolder folder;
    ProgramRun r = run_program(SKYREND_PROGRAM, {"--renderer=software"}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    // No renderer can run from "game", so the first edition is the one reported.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("Skyrend can't start, because of the files in this folder:\ngame\n\n"
                                             "Missing: SK_3DFX.EXE\n"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(SkyrendProgram, AnExecutableThisBuildHasNoCodeForIsNamed) {
    TempFolder folder;
    folder.write("game/skyrend/root/Sk_3dfx.exe", "the user's own file");
    ProgramRun r = run_program(SKYREND_PROGRAM, {}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("Skyrend can't start, because this build has no translated code for "
                                             "version 1.23 (patched) (SK_3DFX.EXE).\n\nTo run it, configure the "
                                             "build with -DSKYREND_GAME_DIR="));
}

// However many names the start's checks look up, each folder of a game
// folder of many files is listed once: at the top and below the disc
// folders.  The program runs under strace, which logs every folder it opens.
TEST(SkyrendProgram, AStartListsEachFolderOnce) {
    TempFolder folder;
    const std::filesystem::path game = folder.folder("many");
    for (int i = 0; i < 3000; ++i) folder.write("many/F" + std::to_string(i) + ".DAT", "");
    for (int i = 0; i < 300; ++i) folder.write("many/SkyRend/Root/R" + std::to_string(i) + ".DAT", "");
    const std::filesystem::path log = folder / "strace.log";
    ProgramRun r = run_program("/usr/bin/strace", {"-f", "-e", "trace=openat", "-o", log.string(), SKYREND_PROGRAM,
                                                   game.string()},
                               {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("\nMissing: SK_3DFX.EXE\n"));
    std::map<std::string, int> listings;
    std::istringstream opened(read_file(log));
    for (std::string line; std::getline(opened, line);) {
        const std::size_t quote = line.find('"'), end = line.find("\", ");
        if (quote != std::string::npos && end > quote && line.find("O_DIRECTORY") != std::string::npos)
            ++listings[line.substr(quote + 1, end - quote - 1)];
    }
    for (const std::filesystem::path& listed : {game, game / "SkyRend", game / "SkyRend/Root"})
        EXPECT_EQ(listings[listed.string()], 1) << listed;
}

TEST(SkyrendProgram, AnArgumentThatIsNoTextStopsTheStart) {
    TempFolder folder;
    ProgramRun r = run_program(SKYREND_PROGRAM, {"\xff\xfe"}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_THAT(r.err, ::testing::HasSubstr("\nargument 1 isn't valid text\n"));
    EXPECT_TRUE(std::filesystem::exists(folder / "recomp-crash.log"));
}

}  // namespace
