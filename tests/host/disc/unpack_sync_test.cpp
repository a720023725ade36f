// The unpacking watched from outside, under strace (a Linux tool): every file
// and folder it wrote is synced before the work folder is renamed, and the
// parent after.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "disc_fixture.h"
#include "support/command_output.h"

namespace {

using Unpack = DiscTest;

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
