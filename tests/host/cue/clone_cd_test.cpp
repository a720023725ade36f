// CloneCD images: the tracks their CCD file lists, played from the IMG as a
// cue sheet's tracks are.  The CCD files are written as CloneCD writes them:
// the lead-in's [Entry] sections, then one [TRACK] section a track.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "support/temp_folder.h"

namespace {

constexpr uint64_t kRaw = 2352;

struct CcdTrack {
    int mode;        // 0 audio, 1 or 2 data
    int index0;      // -1: none
    int index1;
};

// A CCD file of the tracks, the lead-out at `leadout`.
std::string ccd_text(const std::vector<CcdTrack>& tracks, int leadout) {
    std::string text = fmt::format("[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries={}\r\nSessions=1\r\n"
                                   "DataTracksScrambled=0\r\nCDTextLength=0\r\n[Session 1]\r\nPreGapMode=1\r\n"
                                   "PreGapSubC=0\r\n",
                                   tracks.size() + 3);
    auto entry = [&](int n, int point, int control, int lba) {
        const int v = lba + 150;
        text += fmt::format("[Entry {}]\r\nSession=1\r\nPoint={:#04x}\r\nADR=0x01\r\nControl={:#04x}\r\nTrackNo=0\r\n"
                            "AMin=0\r\nASec=0\r\nAFrame=0\r\nALBA=-150\r\nZero=0\r\nPMin={}\r\nPSec={}\r\nPFrame={}\r\n"
                            "PLBA={}\r\n",
                            n, point, control, v / 4500, v / 75 % 60, v % 75, lba);
    };
    entry(0, 0xa0, 0x04, 4350);
    entry(1, 0xa1, 0x00, int(tracks.size()) * 4500 - 150);
    entry(2, 0xa2, 0x00, leadout);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        entry(int(i) + 3, int(i) + 1, tracks[i].mode == 0 ? 0x00 : 0x04, tracks[i].index1);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        text += fmt::format("[TRACK {}]\r\nMODE={}\r\n", i + 1, tracks[i].mode);
        if (tracks[i].index0 >= 0) text += fmt::format("INDEX 0={}\r\n", tracks[i].index0);
        text += fmt::format("INDEX 1={}\r\n", tracks[i].index1);
    }
    return text;
}

CueSheet read(const ImageSheet& sheet) {
    EXPECT_EQ(sheet.why, "");
    CueReading reading = read_cue_text(sheet.text, sheet.path);
    if (auto* why = std::get_if<std::string>(&reading)) ADD_FAILURE() << *why;
    return std::holds_alternative<CueSheet>(reading) ? std::get<CueSheet>(reading) : CueSheet{};
}

TEST(CloneCd, TheTracksOfItsListAreInItsImage) {
    TempFolder folder;
    folder.write("DISC.IMG", std::string(800 * kRaw, '\0'));
    const std::string ccd = ccd_text({{1, -1, 0}, {0, 300, 375}, {0, -1, 600}}, 800);
    CueSheet sheet = read(sheet_of_ccd(ccd, folder / "DISC.CCD", folder / "DISC.IMG"));
    EXPECT_EQ(sheet.track_starts, (std::vector<uint32_t>{0, 375, 600, 800}));
    ASSERT_EQ(sheet.tracks.size(), 3u);
    EXPECT_FALSE(sheet.tracks[0]);
    ASSERT_TRUE(sheet.tracks[1] && sheet.tracks[2]);
    EXPECT_EQ(sheet.tracks[1]->path, folder / "DISC.IMG");
    EXPECT_EQ(sheet.tracks[1]->byte_offset, 375 * kRaw);
    EXPECT_EQ(sheet.tracks[1]->byte_length, (600 - 375) * kRaw);
    EXPECT_EQ(sheet.tracks[1]->pregap_bytes, 75 * kRaw);
    EXPECT_EQ(sheet.tracks[2]->byte_offset, 600 * kRaw);
    EXPECT_EQ(sheet.tracks[2]->byte_length, 200 * kRaw);
}

TEST(CloneCd, AListItCantAccountForSaysWhy) {
    struct Case {
        std::string ccd, why;
    };
    const Case cases[] = {
        {"[CloneCD]\r\nVersion=3\r\n", "lists no tracks"},
        {"[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n[TRACK 1]\r\nMODE=0\r\nINDEX 1=10\r\n", "lists track 1 twice"},
        {"[TRACK 1]\r\nMODE=3\r\nINDEX 1=0\r\n", "gives track 1 the mode 3, which no CD track has"},
        {"[TRACK 1]\r\nMODE=0\r\nINDEX 0=0\r\n", "gives track 1 no INDEX 1"},
        {"[TRACK 1]\r\nMODE=0\r\nINDEX 1=-150\r\n", "can't be read at line 3: INDEX 1=-150"},
        {"[TRACK 100]\r\nMODE=0\r\nINDEX 1=0\r\n", "can't be read at line 1: [TRACK 100]"},
    };
    for (const Case& k : cases) EXPECT_EQ(sheet_of_ccd(k.ccd, "D.CCD", "D.IMG").why, k.why) << k.ccd;
}

// Started from the CCD or the IMG, as copied from Windows (names in
// capitals, a SUB beside them): the image's sheet is its CCD's, and
// disc.cue names the IMG so that it reads back to the same tracks.
TEST(CloneCd, AnImageWithoutACueSheetPlaysFromItsCcd) {
    TempFolder image, game;
    image.write("DISC.IMG", std::string(800 * kRaw, '\0'));
    image.write("DISC.SUB", std::string(800 * 96, '\0'));
    image.write("DISC.CCD", ccd_text({{1, -1, 0}, {0, -1, 300}, {0, -1, 600}}, 800));
    for (const char* start : {"DISC.CCD", "DISC.IMG"}) {
        std::optional<ImageSheet> sheet = image_sheet((image / start).string());
        ASSERT_TRUE(sheet) << start;
        EXPECT_EQ(sheet->path, image / "DISC.CCD") << start;
        ASSERT_EQ(write_disc_cue((image / start).string(), game.path()).kind, DiscCueOutcome::Kind::Written) << start;
        std::optional<CueSheet> copy = read_cue(game / "disc.cue");
        ASSERT_TRUE(copy) << start;
        EXPECT_EQ(copy->track_starts, (std::vector<uint32_t>{0, 300, 600, 800})) << start;
        ASSERT_TRUE(copy->tracks[1]) << start;
        EXPECT_TRUE(std::filesystem::equivalent(copy->tracks[1]->path, image / "DISC.IMG")) << start;
    }
    // Without its IMG the CCD's tracks can't be played, and it says so.
    std::filesystem::remove(image / "DISC.IMG");
    DiscCueOutcome outcome = write_disc_cue((image / "DISC.CCD").string(), game.path());
    EXPECT_EQ(outcome.kind, DiscCueOutcome::Kind::NoMusic);
    EXPECT_EQ(outcome.text, (image / "DISC.CCD").string() + " names " + (image / "DISC.img").string() +
                                ", which isn't there");
    EXPECT_FALSE(std::filesystem::exists(game / "disc.cue"));
}

}  // namespace
