#include <gmock/gmock.h>

#include <cstdio>

#include "disc_fixture.h"
#include "support/command_output.h"

namespace {

using disc_images::IsoBuilder;

// xorriso's own listing of the image's ISO 9660 tree: "path size" per file.
std::vector<std::string> xorriso_listing(const std::filesystem::path& image) {
    std::string out = command_output("xorriso -read_fs ecma119 -indev '" + image.string() +
                                     "' -find / -type f -exec lsdl 2>/dev/null");
    std::vector<std::string> rows;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // -r-xr-xr-x 1 0 0 SIZE Mon DD HH:MM '/PATH'
        std::size_t quote = line.find('\'');
        if (quote == std::string::npos) continue;
        std::vector<std::string> words;
        std::string word;
        for (char ch : line.substr(0, quote)) {
            if (ch == ' ') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        rows.push_back(line.substr(quote + 2, line.size() - quote - 3) + " " + words.at(4));
    }
    return rows;
}

std::vector<std::string> our_listing(DiscImage& image) {
    std::vector<std::string> rows;
    for (const DiscFile& f : list_disc_files(image)) rows.push_back(f.path + " " + std::to_string(f.size));
    return rows;
}

TEST_F(DiscTest, ListingEqualsXorrisosInEveryLayout) {
    std::vector<std::string> expected = xorriso_listing(work / "disc.iso");
    ASSERT_EQ(expected.size(), 6u);
    for (const Layout& layout : kLayouts) {
        DiscImage image = open(image_in(layout, "layout.img"));
        EXPECT_EQ(our_listing(image), expected) << layout.name;
    }
}

TEST_F(DiscTest, AFileReadsAsItWasWritten) {
    DiscImage image = open(image_in(kLayouts[2], "disc.bin"));
    for (const DiscFile& f : list_disc_files(image)) {
        auto bytes = read_disc_file(image, f);
        ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes)) << f.path;
        EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes), disc_images::read_bytes(source / f.path)) << f.path;
    }
}

class HandMadeImage : public ::testing::Test {
protected:
    std::vector<std::string> listing(const IsoBuilder& b) {
        disc_images::write_bytes(folder / "made.iso", b.bytes);
        auto opened = open_disc_image((folder / "made.iso").string());
        if (!std::holds_alternative<DiscImage>(opened)) {
            ADD_FAILURE() << std::get<std::string>(opened);
            return {};
        }
        std::vector<std::string> rows;
        for (const DiscFile& f : list_disc_files(std::get<DiscImage>(opened)))
            rows.push_back(f.path + "@" + std::to_string(f.first_sector) + "+" + std::to_string(f.size));
        return rows;
    }
    TempFolder folder;
};

TEST_F(HandMadeImage, AZeroLengthInTheMiddleOfABlockSkipsToTheNext) {
    IsoBuilder b(40);
    b.set_root(20, 2 * 2048);
    std::size_t at = b.record(20, 0, "A.TXT;1", 30, 5, false);
    b.raw_length(20, at, 0);
    b.record(20, at + 40, "HIDDEN.TXT;1", 30, 5, false);  // after the 0: never read
    b.record(20, 2048, "B.TXT;1", 31, 6, false, 2);       // extended attributes move the data
    EXPECT_THAT(listing(b), testing::ElementsAre("A.TXT@30+5", "B.TXT@33+6"));
}

TEST_F(HandMadeImage, NamesLoseTheirVersionAndFinalDotsAndUnsafeOnesAreSkipped) {
    IsoBuilder b(40);
    b.set_root(20, 2048);
    std::size_t at = 0;
    at = b.record(20, at, std::string_view("\0", 1), 20, 2048, true);  // "."
    at = b.record(20, at, std::string_view("\1", 1), 20, 2048, true);  // ".."
    at = b.record(20, at, "README.TXT;1", 30, 1, false);
    at = b.record(20, at, "DATA.", 21, 2048, true);
    for (const char* bad : {"..", ".", "...;1", "A:B", "A/B", "A\\B", "X\x01Y", "X\x7fY", "X\x85Y", ";1"})
        at = b.record(20, at, bad, 30, 1, false);
    at = b.record(20, at, "\xc9T\xc9.TXT", 30, 2, false);  // Latin-1 becomes UTF-8
    b.record(21, 0, "IN.DAT;1", 31, 3, false);
    EXPECT_THAT(listing(b), testing::ElementsAre("README.TXT@30+1", "DATA/IN.DAT@31+3", "\u00c9T\u00c9.TXT@30+2"));
}

TEST_F(HandMadeImage, CyclesAreWalkedOnce) {
    IsoBuilder b(40);
    b.set_root(20, 2048);
    b.record(20, b.record(20, 0, "LOOP", 21, 2048, true), "F.TXT;1", 30, 1, false);
    b.record(21, b.record(21, b.record(21, 0, "BACK", 20, 2048, true), "SELF", 21, 2048, true), "G.TXT;1", 30, 1,
             false);
    EXPECT_THAT(listing(b), testing::ElementsAre("LOOP/G.TXT@30+1", "F.TXT@30+1"));
}

TEST_F(HandMadeImage, ExtentsPastTheEndAreNotWalkedButFilesAreListed) {
    IsoBuilder b(40);
    b.set_root(20, 2048);
    std::size_t at = b.record(20, 0, "HUGE", 21, 0xFFFFF800u, true);  // a folder claiming 4 GiB
    at = b.record(20, at, "FAR", 1000, 2048, true);
    at = b.record(20, at, "LOST.DAT;1", 39, 4096, false);
    b.record(21, 0, "NEVER.TXT;1", 30, 1, false);
    EXPECT_THAT(listing(b), testing::ElementsAre("LOST.DAT@39+4096"));
}

TEST_F(HandMadeImage, FoldersDeeperThanSixteenLevelsAreLeftOut) {
    IsoBuilder b(60);
    b.set_root(20, 2048);
    // Folder 20 + k lies k levels deep and holds AT<k>.TXT.
    for (uint32_t depth = 0; depth <= 17; ++depth) {
        std::size_t at = 0;
        if (depth < 17) at = b.record(20 + depth, 0, "D" + std::to_string(depth + 1), 21 + depth, 2048, true);
        b.record(20 + depth, at, "AT" + std::to_string(depth) + ".TXT", 50, 1, false);
    }
    std::vector<std::string> rows = listing(b);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows.front(), "D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/D11/D12/D13/D14/D15/D16/AT16.TXT@50+1");
    EXPECT_EQ(rows.back(), "AT0.TXT@50+1");
}

TEST_F(HandMadeImage, ARecordCutByTheFolderEndOrTooShortForItsNameIsSkipped) {
    IsoBuilder b(40);
    b.set_root(20, 100);
    std::size_t at = b.record(20, 0, "OK.TXT;1", 30, 1, false);
    // This record's name runs past the folder's 100 bytes.
    b.record(20, at, "CUT_BY_THE_END_OF_THE_FOLDER.TXT;1", 30, 1, false);
    EXPECT_THAT(listing(b), testing::ElementsAre("OK.TXT@30+1"));
}

TEST(IsoRecordExtent, AddsTheExtendedAttributeLength) {
    IsoBuilder b(20);
    b.record(18, 0, "X", 0xFFFFFFFFu, 77, false, 3);
    std::span<const uint8_t> record(b.bytes.data() + 18 * 2048, 40);
    DiscExtent e = iso_record_extent(record);
    EXPECT_EQ(e.first_sector, 0x100000002u);
    EXPECT_EQ(e.size, 77u);
}

}  // namespace
