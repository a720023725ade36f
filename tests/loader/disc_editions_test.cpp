// The editions on a disc image: which one `detect_edition` names and what
// `check_disc_image` says of an image, on images made by xorriso.
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "loader/editions.h"
#include "loader/game_files.h"
#include "support/disc_images.h"
#include "support/temp_folder.h"
#include "test_descriptor.h"

namespace {

using test_game::kDescriptor;
using Files = std::map<std::string, std::string>;

class DiscEditions : public ::testing::Test {
protected:
    void SetUp() override {
        set_disc_layout(kDescriptor);
        set_preferred_executable(kDescriptor, 0);
    }
    // An image of the files, cut inside one of them when asked.
    std::string image(const Files& files, std::optional<std::string> cut_inside = std::nullopt) {
        TempFolder source;
        for (const auto& [path, bytes] : files) source.write(path, bytes);
        std::filesystem::path iso = folder / ("disc" + std::to_string(++count) + ".iso");
        EXPECT_TRUE(disc_images::make_iso(source.path(), iso));
        if (cut_inside) {
            // Cut the image in the middle of the named file's data.
            auto opened = open_disc_image(iso.string());
            uint64_t cut = 0;
            for (const DiscFile& f : list_disc_files(std::get<DiscImage>(opened)))
                if (f.path == *cut_inside) cut = f.first_sector * uint64_t{2048} + f.size / 2;
            EXPECT_NE(cut, 0u);
            std::filesystem::resize_file(iso, cut);
        }
        return iso.string();
    }
    TempFolder folder;
    int count = 0;
};

TEST_F(DiscEditions, CheckDiscImageReasons) {
    const std::string big(100000, 'h');
    struct Case {
        const char* what;
        Files files;
        std::optional<std::string> cut_inside;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"the 3D edition", {{"GAME3D.EXE", "abc"}}, std::nullopt, std::nullopt},
        {"two files below a disc folder, any case",
         {{"disc/Root/Game.exe", "soft-de"}, {"DISC/ROOT/data/helper.dll", "dll"}}, std::nullopt, std::nullopt},
        {"another game's disc", {{"README.TXT", "hello"}, {"OTHER/GAME.DAT", "x"}}, std::nullopt,
         "Not this game's disc (2 files)"},
        {"an unknown version", {{"GAME3D.EXE", "3d-new"}, {"README.TXT", "x"}}, std::nullopt,
         "This disc is a different version"},
        {"an unknown version while another edition's file is absent", {{"GAME.EXE", "soft-xx"}}, std::nullopt,
         "This disc is a different version"},
        {"a second file of another version", {{"GAME.EXE", "soft-de"}, {"DATA/HELPER.DLL", "dll2"}}, std::nullopt,
         "This disc is a different version"},
        // The image holds the files in the order of their names: the cut
        // inside the second takes the first too.
        {"a second file that can't be read", {{"GAME.EXE", "soft-de"}, {"DATA/HELPER.DLL", big}}, "DATA/HELPER.DLL",
         "The disc image is damaged: GAME.EXE lies past its end"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(check_disc_image(kDescriptor, image(k.files, k.cut_inside)), k.reason) << k.what;
    EXPECT_EQ(check_disc_image(kDescriptor, folder.write("fake.iso", "not an image").string()),
              "Not a disc image this can read");
}

// An image cut short is damaged, whatever part the cut took: a file of the
// game's, or the folders that name them.  An image of another disc stays
// another disc's, cut or not, and so does one that lacks only the last
// sectors, which copies of a disc often lack.
TEST_F(DiscEditions, AnImageCutShortIsDamaged) {
    const std::string big(100000, 'g');
    enum class Cut { AfterSectors, InsideLargestFile, LastSectors };
    struct Case {
        const char* what;
        Files files;
        Cut cut;
        uint64_t sectors;    // kept after, or taken from the end
        std::string reason;  // "{}": the image's sectors
    } cases[] = {
        {"cut after its volume descriptor", {{"DISC/ROOT/GAME3D.EXE", "abc"}}, Cut::AfterSectors, 17,
         "The disc image is damaged: it is cut short (17 of {} sectors)"},
        {"cut inside the game's file", {{"DISC/ROOT/GAME3D.EXE", big}}, Cut::InsideLargestFile, 0,
         "The disc image is damaged: DISC/ROOT/GAME3D.EXE lies past its end"},
        {"another disc cut inside its file", {{"README.TXT", "x"}, {"OTHER.DAT", big}}, Cut::InsideLargestFile, 0,
         "Not this game's disc (2 files)"},
        {"another disc without its last two sectors", {{"README.TXT", "x"}}, Cut::LastSectors, 2,
         "Not this game's disc (1 files)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::filesystem::path iso = image(k.files);
        const uint64_t sectors = std::filesystem::file_size(iso) / 2048;
        uint64_t kept = k.cut == Cut::AfterSectors ? k.sectors : sectors - k.sectors;
        if (k.cut == Cut::InsideLargestFile) {
            auto opened = open_disc_image(iso.string());
            uint64_t largest = 0;
            for (const DiscFile& f : list_disc_files(std::get<DiscImage>(opened)))
                if (f.size > largest) largest = f.size, kept = f.first_sector + f.size / 2048 / 2;
        }
        std::filesystem::resize_file(iso, kept * 2048);
        EXPECT_EQ(check_disc_image(kDescriptor, iso.string()), fmt::format(fmt::runtime(k.reason), sectors));
    }
}

TEST_F(DiscEditions, DetectEditionOnImages) {
    const std::string big(100000, 's');
    struct Case {
        const char* what;
        Files files;
        std::optional<std::string> cut_inside;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"3D CD below a disc folder", {{"DISC/GAME3D.EXE", "3d-old"}}, std::nullopt, "3D CD"},
        {"German soft", {{"disc/root/game.exe", "soft-de"}}, std::nullopt, "Soft German"},
        // The bare name comes first: the root copy is the one hashed.
        {"root copy before the disc folder's", {{"GAME.EXE", "wrong"}, {"DISC/ROOT/GAME.EXE", "soft"}}, std::nullopt,
         std::nullopt},
        {"nothing of this game", {{"README.TXT", "x"}}, std::nullopt, std::nullopt},
        // An executable that can't be read gives way to the next edition.
        {"unreadable 3D executable", {{"GAME3D.EXE", big}, {"GAME.EXE", "soft"}}, "GAME3D.EXE", "Soft patched"},
    };
    for (const Case& k : cases) EXPECT_EQ(detect_edition(kDescriptor, image(k.files, k.cut_inside)), k.label) << k.what;
    EXPECT_EQ(detect_edition(kDescriptor, folder.write("fake.cue", "FILE \"none.bin\" BINARY\n").string()),
              std::nullopt);
}

}  // namespace
