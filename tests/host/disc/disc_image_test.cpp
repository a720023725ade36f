#include "disc_fixture.h"
#include "host/cue/game_cue_reset.h"
#include "loader/game_files.h"
#include "support/fifo.h"
#include "support/host_paths.h"

namespace {

namespace fs = std::filesystem;

TEST_F(DiscTest, EachLayoutIsFoundAndReadsTheSameSectors) {
    for (const Layout& layout : kLayouts) {
        DiscImage image = open(image_in(layout, "disc.bin"));
        EXPECT_EQ(image.sector_size, layout.sector_size) << layout.name;
        EXPECT_EQ(image.data_offset, layout.data_offset) << layout.name;
        // Sectors 15 to 18, with a length that ends inside a sector.
        auto bytes = read_disc_sectors(image, 15, 3 * 2048 + 100);
        ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes)) << layout.name;
        EXPECT_TRUE(std::equal(iso.begin() + 15 * 2048, iso.begin() + 18 * 2048 + 100,
                               std::get<std::vector<uint8_t>>(bytes).begin()))
            << layout.name;
    }
}

TEST_F(DiscTest, TheDataFileFollowsTheExtension) {
    const Layout& raw = kLayouts[1];
    image_in(raw, "Game (Track 01).bin");
    image_in(raw, "game.bin");
    image_in(raw, "card.img");
    image_in(kLayouts[0], "disc.mdf");
    work.write("named.cue", "REM\r\n  file \"Game (Track 01).bin\" BINARY\r\n");
    work.write("unquoted.cue", "FILE game.bin BINARY\n");
    work.write("game.cue", "REM no file line\n");
    work.write("card.ccd", "[CloneCD]\n");
    // As copied from Windows: companions in capitals, a sheet naming its
    // file in another case, a byte-order mark before the FILE line.
    image_in(raw, "DISC.IMG");
    work.write("DISC.SUB", std::string(96, '\0'));
    work.write("DISC.CCD", "[CloneCD]\r\n");
    image_in(raw, "UPPER.BIN");
    work.write("UPPER.CUE", "\xEF\xBB\xBF" "FILE \"Upper.bin\" BINARY\r\n");
    work.write("LONE.CUE", "REM no file line\r\n");
    image_in(raw, "LONE.BIN");
    struct Case {
        const char* path;
        const char* data_file;
    };
    const Case cases[] = {{"named.cue", "Game (Track 01).bin"}, {"unquoted.cue", "game.bin"}, {"game.cue", "game.bin"},
                          {"card.ccd", "card.img"},           {"disc.mdf", "disc.mdf"},     {"game.bin", "game.bin"},
                          {"DISC.CCD", "DISC.IMG"},           {"UPPER.CUE", "UPPER.BIN"},   {"LONE.CUE", "LONE.BIN"}};
    for (const Case& k : cases) {
        auto opened = open_disc_image((work / k.path).string());
        ASSERT_TRUE(std::holds_alternative<DiscImage>(opened)) << k.path << ": " << std::get<std::string>(opened);
        EXPECT_EQ(std::get<DiscImage>(opened).path, work / k.data_file) << k.path;
    }
}

TEST_F(DiscTest, OpenErrorsNameTheDataFile) {
    work.write("short.iso", std::string(16 * 2048, 'x'));
    work.write("orphan.cue", "FILE \"gone.bin\" BINARY\n");
    work.folder("folder.iso");
    const std::string missing = (work / "gone.bin").string();
    struct Case {
        const char* path;
        std::string error;
    };
    const Case cases[] = {
        {"short.iso", (work / "short.iso").string() + " isn't a CD image this can read"},
        {"orphan.cue", missing + " can't be opened: No such file or directory"},
        {"folder.iso", (work / "folder.iso").string() + " can't be opened: Is a directory"},
    };
    for (const Case& k : cases) {
        auto opened = open_disc_image((work / k.path).string());
        ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << k.path;
        EXPECT_EQ(std::get<std::string>(opened), k.error);
    }
}

TEST_F(DiscTest, AReadPastTheEndFailsWholly) {
    std::vector<uint8_t> cut(iso.begin(), iso.end() - 1000);
    disc_images::write_bytes(work / "cut.iso", cut);
    DiscImage image = open(work / "cut.iso");
    const uint64_t sectors = iso.size() / 2048;
    auto bytes = read_disc_sectors(image, sectors - 1, 2048);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    EXPECT_EQ(std::get<std::string>(bytes), "unexpected end of file");
    EXPECT_TRUE(std::holds_alternative<std::vector<uint8_t>>(read_disc_sectors(image, sectors - 1, 1048)));
    EXPECT_FALSE(disc_range_fits(image, UINT64_MAX / 2, 4096));
}

TEST(IsDiscImage, ByExtensionForFilesOnlyFollowingLinks) {
    TempFolder folder;
    for (const char* name : {"a.iso", "b.BIN", "c.Img", "d.mdf", "e.cue", "f.CCD", "g.txt", "h"}) folder.write(name, "");
    folder.folder("dir.iso");
    for (const char* name : {"a.iso", "b.BIN", "c.Img", "d.mdf", "e.cue", "f.CCD"})
        EXPECT_TRUE(is_disc_image((folder / name).string())) << name;
    for (const char* name : {"g.txt", "h", "dir.iso", "missing.iso"})
        EXPECT_FALSE(is_disc_image((folder / name).string())) << name;
    // A link is what it names: a file through one link or two, not a
    // folder, not nothing.
    if (!make_symlink(folder / "a.iso", folder / "link.iso")) return;
    ASSERT_TRUE(make_symlink("link.iso", folder / "link2.iso"));
    ASSERT_TRUE(make_symlink(folder / "dir.iso", folder / "folder-link.iso", true));
    ASSERT_TRUE(make_symlink(folder / "missing.iso", folder / "dangling.iso"));
    for (const char* name : {"link.iso", "link2.iso"}) EXPECT_TRUE(is_disc_image((folder / name).string())) << name;
    for (const char* name : {"folder-link.iso", "dangling.iso"})
        EXPECT_FALSE(is_disc_image((folder / name).string())) << name;
}

// A FIFO where an image, its companion, a cue sheet or INIT.CFG would be:
// each is refused as a file that can't be read, and nothing waits for the
// FIFO's other end.
TEST_F(DiscTest, FifosWhereFilesGoAreRefusedWithoutWaiting) {
    const Layout& raw = kLayouts[1];
    make_fifo(work / "PIPE.BIN");
    work.write("PIPE.CUE", "FILE \"PIPE.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
    make_fifo(work / "DISC.IMG");
    work.write("DISC.CCD", "[CloneCD]\r\n");
    make_fifo(work / "fifo.iso");
    const fs::path music = image_in(raw, "music.bin");
    make_fifo(work / "music.cue");
    const fs::path game = work.folder("game");
    make_fifo(game / "disc.cue");
    make_fifo(game / "other.cue");
    make_fifo(game / "SKYREND" / "INIT.CFG");
    const std::string pipe_bin = (work / "PIPE.BIN").string(), disc_img = (work / "DISC.IMG").string();

    ChildEnd end = run_in_child(30, [&] {
        auto refused = [](const fs::path& image, const std::string& expected) {
            auto opened = open_disc_image(image.string());
            auto* error = std::get_if<std::string>(&opened);
            return error != nullptr && *error == expected;
        };
        if (!refused(work / "PIPE.CUE", pipe_bin + " can't be opened: it isn't a regular file")) return 1;
        if (!refused(work / "DISC.CCD", disc_img + " can't be opened: it isn't a regular file")) return 2;
        if (is_disc_image((work / "fifo.iso").string())) return 3;
        if (unpack_disc((work / "PIPE.CUE").string(), work / "unpacked", [](uint64_t, uint64_t) {}) !=
            pipe_bin + " can't be opened: it isn't a regular file")
            return 4;
        // The image's cue sheet is a FIFO: no CD music, no disc.cue.
        if (read_cue(work / "music.cue")) return 5;
        const fs::path cfg = work.write("INIT.CFG", "music=midi\r\n");
        choose_cd_music(music.string(), cfg);
        write_disc_cue(music.string(), work / "unpacked");
        if (fs::exists(work / "unpacked")) return 6;
        // A game folder whose sheets and INIT.CFG are FIFOs.
        forget_game_cue();
        find_game_cue(game);
        if (game_cue() != nullptr) return 7;
        fix_init_cfg(music.string(), game);
        return 0;
    });
    EXPECT_FALSE(end.hung) << "something waited on a FIFO";
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(read_file(work / "INIT.CFG"), "music=midi\r\n");
    EXPECT_TRUE(fs::is_fifo(game / "SKYREND" / "INIT.CFG"));
}

}  // namespace

namespace {

// Reads what a start reads of an image whose cue sheet (GAME.CUE, beside
// GAME.BIN) is a 1.2 GB file, with room for only 64 MiB more than the
// process has: nothing reads more of it than a sheet can hold.  Ends the
// process with 0 when each refused it.
[[noreturn]] void read_a_huge_sheet(const fs::path& work) {
    test_system::limit_memory_growth(64u << 20);
    const std::string cue = (work / "GAME.CUE").string(), bin = (work / "GAME.BIN").string();
    const std::string too_large = " is larger than any cue sheet or CCD file (more than 262144 bytes)";
    CueReading reading = read_cue_explained(work / "GAME.CUE");
    if (!std::holds_alternative<std::string>(reading) || std::get<std::string>(reading) != too_large.substr(1)) std::_Exit(2);
    auto opened = open_disc_image(cue);
    if (!std::holds_alternative<std::string>(opened) || std::get<std::string>(opened) != cue + too_large) std::_Exit(3);
    if (check_disc_image(GameDescriptor{}, cue) != "Not a disc image this can read") std::_Exit(4);
    DiscCueOutcome outcome = write_disc_cue(bin, work / "unpacked");
    if (outcome.kind != DiscCueOutcome::Kind::NoMusic || outcome.text != cue + too_large) std::_Exit(5);
    if (choose_cd_music(cue, work / "INIT.CFG")) std::_Exit(6);
    forget_game_cue();
    if (find_game_cue(work) != cue + too_large) std::_Exit(7);
    std::_Exit(0);
}

using DiscDeathTest = DiscTest;

TEST_F(DiscDeathTest, AHugeFileNamedAsACueSheetIsRefusedUnread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(test_system::make_sparse_file(work / "GAME.CUE", 1'200'000'000));
    image_in(kLayouts[1], "GAME.BIN");
    work.write("INIT.CFG", "music=midi\r\n");
    EXPECT_EXIT(read_a_huge_sheet(work.path()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(work / "INIT.CFG"), "music=midi\r\n");
}

}  // namespace
