// Every record of an image is unpacked whole, or the unpacking fails and
// says which record and why: names that can't be file names, folders that
// can't be read, data addresses past 32 bits, files stored in several
// extents.
#include <gmock/gmock.h>

#include <cstring>
#include <map>

#include "disc_fixture.h"
#include "support/command_output.h"

namespace {

using disc_images::IsoBuilder;
namespace fs = std::filesystem;

// The offset of the directory record named `name` (version included), found
// by its bytes.
std::size_t record_offset(const std::vector<uint8_t>& image, std::string_view name) {
    for (std::size_t at = 0; at + 33 + name.size() <= image.size(); ++at)
        if (image[at] >= 33 + name.size() && image[at + 32] == name.size() &&
            std::memcmp(image.data() + at + 33, name.data(), name.size()) == 0)
            return at;
    ADD_FAILURE() << "no record " << name;
    return 0;
}

void put_le32(std::vector<uint8_t>& image, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string contents(const fs::path& p) {
    auto bytes = disc_images::read_bytes(p);
    return std::string(bytes.begin(), bytes.end());
}

class WholeUnpack : public DiscTest {
protected:
    std::optional<std::string> unpack(const fs::path& image) {
        return unpack_disc(image.string(), game, [](uint64_t, uint64_t) {});
    }
    std::string failure(std::string_view why) const {
        return "The disc couldn't be unpacked into " + game.string() + ": " + std::string(why);
    }
    // The fixture's image with some of its records changed.
    fs::path patched(std::string_view name, const std::function<void(std::vector<uint8_t>&)>& change) {
        std::vector<uint8_t> bytes = iso;
        change(bytes);
        fs::path p = work / name;
        disc_images::write_bytes(p, bytes);
        return p;
    }
    fs::path game = work / "game";
};

TEST_F(WholeUnpack, ARecordThatCantBeTakenFailsTheUnpackingBeforeAnythingIsWritten) {
    // xorriso keeps a control character in a name when asked to relax them.
    // The shell makes and removes the folder it is given: a Windows name
    // holds no control character (under Wine, such a file in a folder
    // makes std::filesystem::remove_all loop for ever).
    const std::string odd = "'" + (work / "odd").string() + "'";
    ASSERT_EQ(command_output("mkdir " + odd + " && printf fine >" + odd + "/OK.TXT && printf odd >" + odd +
                             "/\"$(printf 'A\\001B.TXT')\" && xorriso -as mkisofs -quiet -iso-level 3 --norock "
                             "-relaxed-filenames -allow-lowercase -o '" + (work / "control.iso").string() + "' " + odd +
                             " >/dev/null 2>&1; made=$?; rm -rf " + odd + "; echo $made"),
              "0\n");
    // No tool writes a NUL into a name.
    IsoBuilder nul(40);
    nul.set_root(20, 2048);
    nul.record(20, nul.record(20, 0, "OK.TXT;1", 30, 4, false), std::string_view("X\0Y.TXT;1", 9), 31, 3, false);
    // (Not "nul.iso": Windows' NUL is the null device, with any extension.)
    disc_images::write_bytes(work / "nul-name.iso", nul.bytes);

    const fs::path level1 = patched("folder-past-end.iso", [](std::vector<uint8_t>& b) {
        put_le32(b, record_offset(b, "LEVEL1") + 2, 0x7FFFFFF0u);
    });
    const fs::path again = patched("folder-again.iso", [](std::vector<uint8_t>& b) {
        const std::size_t one = record_offset(b, "LEVEL1"), two = record_offset(b, "LEVEL2");
        std::memcpy(b.data() + two + 2, b.data() + one + 2, 4);
    });
    // Block address 0xFFFFFFFF and one block of extended attributes: the
    // data would begin at block 2^32.
    const fs::path far = patched("far.iso", [](std::vector<uint8_t>& b) {
        const std::size_t at = record_offset(b, "README.TXT;1");
        b[at + 1] = 1;
        put_le32(b, at + 2, 0xFFFFFFFFu);
    });

    struct Case {
        fs::path image;
        std::string error;
    };
    const Case cases[] = {
        {work / "control.iso", failure("A\\x01B.TXT can't be unpacked: its name holds the control character 0x01")},
        {work / "nul-name.iso", failure("X\\x00Y.TXT can't be unpacked: its name holds the control character 0x00")},
        {level1, failure("the folder SKYREND/ROOT/DATA/LEVEL1 can't be read: its records lie past the image's end")},
        {again, failure("the folder SKYREND/ROOT/DATA/LEVEL2 is the folder SKYREND/ROOT/DATA/LEVEL1 again")},
        {far, "The image ends early or can't be read at README.TXT: unexpected end of file"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(unpack(k.image), k.error) << k.image;
        EXPECT_FALSE(fs::exists(game)) << k.image;
        EXPECT_FALSE(fs::exists(work / "game.unpacking")) << k.image;
    }
}

TEST_F(WholeUnpack, AnEmptyFileWhoseAddressIsPast32BitsIsUnpacked) {
    const fs::path image = patched("far-empty.iso", [](std::vector<uint8_t>& b) {
        const std::size_t at = record_offset(b, "EMPTY.DAT;1");
        b[at + 1] = 1;
        put_le32(b, at + 2, 0xFFFFFFFFu);
    });
    ASSERT_EQ(unpack(image), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(game / "EMPTY.DAT"));
    EXPECT_EQ(fs::file_size(game / "EMPTY.DAT"), 0u);
    EXPECT_EQ(contents(game / "README.TXT"), "on the disc\n");
}

TEST_F(WholeUnpack, AFileInSeveralExtentsIsUnpackedWholeAsXorrisoExtractsIt) {
    // Three extents out of order on the disc, the last one short, beside a
    // file in one extent.
    IsoBuilder b(40);
    b.set_root(20, 2048);
    std::size_t at = b.record(20, 0, std::string_view("\0", 1), 20, 2048, true);  // "."
    at = b.record(20, at, std::string_view("\1", 1), 20, 2048, true);             // ".."
    at = b.record(20, at, "PARTS.DAT;1", 30, 2 * 2048, false, 0, true);
    at = b.record(20, at, "PARTS.DAT;1", 25, 2048, false, 0, true);
    at = b.record(20, at, "PARTS.DAT;1", 35, 100, false);
    b.record(20, at, "ONE.TXT;1", 37, 5, false);
    std::mt19937 rng(3);
    for (uint32_t sector : {25u, 30u, 31u, 35u}) {
        std::string text(2048, '\0');
        for (char& ch : text) ch = static_cast<char>(rng());
        b.fill(sector, text);
    }
    b.fill(37, "one\n!");
    b.complete_volume();
    disc_images::write_bytes(work / "parts.iso", b.bytes);

    command_output("xorriso -osirrox on -indev '" + (work / "parts.iso").string() + "' -extract / '" +
                   (work / "by-xorriso").string() + "' >/dev/null 2>&1");
    ASSERT_EQ(fs::file_size(work / "by-xorriso" / "PARTS.DAT"), 3 * 2048 + 100u);

    DiscImage image = open(work / "parts.iso");
    std::vector<DiscFile> files = list_disc_files(image);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "PARTS.DAT");
    EXPECT_EQ(files[0].size, 3 * 2048 + 100u);
    EXPECT_EQ(files[0].extents.size(), 3u);
    ASSERT_EQ(unpack(work / "parts.iso"), std::nullopt);
    EXPECT_EQ(contents(game / "PARTS.DAT"), contents(work / "by-xorriso" / "PARTS.DAT"));
    EXPECT_EQ(contents(game / "ONE.TXT"), "one\n!");
}

TEST_F(WholeUnpack, AnExtentChainWithoutItsLastRecordFails) {
    IsoBuilder b(40);
    b.set_root(20, 2048);
    std::size_t at = b.record(20, 0, "CUT.DAT;1", 30, 2048, false, 0, true);
    b.record(20, at, "NEXT.TXT;1", 31, 2, false);
    disc_images::write_bytes(work / "cut.iso", b.bytes);
    EXPECT_EQ(unpack(work / "cut.iso"), failure("CUT.DAT: the record of its last extent is missing"));
    EXPECT_FALSE(fs::exists(game));
}

}  // namespace
