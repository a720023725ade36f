#include "loader/game_files.h"

#include <gtest/gtest.h>

#include <map>

#include "loader/editions.h"
#include "support/temp_folder.h"
#include "sys/host_file.h"
#include "test_descriptor.h"

namespace {

using test_game::kDescriptor;
using Files = std::map<std::string, std::string_view>;

class GameFiles : public ::testing::Test {
protected:
    void SetUp() override { set_disc_layout(kDescriptor); }
    void fill(const Files& files) {
        for (const auto& [path, bytes] : files) folder.write(path, bytes);
    }
    TempFolder folder;
};

TEST_F(GameFiles, CheckGameFiles) {
    set_preferred_executable(kDescriptor, 0);
    const std::string tail =
        "\nTestgame needs Testgame by Nobody: the test CD.\n\nPut this program in the game's folder, or put the "
        "game's files in a folder named game beside it, or start it with the folder as its argument.";
    EXPECT_EQ(check_game_files(kDescriptor, folder / "nonexistent"),
              "Testgame can't start, because of the files in this folder:\n" + (folder / "nonexistent").string() +
                  "\n\nMissing: GAME3D.EXE\n" + tail);

    struct Case {
        const char* what;
        Files files;
        std::optional<std::string> lists;  // the report's lines after the folder
    } cases[] = {
        {"right executable", {{"game3d.exe", test_game::kNew3d}}, std::nullopt},
        {"other version", {{"GAME3D.EXE", "unknown"}}, "\nFrom a different version: GAME3D.EXE\n"},
        {"second file missing", {{"GAME.EXE", test_game::kSoftDe}}, "\nMissing: DATA/HELPER.DLL\n"},
        {"second file different", {{"GAME.EXE", test_game::kSoftDe}, {"data/helper.dll", "other"}},
         "\nFrom a different version: DATA/HELPER.DLL\n"},
        {"both files below a disc folder", {{"DISC/ROOT/GAME.EXE", test_game::kSoftDe},
                                            {"DISC/ROOT/DATA/HELPER.DLL", test_game::kHelper}}, std::nullopt},
    };
    for (const Case& c : cases) {
        TempFolder f;
        for (const auto& [path, bytes] : c.files) f.write(path, bytes);
        auto report = check_game_files(kDescriptor, f.path());
        if (!c.lists) {
            EXPECT_EQ(report, std::nullopt) << c.what;
            continue;
        }
        std::string shown = std::filesystem::canonical(f.path()).string();
        EXPECT_EQ(report, "Testgame can't start, because of the files in this folder:\n" + shown + "\n" + *c.lists +
                              tail)
            << c.what;
    }
}

TEST_F(GameFiles, CheckGameFilesFollowsTheEditionThatMatches) {
    // The soft renderer is chosen, but only a supported 3D executable is
    // there: that edition is checked, and it passes.
    set_preferred_executable(kDescriptor, 1);
    fill({{"GAME3D.EXE", test_game::kOld3d}});
    EXPECT_EQ(check_game_files(kDescriptor, folder.path()), std::nullopt);
}

TEST(InitCfg, SetConfigKeys) {
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"joysticktyp = 2BUTTON\n", "JOYSTICKTYP=4BUTTON\n"},
        {"Joy1X=1@2@3\r\n", "JOY1X=100@500@900\r\n"},
        {"STEERING\r\n", "STEERING=INDIVIDUAL\r\n"},
        {"steering", "STEERING=INDIVIDUAL"},
        {"SLIDEX=5\n", "SLIDEX=5\n"},
        {"  slide\t= JOY@a\n", "SLIDE=JOY@<NO_KEY>@X_AXES_2\n"},
        {"briefing=0\nMUSIC=midi\n\n; note\n", "BRIEFING=1\nMUSIC=midi\n\n; note\n"},
        // Bytes that aren't UTF-8 stay exactly as they were.
        {"NAME=M\xfcller\nJOY2Y=\xff\n", "NAME=M\xfcller\nJOY2Y=100@500@900\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(set_config_keys(c.in, controller_config_keys()), c.out) << c.in;
}

TEST(InitCfg, FixInitCfgRewritesTheFileInOnePiece) {
    set_disc_layout(kDescriptor);
    TempFolder folder;
    std::filesystem::path cfg = folder.write("DISC/init.cfg", "VIDEO=VGA\r\njoysticktyp=NONE\r\nBRIEFING=0");
    const std::optional<FileIdentity> before = regular_file_identity(cfg);
    const std::filesystem::perms mode = std::filesystem::status(cfg).permissions();
    ASSERT_TRUE(before);
    testing::internal::CaptureStdout();
    fix_init_cfg("", folder.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the controller is the joystick in " + cfg.string() + "\n");
    EXPECT_EQ(read_file(cfg), "VIDEO=VGA\r\nJOYSTICKTYP=4BUTTON\r\nBRIEFING=1");
    const std::optional<FileIdentity> after = regular_file_identity(cfg);
    ASSERT_TRUE(after);
    EXPECT_NE(before->file, after->file);  // a new file renamed over the old one
    EXPECT_EQ(std::filesystem::status(cfg).permissions(), mode);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cfg.parent_path()), {}), 1);

    // Already as the table writes it: not written again, nothing printed.
    testing::internal::CaptureStdout();
    fix_init_cfg("", folder.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::optional<FileIdentity> again = regular_file_identity(cfg);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->file, after->file);
}

TEST(InitCfg, WithoutInitCfgNothingHappens) {
    TempFolder folder;
    testing::internal::CaptureStdout();
    fix_init_cfg("", folder.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
