// Starting from a disc image of the fixture programs, end to end: the image
// is unpacked beside the program (APPIMAGE names where that is), INIT.CFG
// is set up there, and the game runs from the unpacked folder.  (Two starts
// at once, a start that ends half-way, and what a later start makes of it:
// disc_start_linux_test.cpp.)
#include "disc_start_fixture.h"

namespace {

using namespace disc_start;
using ::testing::HasSubstr;
using DiscStart = DiscStartFixture;

TEST_F(DiscStart, AnImageIsUnpackedSetUpAndRunFrom) {
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("unpacking " + cue.string() + " into " + game.string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("CD music chosen in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("the controller is the joystick in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("2 modules loaded"));
    expect_complete("after the start");
}

}  // namespace

namespace {

using namespace disc_start;
using ::testing::HasSubstr;
using ::testing::Not;
using DiscStartEdges = DiscStartFixture;

// A sheet that names a WAVE file: no CD music, and a line that says why and
// that the game plays its MIDI music; INIT.CFG keeps its MIDI line.
TEST_F(DiscStartEdges, ASheetThatCantBePlayedSaysWhyAndWhatPlays) {
    TempFolder::write_to(folder / "Track 02.wav", "RIFF");
    TempFolder::write_to(cue, "FILE \"DISC.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                              "FILE \"Track 02.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("no CD music: " + cue.string() +
                                 " names Track 02.wav as a WAVE file, and only BINARY files can be played; "
                                 "the game plays its MIDI music\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("CD music chosen")));
    EXPECT_EQ(read_file(game / "CD" / "INIT.CFG"), "VIDEO=VGA\r\nmusic=midi\r\nJOYSTICKTYP=4BUTTON\r\n");
    EXPECT_FALSE(fs::exists(game / "disc.cue"));
}

// The image's folder gone after the unpacking: a start from the unpacked
// folder says that its disc.cue names a file that isn't there, and that
// the game's CD music (which INIT.CFG asks for) is silent.
TEST_F(DiscStartEdges, AnImageGoneAfterTheUnpackingIsSaid) {
    const fs::path discs = folder / "discs";
    fs::create_directory(discs);
    fs::rename(folder / "DISC.BIN", discs / "DISC.BIN");
    fs::rename(cue, discs / "DISC.CUE");
    cue = discs / "DISC.CUE";
    ProgramRun first = start();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("CD music from " + fs::canonical(discs / "DISC.BIN").string() + "\n"));
    fs::remove_all(discs);

    ProgramRun later = run_program(GAME_START_PROGRAM, {game.string(), "quit"}, environment(), folder / "run");
    EXPECT_EQ(later.exit_code, 0) << later.err;
    const std::string named =
        (fs::canonical(folder.path()) / "discs" / "DISC.BIN").lexically_relative(fs::canonical(game)).string();
    EXPECT_THAT(later.out, HasSubstr("no CD music: " + (game / "disc.cue").string() + " names " + named +
                                     ", which isn't there; the game's CD music is silent\n"));
    EXPECT_THAT(later.out, Not(HasSubstr("CD music from")));
}

// A CCD without its IMG, or a cue sheet without its BIN: the start names
// the missing file.
TEST_F(DiscStartEdges, AnImageWithoutItsDataFileNamesIt) {
    fs::remove(folder / "DISC.BIN");
    TempFolder::write_to(folder / "GAME.CCD", "[CloneCD]\r\nVersion=3\r\n");
    struct Case {
        fs::path image;
        std::string missing;
    };
    const Case cases[] = {{cue, "DISC.BIN"}, {folder / "GAME.CCD", "GAME.img"}};
    for (const Case& k : cases) {
        cue = k.image;
        ProgramRun r = start();
        EXPECT_EQ(r.exit_code, 1) << k.image;
        EXPECT_THAT(r.err, HasSubstr("Teststart can't use this disc image:\n" + k.image.string() + "\n\nIts data file " +
                                     k.missing + " is missing.\n"))
            << k.image;
        EXPECT_FALSE(fs::exists(game)) << k.image;
    }
}

// A CloneCD image whose CCD lists an audio track: the music plays from the
// IMG by that list, as from a cue sheet.
TEST_F(DiscStartEdges, ACloneCdImagePlaysTheAudioTracksItsCcdLists) {
    const uint64_t sectors = fs::file_size(folder / "DISC.BIN") / 2352;
    fs::rename(folder / "DISC.BIN", folder / "DISC.IMG");
    fs::remove(cue);
    cue = TempFolder::write_to(folder / "DISC.CCD",
                               fmt::format("[CloneCD]\r\nVersion=3\r\n[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n[TRACK 2]\r\n"
                                           "MODE=0\r\nINDEX 1={}\r\n",
                                           sectors - kAudioSectors));
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("CD music chosen in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("CD music from " + fs::canonical(folder / "DISC.IMG").string() + "\n"));
    expect_complete("after the start from the CCD");
}

}  // namespace
