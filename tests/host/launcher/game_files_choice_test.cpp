// What the launcher makes of a chosen place: the status line, the warning
// about names that differ only in case, the folders the choosers open in,
// chosen and dropped paths, the start from a disc image and its progress.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher_fixture.h"
#include "loader/editions.h"

namespace {

using namespace launcher_test;
namespace fs = std::filesystem;

TEST(GameFilesStatus, TextsForFoldersAndImages) {
    LauncherPlace place;
    set_preferred_executable(kDescriptor, 0);
    EXPECT_EQ(game_files_status(kDescriptor, place.game("both", true, true).string()),
              (GameFilesStatus{"Found: Edition A", true}));
    EXPECT_EQ(game_files_status(kDescriptor, place.game("b", false, true).string()),
              (GameFilesStatus{"Found: Edition B", true}));
    EXPECT_EQ(game_files_status(kDescriptor, place.game("none", false, false).string()),
              (GameFilesStatus{"Missing: TARNA.EXE", false}));
    place.temp.write("other/TARNA.EXE", "not alpha");
    EXPECT_EQ(game_files_status(kDescriptor, (place.temp / "other").string()),
              (GameFilesStatus{"From a different version: TARNA.EXE", false}));

    // An edition without a label is found all the same.
    EditionFile unlabelled[] = {kFiles[0]};
    unlabelled[0].label = "";
    GameDescriptor d = kDescriptor;
    d.edition_files = unlabelled;
    d.renderers = {};
    EXPECT_EQ(game_files_status(d, (place.temp / "both").string()), (GameFilesStatus{"Game files found", true}));

    // A file that only looks like an image is refused with a reason.
    fs::path image = place.temp.write("disc.iso", "not a disc");
    GameFilesStatus status = game_files_status(kDescriptor, image.string());
    EXPECT_FALSE(status.can_start);
    EXPECT_FALSE(status.text.empty());
}

TEST(DuplicateWarning, AFolderWithoutNamesThatDifferOnlyInCaseHasNone) {
    TempFolder t;
    t.write("clean/a.dat", "");
    t.write("clean/sub/b.dat", "");
    t.write("clean/sub/B.dat2", "");
    t.write("clean/\xC3\x84rger/\xC3\xA4rger.txt", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(duplicate_files_warning(t / "clean"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A folder that can't be listed counts nothing.
    EXPECT_EQ(duplicate_files_warning(t / "missing"), std::nullopt);
}

// Names that differ only in case, which only a case-sensitive folder holds
// (Linux's; Wine can't make a folder case-sensitive).
TEST(DuplicateWarning, CountsNamesThatDifferOnlyInCase) {
    TempFolder t;
    t.folder("one/data");
    t.folder("one/DATA");
    testing::internal::CaptureStderr();
    EXPECT_EQ(duplicate_files_warning(t / "one"),
              (DuplicateWarning{"Warning: 1 file is there twice", "Patch not copied over the old one?"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: " + (t / "one").string() + " has names that differ only in case\n");

    // Two pairs in two subfolders, one of them with letters beyond ASCII.
    t.write("two/x/Sk.exe", "");
    t.write("two/x/SK.EXE", "");
    t.write("two/y/\xC3\x84RGER.TXT", "");
    t.write("two/y/\xC3\xA4rger.txt", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(duplicate_files_warning(t / "two"),
              (DuplicateWarning{"Warning: 2 files are there twice", "Patch not copied over the old ones?"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: " + (t / "two/x").string() + " has names that differ only in case\n" + "launcher: " +
                  (t / "two/y").string() + " has names that differ only in case\n");

    // A link to a folder is a name, but the walk doesn't follow it.
    t.folder("linked");
    fs::create_directory_symlink(t / "one", t / "linked" / "elsewhere");
    testing::internal::CaptureStderr();
    EXPECT_EQ(duplicate_files_warning(t / "linked"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Choosers, StartFolders) {
    LauncherPlace place;
    // A folder as the chooser is given it: ending in the system's separator.
    auto shown = [](const fs::path& folder) { return (folder / "").string(); };
    const fs::path root = fs::canonical(place.temp.path());
    fs::path game = place.game("game", true, false);
    EXPECT_EQ(dialog_start_folder(game.string()), shown(root / "game"));
    EXPECT_EQ(dialog_start_folder(game.string() + "/"), shown(root / "game"));
    EXPECT_EQ(dialog_start_folder((game / "TARNA.EXE").string()), shown(root / "game"));
    // A disc image opens the chooser in the image's folder.
    fs::path image = place.temp.write("images/disc.iso", "x");
    EXPECT_EQ(dialog_start_folder(image.string()), shown(root / "images"));
    // Nothing there: the program's folder.
    EXPECT_EQ(dialog_start_folder((place.temp / "gone").string()), shown(place.app()));
    EXPECT_EQ(dialog_start_folder(""), shown(place.app()));
}

TEST(Choosers, TheLatestPathWaitsForTheLoop) {
    take_dialog_choice();
    const char* chosen[] = {"/one", "/two", nullptr};
    const char* cancelled[] = {nullptr};
    file_dialog_result(nullptr, chosen, -1);
    file_dialog_result(nullptr, cancelled, -1);
    file_dialog_result(nullptr, nullptr, -1);
    EXPECT_EQ(take_dialog_choice(), "/one");
    EXPECT_EQ(take_dialog_choice(), std::nullopt);

    const char* bad[] = {"/games/\xFF" "dir", nullptr};
    put_dialog_choice("/dropped");
    file_dialog_result(nullptr, bad, -1);
    EXPECT_EQ(take_dialog_choice(), "/games/\xEF\xBF\xBD" "dir");
}

class ChosenPath : public ::testing::Test {
protected:
    void SetUp() override {
        set_preferred_executable(kDescriptor, 0);
        game = place.game("game", true, true);
        place.temp.folder("game/SAVEGAME");
        loop = start_launcher_loop(kDescriptor, default_settings((place.temp / "nothing").string()));
    }
    LauncherPlace place;
    fs::path game;
    LauncherLoop loop;
};

TEST_F(ChosenPath, ExecutablesAndSubfoldersSelectTheGameFolder) {
    for (fs::path chosen : {game / "TARNB.EXE", game / "SAVEGAME", game / "SAVEGAME/", game}) {
        loop = start_launcher_loop(kDescriptor, default_settings((place.temp / "nothing").string()));
        ASSERT_EQ(loop.selected, 0u);
        loop.advanced = true;
        apply_chosen_path(loop, chosen.string());
        EXPECT_EQ(fs::path(loop.settings.game_path), game) << chosen;
        EXPECT_TRUE(loop.status.can_start) << chosen;
        EXPECT_FALSE(loop.advanced);
        EXPECT_EQ(loop.rows, launcher_rows(kDescriptor, false));
        EXPECT_EQ(loop.selected, loop.start_row);
    }
}

TEST_F(ChosenPath, AFolderWithoutTheGameIsTakenAndBlocksTheStart) {
    fs::path empty = place.temp.folder("empty/inner");
    apply_chosen_path(loop, empty.string());
    EXPECT_EQ(fs::path(loop.settings.game_path), empty);
    EXPECT_EQ(loop.status, (GameFilesStatus{"Missing: TARNA.EXE", false}));
    EXPECT_EQ(loop.selected, 0u);

    // An image that can't be opened is taken like any other path.
    fs::path image = place.temp.write("empty/disc.iso", "x");
    apply_chosen_path(loop, image.string());
    EXPECT_EQ(fs::path(loop.settings.game_path), place.temp / "empty");
    EXPECT_FALSE(loop.warning);
}

// A CCD or cue sheet chosen without its data file stays the choice, and the
// status line names the file that is missing.
TEST_F(ChosenPath, AnImageWithoutItsDataFileNamesIt) {
    const fs::path ccd = place.temp.write("discs/TARN.CCD", "[CloneCD]\r\nVersion=3\r\n");
    const fs::path cue = place.temp.write("discs/TARN.CUE", "FILE \"Tarn (Track 1).bin\" BINARY\r\n");
    struct Case {
        fs::path chosen;
        const char* status;
    };
    const Case cases[] = {{ccd, "Its data file TARN.img is missing"},
                          {cue, "Its data file Tarn (Track 1).bin is missing"}};
    for (const Case& k : cases) {
        apply_chosen_path(loop, k.chosen.string());
        EXPECT_EQ(fs::path(loop.settings.game_path), k.chosen);
        EXPECT_EQ(loop.status, (GameFilesStatus{k.status, false}));
        EXPECT_EQ(loop.selected, 0u);
    }
}

// A duplicate name in the new folder brings the warning (names that differ
// only in case: a case-sensitive folder, Linux's, holds them).
TEST_F(ChosenPath, AFolderWithCaseTwinsBringsTheWarning) {
    place.temp.write("dup/GAME.TXT", "");
    place.temp.write("dup/game.txt", "");
    testing::internal::CaptureStderr();
    apply_chosen_path(loop, (place.temp / "dup").string());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loop.warning);
    EXPECT_EQ(loop.warning->warning, "Warning: 1 file is there twice");
}

TEST_F(ChosenPath, ADiscImageStartsFromTheGameFolderBesideTheProgram) {
    fs::path image = place.temp.write("disc.iso", "x");
    loop.settings.game_path = image.string();

    // Nothing there yet, and nothing that could unpack it: the start fails,
    // and the launcher stays open with the reason shown.
    loop.start_requested = true;
    loop.keep_running = false;
    loop.selected = loop.start_row;
    prepare_disc_start(loop, [](uint64_t, uint64_t) {});
    EXPECT_FALSE(loop.start_requested);
    EXPECT_TRUE(loop.keep_running);
    EXPECT_FALSE(loop.status.can_start);
    EXPECT_FALSE(loop.status.text.empty());
    EXPECT_EQ(loop.selected, 0u);
    EXPECT_EQ(loop.settings.game_path, image.string());

    // Something else in the way.
    place.temp.write("app/game/notes.txt", "mine");
    loop.start_requested = true;
    prepare_disc_start(loop, [](uint64_t, uint64_t) {});
    EXPECT_EQ(loop.status.text, (place.app() / "game").string() + " is in the way: it holds other files. Move or delete it.");
    EXPECT_FALSE(loop.start_requested);

    // Unpacked there before: it is reused.
    place.game("app/game", true, true);
    loop.start_requested = true;
    prepare_disc_start(loop, [](uint64_t, uint64_t) { ADD_FAILURE() << "unpacked again"; });
    EXPECT_TRUE(loop.start_requested);
    EXPECT_EQ(fs::path(loop.settings.game_path), place.app() / "game");
}

// Counts what the progress page draws, through stand-ins for SDL.
int presents = 0, polls = 0;
bool fake_poll(SDL_Event*) { return ++polls, false; }
bool fake_colour(SDL_Renderer*, uint8_t, uint8_t, uint8_t, uint8_t) { return true; }
bool fake_clear(SDL_Renderer*) { return true; }
bool fake_fill(SDL_Renderer*, const SDL_FRect*) { return true; }
bool fake_text(SDL_Renderer*, float, float, const char*) { return true; }
bool fake_present(SDL_Renderer*) { return ++presents, true; }

TEST(UnpackProgress, PercentagesAndOneDrawingEach) {
    EXPECT_EQ(unpack_percent(0, 0), 0u);
    EXPECT_EQ(unpack_percent(7, 0), 100u);
    EXPECT_EQ(unpack_percent(1, 3), 33u);
    EXPECT_EQ(unpack_percent(UINT64_MAX, UINT64_MAX), 100u);
    EXPECT_EQ(unpack_percent(UINT64_MAX / 2, UINT64_MAX), 49u);
    EXPECT_EQ(unpack_percent(UINT64_MAX, 1000), 100u);

    LauncherWindow w;
    w.sdl.SDL_PollEvent = fake_poll;
    w.sdl.SDL_SetRenderDrawColor = fake_colour;
    w.sdl.SDL_RenderClear = fake_clear;
    w.sdl.SDL_RenderFillRect = fake_fill;
    w.sdl.SDL_RenderDebugText = fake_text;
    w.sdl.SDL_RenderPresent = fake_present;
    UnpackProgress state{&w, "Tarntest", std::nullopt};
    const uint64_t total = 3'000'000'000ull;
    for (uint64_t done = 0; done <= total; done += total / 1000) draw_unpack_progress(state, done, total);
    draw_unpack_progress(state, total, total);
    EXPECT_EQ(presents, 101);
    EXPECT_EQ(polls, 101);
}

}  // namespace
