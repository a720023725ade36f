#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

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

// A file of over 4 GiB is stored in two extents (ISO level 3).  The file
// and the image are sparse, so the test costs little disc space: the
// source holds data at its start and end only, and the image made of it is
// written with holes where xorriso writes blocks of zeros.
TEST(XorrisoImage, AFileOfOver4GiBIsListedAndReadWhole) {
    TempFolder t;
    const uint64_t size = (uint64_t{4} << 30) + (1u << 20) + 123;
    const std::filesystem::path huge = t.folder("source") / "HUGE.DAT";
    t.write("source/SMALL.TXT", "small");
    std::mt19937 rng(11);
    std::string head(1u << 16, '\0'), tail(1u << 20, '\0');
    for (char& ch : head) ch = static_cast<char>(rng());
    for (char& ch : tail) ch = static_cast<char>(rng());
    {
        std::ofstream out(huge, std::ios::binary);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        out.seekp(static_cast<std::streamoff>(size - tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    ASSERT_EQ(std::filesystem::file_size(huge), size);
    const std::filesystem::path image = t / "huge.iso";
    ASSERT_EQ(command_output("xorriso -as mkisofs -quiet -iso-level 3 --norock -o - '" +
                             (t / "source").string() + "' 2>/dev/null | dd of='" + image.string() +
                             "' bs=1M iflag=fullblock conv=sparse status=none; echo $?"),
              "0\n");

    auto opened = open_disc_image(image.string());
    ASSERT_TRUE(std::holds_alternative<DiscImage>(opened));
    DiscImage& disc = std::get<DiscImage>(opened);
    DiscListing listing = read_disc_listing(disc);
    EXPECT_THAT(listing.left_out, testing::IsEmpty());
    ASSERT_EQ(listing.files.size(), 2u);
    const DiscFile& f = listing.files[0];
    EXPECT_EQ(f.path, "HUGE.DAT");
    EXPECT_EQ(f.size, size);
    ASSERT_EQ(f.extents.size(), 2u);

    // The bytes read are the source's, piece by piece.
    std::ifstream source(huge, std::ios::binary);
    std::vector<char> expected;
    uint64_t read = 0, mismatches = 0;
    auto error = read_disc_file_pieces(disc, f, 4u << 20, [&](std::span<const uint8_t> piece) {
        expected.resize(piece.size());
        source.read(expected.data(), static_cast<std::streamsize>(piece.size()));
        if (std::memcmp(expected.data(), piece.data(), piece.size()) != 0) ++mismatches;
        read += piece.size();
    });
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(read, size);
    EXPECT_EQ(mismatches, 0u);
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
        DiscListing whole = read_disc_listing(std::get<DiscImage>(opened));
        left_out = whole.left_out;
        std::vector<std::string> rows;
        for (const DiscFile& f : whole.files)
            rows.push_back(f.path + "@" + std::to_string(f.first_sector) + "+" + std::to_string(f.size));
        return rows;
    }
    TempFolder folder;
    std::vector<std::string> left_out;  // by the last listing
};

TEST_F(HandMadeImage, AZeroLengthInTheMiddleOfABlockSkipsToTheNext) {
    IsoBuilder b(40);
    b.set_root(20, 2 * 2048);
    std::size_t at = b.record(20, 0, "A.TXT;1", 30, 5, false);
    b.raw_length(20, at, 0);
    b.record(20, at + 40, "HIDDEN.TXT;1", 30, 5, false);  // after the 0: never read
    b.record(20, 2048, "B.TXT;1", 31, 6, false, 2);       // extended attributes move the data
    EXPECT_THAT(listing(b), testing::ElementsAre("A.TXT@30+5", "B.TXT@33+6"));
    EXPECT_THAT(left_out, testing::IsEmpty());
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
    // Each left out is said, by the name as the listing would show it.
    EXPECT_THAT(left_out, testing::ElementsAre(".. can't be unpacked: its name is empty without its version and final dots",
                                               ". can't be unpacked: its name is empty without its version and final dots",
                                               "...;1 can't be unpacked: its name is empty without its version and final dots",
                                               "A:B can't be unpacked: its name holds \":\"",
                                               "A/B can't be unpacked: its name holds \"/\"",
                                               "A\\B can't be unpacked: its name holds \"\\\"",
                                               "X\\x01Y can't be unpacked: its name holds the control character 0x01",
                                               "X\\x7FY can't be unpacked: its name holds the control character 0x7f",
                                               "X\\x85Y can't be unpacked: its name holds the control character 0x85",
                                               ";1 can't be unpacked: its name is empty without its version and final dots"));
}

TEST_F(HandMadeImage, CyclesAreWalkedOnce) {
    IsoBuilder b(40);
    b.set_root(20, 2048);
    b.record(20, b.record(20, 0, "LOOP", 21, 2048, true), "F.TXT;1", 30, 1, false);
    b.record(21, b.record(21, b.record(21, 0, "BACK", 20, 2048, true), "SELF", 21, 2048, true), "G.TXT;1", 30, 1,
             false);
    EXPECT_THAT(listing(b), testing::ElementsAre("LOOP/G.TXT@30+1", "F.TXT@30+1"));
    EXPECT_THAT(left_out, testing::ElementsAre("the folder LOOP/BACK is the root folder again",
                                               "the folder LOOP/SELF is the folder LOOP again"));
}

TEST_F(HandMadeImage, ExtentsPastTheEndAreNotWalkedButFilesAreListed) {
    IsoBuilder b(40);
    b.set_root(20, 2048);
    std::size_t at = b.record(20, 0, "HUGE", 21, 0xFFFFF800u, true);  // a folder claiming 4 GiB
    at = b.record(20, at, "FAR", 1000, 2048, true);
    at = b.record(20, at, "LOST.DAT;1", 39, 4096, false);
    b.record(21, 0, "NEVER.TXT;1", 30, 1, false);
    EXPECT_THAT(listing(b), testing::ElementsAre("LOST.DAT@39+4096"));
    EXPECT_THAT(left_out, testing::ElementsAre("the folder HUGE can't be read: its records lie past the image's end",
                                               "the folder FAR can't be read: its records lie past the image's end"));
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
    EXPECT_THAT(left_out, testing::ElementsAre("the folder D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/D11/D12/D13/D14/D15/D16/D17 "
                                               "lies more than 16 folders deep"));
}

TEST_F(HandMadeImage, ARecordCutByTheFolderEndOrTooShortForItsNameIsSkipped) {
    IsoBuilder b(40);
    b.set_root(20, 100);
    std::size_t at = b.record(20, 0, "OK.TXT;1", 30, 1, false);
    // This record's name runs past the folder's 100 bytes.
    b.record(20, at, "CUT_BY_THE_END_OF_THE_FOLDER.TXT;1", 30, 1, false);
    EXPECT_THAT(listing(b), testing::ElementsAre("OK.TXT@30+1"));
    EXPECT_THAT(left_out, testing::ElementsAre("the root folder has a damaged record at its byte 42"));
}

TEST_F(HandMadeImage, TwoRecordsOfOneNameAreSaid) {
    // Two versions of a file, and a file and a folder whose names become
    // the same without their final dot.
    IsoBuilder b(40);
    b.set_root(20, 2048);
    std::size_t at = b.record(20, 0, "A.TXT;2", 30, 1, false);
    at = b.record(20, at, "A.TXT;1", 31, 1, false);
    at = b.record(20, at, "DATA.", 21, 2048, true);
    b.record(20, at, "DATA;1", 32, 1, false);
    EXPECT_THAT(listing(b), testing::ElementsAre("A.TXT@30+1"));
    EXPECT_THAT(left_out, testing::ElementsAre("two records name A.TXT", "two records name DATA"));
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
