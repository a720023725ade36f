// The guest's paths looked up below the game folder, watched from outside
// under strace (Linux's): below a folder that isn't there, nothing is
// listed, however deep the path goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/command_output.h"
#include "support/temp_folder.h"

namespace {

TEST(FindPathNocase, NothingBelowAMissingFolderIsListed) {
    TempFolder root;
    root.write("game/DATA/X.DAT", "x");
    const std::filesystem::path game = std::filesystem::canonical(root.path() / "game");
    std::string relative = "data", expected = (game / "DATA").string();
    for (int i = 0; i < 200; ++i) {
        relative += "/sub" + std::to_string(i);
        expected += "/sub" + std::to_string(i);
    }
    relative += "/x.dat";
    expected += "/x.dat";
    const std::filesystem::path log = root.path() / "strace.log";
    const std::string command = under_strace("-f -e trace=openat -o '" + log.string() + "'") + "'" FIND_PATH_CHILD "' '" +
                                game.string() + "' '" + relative + "'";
    EXPECT_EQ(command_output(command), expected + "\n");

    // Each folder listed is opened as a folder: the game folder and DATA.
    int listed = 0;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("O_DIRECTORY") != std::string::npos && line.find(game.string()) != std::string::npos) ++listed;
    EXPECT_EQ(listed, 2);
}

}  // namespace
