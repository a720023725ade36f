#include "loader/editions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>

#include "support/host_paths.h"
#include "support/temp_folder.h"
#include "sys/fatal.h"
#include "test_descriptor.h"

namespace {

using test_game::kDescriptor;
using Files = std::map<std::string, std::string_view>;

constexpr std::size_t kNoRenderer = 99;  // names nothing: no preferred executable

class Editions : public ::testing::Test {
protected:
    void SetUp() override { set_disc_layout(kDescriptor); }
    void fill(const Files& files) {
        for (const auto& [path, bytes] : files) folder.write(path, bytes);
    }
    TempFolder folder;
};

TEST_F(Editions, GroupingAndFileNames) {
    std::vector<Edition> editions = group_editions(kDescriptor.edition_files);
    ASSERT_EQ(editions.size(), 4u);
    EXPECT_EQ(editions[3].size(), 2u);
    EXPECT_EQ(editions[3][1].key, "DATA/HELPER.DLL");
    // Row 0 opens an edition whatever its flag says.
    EditionFile loose[] = {{"A.EXE", "", "", 0, false}, {"B.DLL", "", "", 0, false}};
    EXPECT_EQ(group_editions(loose).size(), 1u);
    EXPECT_TRUE(group_editions({}).empty());

    struct Case {
        std::string_view key, path, name;
    } cases[] = {
        {"SK.EXE@de", "SK.EXE", "SK.EXE"},
        {"ROOT/BIN/X.DLL@v2", "ROOT/BIN/X.DLL", "X.DLL"},
        {"PLAIN", "PLAIN", "PLAIN"},
        {"A@b@c", "A", "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edition_file_path(c.key), c.path) << c.key;
        EXPECT_EQ(edition_file_name(c.key), c.name) << c.key;
    }
    EXPECT_EQ(disc_folder_candidates("GAME.EXE@de"),
              (std::vector<std::string>{"GAME.EXE", "DISC/ROOT/GAME.EXE", "DISC/GAME.EXE"}));
}

TEST_F(Editions, FindFileIgnoresCaseAndNeverLeavesTheFolder) {
    folder.write("Sub/Dir/File.Txt", "x");
    folder.write("outside", "x");
    struct Case {
        std::string_view relative;
        std::optional<std::string_view> found;
    } cases[] = {
        {"sub/dir/file.txt", "Sub/Dir/File.Txt"},
        {"SUB/DIR/FILE.TXT", "Sub/Dir/File.Txt"},
        {"Sub/Dir", "Sub/Dir"},
        {"sub/dir/missing", std::nullopt},
        {"sub//dir/file.txt", std::nullopt},
        {"/sub/dir/file.txt", std::nullopt},
        {"sub/dir/", std::nullopt},
        {"sub/../outside", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case& c : cases) {
        auto hit = find_file_nocase(folder.path(), c.relative);
        if (c.found) {
            ASSERT_TRUE(hit) << c.relative;
            EXPECT_EQ(*hit, folder / *c.found) << c.relative;
        } else {
            EXPECT_FALSE(hit) << c.relative;
        }
    }
    EXPECT_FALSE(find_file_nocase(folder / "nonexistent", "x"));
}

// Names that differ only in case: a case-sensitive folder (Linux's) holds
// them, Windows' never (Wine can't make a folder case-sensitive).
TEST_F(Editions, FindFileTakesTheExactSpellingAmongCaseTwins) {
    folder.write("data", "lower");
    folder.write("DATA", "upper");
    folder.write("Data", "mixed");
    EXPECT_EQ(*find_file_nocase(folder.path(), "Data"), folder / "Data");
    EXPECT_EQ(*find_file_nocase(folder.path(), "dAtA"), folder / "DATA");  // first in byte order
}

TEST_F(Editions, DigestOfFiles) {
    EXPECT_EQ(file_sha256_hex(folder.write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(file_sha256_hex(folder / "missing"), empty);
    EXPECT_EQ(file_sha256_hex(folder.folder("a-folder")), empty);
}

// A game executable is a regular file of its edition's size: anything else
// is another version and is never read (a huge sparse file would take for
// ever; the FIFO and the device of Linux are in special_files_test.cpp).
TEST_F(Editions, OnlyARegularFileOfTheRightSizeIsRead) {
    const EditionFile rows[] = {{"GAME3D.EXE", test_game::kFiles[0].digest, "3D", 0x1000000, true, 3}};
    namespace fs = std::filesystem;
    // Makes the case's file; false when this system can't make a link.
    using Make = std::function<bool(const fs::path&)>;
    struct Case {
        const char* what;
        Make make;
        bool matches;
    } cases[] = {
        {"the right file", [](const fs::path& p) { return !TempFolder::write_to(p, test_game::kNew3d).empty(); }, true},
        {"a link to the right file",
         [](const fs::path& p) {
             fs::path real = p;
             return make_symlink(TempFolder::write_to(real += ".real", test_game::kNew3d), p);
         },
         true},
        {"one byte more", [](const fs::path& p) { return !TempFolder::write_to(p, "abcd").empty(); }, false},
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, false},
        {"a 64 GiB sparse file",
         [](const fs::path& p) {
             EXPECT_TRUE(test_system::make_sparse_file(p, uint64_t(64) << 30));
             return true;
         },
         false},
    };
    for (const Case& c : cases) {
        TempFolder f;
        if (!c.make(f / "GAME3D.EXE")) continue;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(edition_digest_matches(f.path(), rows), c.matches) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    }
}

// A file is hashed once while it stays as it was; a file changed in place,
// even to the same size, is hashed again.
TEST_F(Editions, AChangedFileIsHashedAgain) {
    const std::filesystem::path exe = folder.write("GAME3D.EXE", test_game::kNew3d);
    EXPECT_TRUE(edition_digest_matches(folder.path(), kDescriptor.edition_files));
    EXPECT_TRUE(edition_digest_matches(folder.path(), kDescriptor.edition_files));
    TempFolder::write_to(exe, "xyz");
    // File times may be coarser than the time between the two writes.
    std::filesystem::last_write_time(exe, std::filesystem::last_write_time(exe) + std::chrono::seconds(5));
    EXPECT_FALSE(edition_digest_matches(folder.path(), kDescriptor.edition_files));
    EXPECT_EQ(file_sha256_hex(exe), "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282");
}

TEST_F(Editions, FindEdition) {
    struct Case {
        const char* what;
        Files files;
        std::size_t renderer;
        std::string_view edition;  // key of the chosen edition's first row
    } cases[] = {
        {"empty folder", {}, 0, "GAME3D.EXE"},
        {"lower-case name", {{"game3d.exe", test_game::kNew3d}}, 0, "GAME3D.EXE"},
        {"below a disc folder in any case", {{"disc/Root/Game3D.exe", test_game::kOld3d}}, 0, "GAME3D.EXE@old"},
        {"preferred executable wins", {{"GAME3D.EXE", test_game::kOld3d}, {"GAME.EXE", test_game::kSoft}}, 1,
         "GAME.EXE"},
        {"preferred executable's matching edition",
         {{"GAME3D.EXE", test_game::kOld3d}, {"GAME.EXE", test_game::kSoft}}, 0, "GAME3D.EXE@old"},
        {"a matching digest beats the preferred name",
         {{"GAME3D.EXE", "wrong"}, {"GAME.EXE", test_game::kSoftDe}}, 0, "GAME.EXE@de"},
        {"wrong digest, preferred name", {{"GAME3D.EXE", "wrong"}, {"GAME.EXE", "wrong"}}, 1, "GAME.EXE"},
        {"wrong digest, no preference", {{"GAME.EXE", "wrong"}}, kNoRenderer, "GAME.EXE"},
        // The disc copy would match, but the root copy is the one looked at.
        {"root copy before the disc copy", {{"GAME.EXE", "wrong"}, {"DISC/GAME.EXE", test_game::kSoft}},
         kNoRenderer, "GAME.EXE"},
    };
    for (const Case& c : cases) {
        TempFolder f;
        for (const auto& [path, bytes] : c.files) f.write(path, bytes);
        set_preferred_executable(kDescriptor, c.renderer);
        Edition e = find_edition(kDescriptor.edition_files, f.path());
        EXPECT_EQ(e.front().key, c.edition) << c.what;
    }
    set_preferred_executable(kDescriptor, 0);
    EXPECT_EQ(find_edition(kDescriptor.edition_files, folder / "missing").front().key, "GAME3D.EXE");
}

TEST_F(Editions, NoEditionRowsIsAFatalError) {
    FatalErrorsThrow throws;
    EXPECT_THROW(find_edition({}, folder.path()), FatalError);
}

TEST_F(Editions, RendererUsable) {
    struct Case {
        const char* what;
        Files files;
        std::vector<bool> usable;  // renderers 0, 1, 2 and an index past the end
    } cases[] = {
        {"empty folder", {}, {false, false, true, false}},
        {"new 3D executable", {{"GAME3D.EXE", test_game::kNew3d}}, {true, false, true, false}},
        {"German soft executable below a disc folder", {{"Disc/game.exe", test_game::kSoftDe}},
         {false, true, true, false}},
        {"wrong digests", {{"GAME3D.EXE", "x"}, {"GAME.EXE", "y"}}, {false, false, true, false}},
    };
    for (const Case& c : cases) {
        TempFolder f;
        for (const auto& [path, bytes] : c.files) f.write(path, bytes);
        for (std::size_t i = 0; i < c.usable.size(); ++i)
            EXPECT_EQ(renderer_usable(kDescriptor, f.path().string(), i), c.usable[i]) << c.what << " " << i;
    }
    std::string image = folder.write("game.Iso", "not really").string();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(renderer_usable(kDescriptor, image, i));
    EXPECT_FALSE(renderer_usable(kDescriptor, image, 3));
}

TEST_F(Editions, RendererFallbackAndPreferredExecutable) {
    // "plain" names no executable, so it can always run.
    EXPECT_EQ(first_usable_renderer(kDescriptor, folder.path().string(), 0), 2u);
    fill({{"GAME.EXE", test_game::kSoft}});
    EXPECT_EQ(first_usable_renderer(kDescriptor, folder.path().string(), 0), 1u);
    EXPECT_EQ(first_usable_renderer(kDescriptor, folder.path().string(), 2), 2u);
    EXPECT_EQ(renderer_executable(kDescriptor, 1), "GAME.EXE");
    EXPECT_EQ(renderer_executable(kDescriptor, 2), std::nullopt);
    EXPECT_EQ(renderer_executable(kDescriptor, 3), std::nullopt);
    set_preferred_executable(kDescriptor, 0);
    EXPECT_EQ(preferred_executable(), "GAME3D.EXE");
    set_preferred_executable(kDescriptor, 2);
    EXPECT_EQ(preferred_executable(), std::nullopt);
}

TEST_F(Editions, DetectEdition) {
    set_preferred_executable(kDescriptor, 0);
    EXPECT_EQ(detect_edition(kDescriptor, folder.path().string()), std::nullopt);
    fill({{"GAME.EXE", test_game::kSoftDe}});
    EXPECT_EQ(detect_edition(kDescriptor, folder.path().string()), "Soft German");
    TempFolder other;
    other.write("GAME3D.EXE", "unknown version");
    EXPECT_EQ(detect_edition(kDescriptor, other.path().string()), std::nullopt);
}

}  // namespace
