#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "host/cue/cue.h"
#include "host/cue/game_cue_reset.h"
#include "support/host_paths.h"
#include "support/temp_folder.h"

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A cue sheet for `bin` in `folder`: a data track and an audio track when
// `audio`, else the data track alone.
void write_sheet(const TempFolder& folder, std::string_view cue, std::string_view bin, bool audio) {
    folder.write(bin, std::string(300 * 2352, '\0'));
    std::string text = "FILE \"" + std::string(bin) + "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
    if (audio) text += "TRACK 02 AUDIO\nINDEX 01 00:02:00\n";
    folder.write(cue, text);
}

class GameCue : public ::testing::Test {
protected:
    void SetUp() override { forget_game_cue(); }
    void TearDown() override { forget_game_cue(); }
    TempFolder folder;
};

TEST_F(GameCue, DiscCueComesFirstWhateverTheListingOrder) {
    write_sheet(folder, "aaa.cue", "a.bin", true);
    write_sheet(folder, "disc.cue", "d.bin", true);
    write_sheet(folder, "zzz.CUE", "z.bin", true);
    testing::internal::CaptureStdout();
    find_game_cue(folder.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CD music from " + (folder / "d.bin").string() + "\n");
    ASSERT_NE(game_cue(), nullptr);
    EXPECT_EQ(game_cue()->tracks[1]->path, folder / "d.bin");
}

TEST_F(GameCue, SheetsWithoutAudioAreNotUsedAndOnlyTheFirstCallCounts) {
    write_sheet(folder, "data.cue", "data.bin", false);
    folder.write("notes.cue.txt", "FILE");
    find_game_cue(folder.path());
    EXPECT_EQ(game_cue(), nullptr);

    TempFolder other;
    write_sheet(other, "music.cue", "m.bin", true);
    testing::internal::CaptureStdout();
    find_game_cue(other.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(game_cue(), nullptr);
}

TEST_F(GameCue, AnotherSheetIsTakenWhenTheFolderHasNoDiscCue) {
    write_sheet(folder, "Game.Cue", "g.bin", true);
    folder.folder("folder.cue");
    find_game_cue(folder.path());
    ASSERT_NE(game_cue(), nullptr);
    EXPECT_EQ(game_cue()->track_starts, (std::vector<uint32_t>{0, 150, 300}));
}

TEST(DiscCueText, FileLinesNameTheirFilesByThePathsGiven) {
    // "/games/cd" and "/abs/x.bin" on Linux, "C:\games\cd" and
    // "C:\abs\x.bin" on Windows.
    const std::filesystem::path cd = absolute_path_for("games/cd");
    const std::string absolute = absolute_path_for("abs/x.bin").string();
    const std::string cue = "REM kept\r\n  file \"T 01.bin\" binary\r\n  TRACK 01 AUDIO\n"
                            "FILE second.bin BINARY\nFILE \"" + absolute + "\" BINARY\nFILEX stays\nFILE a\"b BINARY\n"
                            "FILE BINARY\nlast line";
    EXPECT_EQ(disc_cue_text(cue, cd),
              "REM kept\nFILE \"" + (cd / "T 01.bin").string() + "\" binary\n  TRACK 01 AUDIO\n"
              "FILE \"" + (cd / "second.bin").string() + "\" BINARY\nFILE \"" + absolute + "\" BINARY\n"
              "FILEX stays\nFILE \"" + (cd / "a\"b").string() + "\" BINARY\nFILE \"" + (cd / "BINARY").string() +
              "\" BINARY\nlast line\n");
    // A name with double quotes of its own reads back between quotes; an
    // unquoted name with a stray quote after it is written without quotes.
    EXPECT_EQ(disc_cue_text("FILE \"My \"Best\" CD.bin\" BINARY\nFILE x.bin \"odd BINARY\n", cd),
              "FILE \"" + (cd / "My \"Best\" CD.bin").string() + "\" BINARY\nFILE " + (cd / "x.bin").string() +
              " \"odd BINARY\n");
    EXPECT_EQ(cue_file_name("FILE \"My \"Best\" CD.bin\" BINARY"), "My \"Best\" CD.bin");
}

TEST(WriteDiscCue, WritesASheetThatReadsBackWithTheSameTracks) {
    TempFolder image, game;
    write_sheet(image, "Game.cue", "Game (Track 01).bin", true);
    // An unquoted FILE line is rewritten too.
    image.write("plain.bin", std::string(300 * 2352, '\0'));
    image.write("plain.cue", "FILE plain.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    for (const char* cue : {"Game.cue", "plain.cue"}) {
        write_disc_cue((image / cue).string(), game.path());
        std::optional<CueSheet> original = read_cue(image / cue), copy = read_cue(game / "disc.cue");
        ASSERT_TRUE(original && copy) << cue;
        EXPECT_EQ(copy->track_starts, original->track_starts) << cue;
        EXPECT_EQ(copy->tracks.back()->path, std::filesystem::canonical(image.path()) / original->tracks.back()->path.filename());
        EXPECT_EQ(copy->tracks.back()->byte_length, original->tracks.back()->byte_length);
    }
}

TEST(WriteDiscCue, TheImagesOwnSheetIsFoundAndAnUnusableOneWritesNothing) {
    TempFolder image, game;
    write_sheet(image, "disc.cue", "disc.bin", true);
    write_disc_cue((image / "disc.bin").string(), game.path());
    EXPECT_TRUE(std::filesystem::exists(game / "disc.cue"));

    TempFolder data, game2;
    write_sheet(data, "disc.cue", "disc.bin", false);
    write_disc_cue((data / "disc.iso").string(), game2.path());
    EXPECT_FALSE(std::filesystem::exists(game2 / "disc.cue"));
}

TEST(WriteDiscCue, AnImageCopiedFromWindowsOrGivenThroughALinkFindsItsSheetAndFiles) {
    // DISC.BIN with DISC.CUE, whose FILE line names Disc.bin; started from
    // the image itself and from a link to it in another folder.
    TempFolder image, links;
    image.write("DISC.BIN", std::string(300 * 2352, '\0'));
    image.write("DISC.CUE", "\xEF\xBB\xBF" "FILE \"Disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                            "  TRACK 02 AUDIO\r\n    INDEX 01 00:02:00\r\n");
    std::vector<std::filesystem::path> starts = {image / "DISC.BIN"};
    if (make_symlink(image / "DISC.BIN", links / "skyrend.bin")) starts.push_back(links / "skyrend.bin");
    EXPECT_EQ(cue_of_image((image / "DISC.BIN").string()), image / "DISC.CUE");
    const std::filesystem::path bin = std::filesystem::canonical(image / "DISC.BIN");
    for (const std::filesystem::path& start : starts) {
        TempFolder game;
        EXPECT_EQ(write_disc_cue(start.string(), game.path()).kind, DiscCueOutcome::Kind::Written);
        // The file by its path from the folder of disc.cue.
        const std::filesystem::path relative = bin.lexically_relative(std::filesystem::canonical(game.path()));
        EXPECT_EQ(read_text(game / "disc.cue"), "FILE \"" + relative.string() +
                                                    "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                                    "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n")
            << start;
        std::optional<CueSheet> copy = read_cue(game / "disc.cue");
        ASSERT_TRUE(copy) << start;
        EXPECT_EQ(copy->tracks[1]->path, bin);

        auto cfg = game.write("INIT.CFG", "music=midi\r\n");
        testing::internal::CaptureStdout();
        choose_cd_music(start.string(), cfg);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(read_text(cfg), "MUSIC=CD_AUDIO\r\n") << start;
    }
}

TEST(SetCdMusic, RewritesOnlyTheMusicLineAsBytes) {
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        {"VIDEO=VGA\r\nMusic=Midi\r\nSOUND=SB\r\n", "VIDEO=VGA\r\nMUSIC=CD_AUDIO\r\nSOUND=SB\r\n"},
        {"  music=MIDI \t\nname=\xe9t\xe9\n", "  MUSIC=CD_AUDIO \t\nname=\xe9t\xe9\n"},
        {"music=midi", "MUSIC=CD_AUDIO"},
        {"music = midi\nmusic=midi2\nxmusic=midi\n", "music = midi\nmusic=midi2\nxmusic=midi\n"},
        {"", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(set_cd_music(k.before), k.after) << k.before;
    EXPECT_EQ(rewrite_music_line("MUSIC=MIDI\n"), "MUSIC=CD_AUDIO\n");
}

TEST(ChooseCdMusic, RewritesTheFileOnlyWhenTheImageHasAudioAndTheFileAMusicLine) {
    TempFolder image, game;
    write_sheet(image, "game.cue", "game.bin", true);
    write_sheet(image, "data.cue", "data.bin", false);
    // Latin-1 text stays byte for byte.
    const std::string latin1 = "NAME=Gr\xfc\xdf Gott\r\nmusic=midi\r\n";
    auto cfg = game.write("INIT.CFG", latin1);

    testing::internal::CaptureStdout();
    choose_cd_music((image / "data.bin").string(), cfg);
    EXPECT_EQ(read_text(cfg), latin1);
    choose_cd_music((image / "game.bin").string(), cfg);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CD music chosen in " + cfg.string() + "\n");
    EXPECT_EQ(read_text(cfg), "NAME=Gr\xfc\xdf Gott\r\nMUSIC=CD_AUDIO\r\n");

    auto plain = game.write("PLAIN.CFG", "VIDEO=VGA\n");
    const auto old_time = std::filesystem::last_write_time(plain) - std::chrono::hours(1);
    std::filesystem::last_write_time(plain, old_time);
    choose_cd_music((image / "game.cue").string(), plain);
    EXPECT_EQ(std::filesystem::last_write_time(plain), old_time);
}

}  // namespace

namespace {

// A sheet with a data track and an audio track, both in the one DISC.BIN of
// `folder`.
std::filesystem::path write_disc(const std::filesystem::path& folder) {
    TempFolder::write_to(folder / "DISC.BIN", std::string(300 * 2352, '\0'));
    return TempFolder::write_to(folder / "DISC.CUE", "FILE \"DISC.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
                                                     "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
                                                     "    INDEX 01 00:02:00\r\n");
}

// A folder's name with double quotes and blanks (as Linux allows; Windows
// has no such names), where the image lies: disc.cue names it so that it
// reads back, and the copy gives the image's tracks from its file.
TEST(WriteDiscCue, AFolderNameWithDoubleQuotesReadsBack) {
    TempFolder place, game;
    const std::filesystem::path cue = write_disc(place / "Skyrend \"Gold\" CD");
    ASSERT_EQ(write_disc_cue(cue.string(), game.path()).kind, DiscCueOutcome::Kind::Written);
    std::optional<CueSheet> copy = read_cue(game / "disc.cue");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->track_starts, (std::vector<uint32_t>{0, 150, 300}));
    ASSERT_TRUE(copy->tracks[1]);
    EXPECT_TRUE(std::filesystem::equivalent(copy->tracks[1]->path, place / "Skyrend \"Gold\" CD" / "DISC.BIN"));
    EXPECT_NE(read_text(game / "disc.cue").find("Skyrend \"Gold\" CD"), std::string::npos);
}

// A path that no sheet can hold (a line break in a folder's name) gives no
// disc.cue, and one an earlier start left goes: the folder's CD music
// follows the image it starts from.
TEST(WriteDiscCue, APathNoSheetCanHoldLeavesNoDiscCue) {
    TempFolder place, game;
    const std::filesystem::path cue = write_disc(place / "Two\nLines");
    game.write("disc.cue", "left by an earlier start");
    DiscCueOutcome outcome = write_disc_cue(cue.string(), game.path());
    EXPECT_EQ(outcome.kind, DiscCueOutcome::Kind::NoMusic);
    EXPECT_EQ(outcome.text, cue.string() + " names " +
                                (std::filesystem::canonical(place.path()) / "Two\nLines" / "DISC.BIN")
                                    .lexically_relative(std::filesystem::canonical(game.path()))
                                    .string() +
                                ", a path that holds a line break, which no cue sheet can hold");
    EXPECT_FALSE(std::filesystem::exists(game / "disc.cue"));
}

// An image whose sheet can't be played says why, naming the sheet; an
// image without a sheet, or with data tracks only, has nothing to say.
TEST(WriteDiscCue, ASheetThatCantBePlayedSaysWhy) {
    TempFolder image, game;
    image.write("DISC.BIN", std::string(300 * 2352, '\0'));
    image.write("ISO.ISO", "");
    image.write("DATA.CUE", "FILE \"DISC.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    image.write("WAVE.CUE", "FILE \"DISC.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                            "FILE \"Track 02.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    image.write("GONE.CUE", "FILE \"GONE.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    image.write("EARLY.CUE", "TRACK 01 AUDIO\nFILE \"DISC.BIN\" BINARY\n");
    image.write("NOINDEX.CUE", "FILE \"DISC.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n");
    image.write("BACK.CUE", "FILE \"DISC.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:02:00\nTRACK 02 AUDIO\n"
                            "INDEX 01 00:01:00\n");
    image.write("BAD.CUE", "FILE \"DISC.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n");
    image.write("NOTRACK.CCD", "[CloneCD]\r\nVersion=3\r\n");
    image.write("NOTRACK.IMG", std::string(2352, '\0'));
    struct Case {
        const char* image;
        DiscCueOutcome::Kind kind;
        std::string why;  // after the sheet's path
    };
    using Kind = DiscCueOutcome::Kind;
    const Case cases[] = {
        {"ISO.ISO", Kind::NoSheet, ""},
        {"DATA.CUE", Kind::NoSheet, ""},
        {"WAVE.CUE", Kind::NoMusic, "names Track 02.wav as a WAVE file, and only BINARY files can be played"},
        {"GONE.CUE", Kind::NoMusic, "names GONE.BIN, which isn't there"},
        {"EARLY.CUE", Kind::NoMusic, "has a TRACK before any FILE, at line 1"},
        {"NOINDEX.CUE", Kind::NoMusic, "gives track 2 no INDEX 01"},
        {"BACK.CUE", Kind::NoMusic, "has track 2 begin before track 1 does"},
        {"BAD.CUE", Kind::NoMusic, "can't be read at line 3: INDEX 01 00:61:00"},
        {"NOTRACK.CCD", Kind::NoMusic, "lists no tracks"},
        {"NOTRACK.IMG", Kind::NoMusic, "lists no tracks"},
    };
    for (const Case& k : cases) {
        DiscCueOutcome outcome = write_disc_cue((image / k.image).string(), game.path());
        EXPECT_EQ(outcome.kind, k.kind) << k.image;
        std::string sheet = k.image;
        if (sheet.ends_with(".IMG")) sheet.replace(sheet.size() - 3, 3, "CCD");
        if (k.kind == Kind::NoMusic) EXPECT_EQ(outcome.text, (image / sheet).string() + " " + k.why) << k.image;
        EXPECT_FALSE(std::filesystem::exists(game / "disc.cue")) << k.image;
    }
}

// A disc.cue whose image has gone since it was written: the game folder
// has a sheet it can't play, and says which and why.
TEST_F(GameCue, ADiscCueWhoseImageIsGoneSaysSo) {
    TempFolder image;
    const std::filesystem::path cue = write_disc(image / "discs");
    ASSERT_EQ(write_disc_cue(cue.string(), folder.path()).kind, DiscCueOutcome::Kind::Written);
    std::filesystem::remove_all(image / "discs");
    const std::string name = (std::filesystem::canonical(image.path()) / "discs" / "DISC.BIN")
                                 .lexically_relative(std::filesystem::canonical(folder.path()))
                                 .string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(find_game_cue(folder.path()), (folder / "disc.cue").string() + " names " + name + ", which isn't there");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(game_cue(), nullptr);
}

TEST_F(GameCue, AFolderWithoutSheetsOrWithAPlayableOneHasNothingToSay) {
    EXPECT_EQ(find_game_cue(folder.path()), std::nullopt);
    forget_game_cue();
    write_sheet(folder, "a.cue", "a.bin", true);
    folder.write("b.cue", "FILE \"b.wav\" WAVE\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(find_game_cue(folder.path()), std::nullopt);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(game_cue(), nullptr);
}

TEST(MusicInstead, AsTheGamesSettingsSay) {
    TempFolder folder;
    struct Case {
        const char* init_cfg;  // none: no INIT.CFG
        bool track_files;
        const char* instead;
    };
    const Case cases[] = {
        {"VIDEO=VGA\r\nMUSIC=CD_AUDIO\r\n", false, "the game's CD music is silent"},
        {"  music=cd_audio \n", false, "the game's CD music is silent"},
        {"VIDEO=VGA\r\nmusic=midi\r\n", false, "the game plays its MIDI music"},
        {nullptr, false, "the game plays its MIDI music"},
        {"MUSIC=CD_AUDIO\r\n", true, "the game's CD music plays from its track files"},
    };
    for (const Case& k : cases) {
        std::optional<std::filesystem::path> cfg;
        if (k.init_cfg) cfg = folder.write("INIT.CFG", k.init_cfg);
        EXPECT_EQ(music_instead(cfg, k.track_files), k.instead) << (k.init_cfg ? k.init_cfg : "none");
    }
}

}  // namespace
