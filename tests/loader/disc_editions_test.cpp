// The editions on a disc image: which one `detect_edition` names and what
// `check_disc_image` says of an image, on images made by xorriso.
#include <gtest/gtest.h>

#include <map>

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
        {"a second file that can't be read", {{"GAME.EXE", "soft-de"}, {"DATA/HELPER.DLL", big}}, "DATA/HELPER.DLL",
         "The disc image is damaged"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(check_disc_image(kDescriptor, image(k.files, k.cut_inside)), k.reason) << k.what;
    EXPECT_EQ(check_disc_image(kDescriptor, folder.write("fake.iso", "not an image").string()),
              "Not a disc image this can read");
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
