// A FIFO or a link to a device in the executable's place, as Linux has them:
// a file of another version, told without opening it (a FIFO would block
// the open, /dev/zero would be read for ever).
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "loader/editions.h"
#include "loader/game_files.h"
#include "support/temp_folder.h"
#include "test_descriptor.h"

namespace {

namespace fs = std::filesystem;
using test_game::kDescriptor;

// The two kinds of special file, each made at a path.
const std::pair<const char*, std::function<void(const fs::path&)>> kSpecialFiles[] = {
    {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
};

TEST(SpecialFiles, AreNeverReadForADigest) {
    set_disc_layout(kDescriptor);
    const EditionFile rows[] = {{"GAME3D.EXE", test_game::kFiles[0].digest, "3D", 0x1000000, true, 3}};
    for (const auto& [what, make] : kSpecialFiles) {
        TempFolder f;
        make(f / "GAME3D.EXE");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(edition_digest_matches(f.path(), rows)) << what;
        // Without a size in the row it is still refused, not opened.
        EXPECT_FALSE(edition_digest_matches(f.path(), std::span(kDescriptor.edition_files).first(1))) << what;
        EXPECT_EQ(file_sha256_hex(f / "GAME3D.EXE"), file_sha256_hex(f / "missing")) << what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << what;
    }
}

TEST(SpecialFiles, InTheExecutablesPlaceAreADifferentVersion) {
    set_disc_layout(kDescriptor);
    set_preferred_executable(kDescriptor, 0);
    for (const auto& [what, make] : kSpecialFiles) {
        TempFolder f;
        make(f / "GAME3D.EXE");
        auto report = check_game_files(kDescriptor, f.path());
        ASSERT_TRUE(report) << what;
        EXPECT_NE(report->find("\nFrom a different version: GAME3D.EXE\n"), std::string::npos) << *report;
    }
}

}  // namespace
