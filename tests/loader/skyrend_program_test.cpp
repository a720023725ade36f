// The Skyrend program as a user starts it, without the game's files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

const std::string kTail =
    "\nSkyrend needs Skyrend by its original studio: the English CD (version E 1.1.0), the German CD (R 1.0.1), or "
    "a copy patched to version 1.23.\n\nPut this program in the game's folder, or put the game's files in a folder "
    "named game beside it, or start it with the folder as its argument.\n";

TEST(SkyrendProgram, AFolderWithoutTheGameIsReportedAndNothingIsCreated) {
    TempFolder folder;
    ASSERT_FALSE(std::filesystem::exists("/nonexistent"));
    ProgramRun r = run_program(SKYREND_PROGRAM, {"/nonexistent"}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Skyrend can't start, because of the files in this folder:\n/nonexistent\n\nMissing: SK_3DFX.EXE\n" +
                         kTail);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

TEST(SkyrendProgram, WithoutArgumentsTheFolderGameIsLookedIn) {
    TempFolder folder;
    ProgramRun r = run_program(SKYREND_PROGRAM, {"--renderer=software"}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    // No renderer can run from "game", so the first edition is the one reported.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("Skyrend can't start, because of the files in this folder:\ngame\n\n"
                                             "Missing: SK_3DFX.EXE\n"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The roads a start takes to the check of the game's files: the launcher
// without a display to open its window on, --play, a script, headless.
struct Road {
    const char* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool attended = true;  // a user's start, not headless or scripted
};
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

std::vector<Road> roads(const TempFolder& folder) {
    // The launcher's settings files are the run's own.
    const std::map<std::string, std::string> places = {{"APPIMAGE", (folder / "app" / "skyrend").string()},
                                                       {"XDG_DATA_HOME", (folder / "data").string()},
                                                       {"SDL_AUDIODRIVER", "dummy"}};
    auto with = [&](std::map<std::string, std::string> more) {
        more.insert(places.begin(), places.end());
        return more;
    };
    std::vector<Road> out = {{"--play", {"--play", "game"}, with({})},
                             {"a script", {"game"}, with({{"RECOMP_SCRIPT", "wait:1 quit"}}), false},
                             {"headless", {"game"}, with({{"RECOMP_HEADLESS", "1"}}), false}};
    // Where a start can lack a display, the launcher checks the files
    // without its window; elsewhere its window opens and waits for the user.
    if (test_system::a_start_can_lack_a_display())
        out.insert(out.begin(), {"the launcher without a display", {"game"}, with({})});
    return out;
}

// Starts the program in the folder by the road.  Where a start has a desktop
// even without a display (Windows), a start the user makes shows the report
// in a message box too, which is closed here as the user would; an
// unattended one never shows one.
ProgramRun start_by(const Road& road, const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    int boxes = 0;
    ProgramRun r = run_program(SKYREND_PROGRAM, arguments, road.environment, folder, kNoDisplay, &boxes);
    EXPECT_EQ(boxes, road.attended && test_system::windows_show_without_display() ? 1 : 0)
        << "windows the start showed";
    return r;
}

// An SDL3 that can't be loaded (a file of its name that is no library, found
// first) is named in one line at a start that may open windows, which then
// goes on without them, here to the report of the folder's files; a start
// the user makes shows the line in a box too, the system's own where it has
// one.  A headless start never needs SDL and says nothing of it.  On Linux
// the SDL2 that our layer over it would use can't be loaded either.
TEST(SkyrendProgram, AnSdl3ThatCantBeLoadedIsNamedAndTheStartGoesOn) {
    for (std::size_t i = 0;; ++i) {
        TempFolder folder;
        const std::vector<Road> all = roads(folder);
        if (i == all.size()) break;
        const Road& road = all[i];
        SCOPED_TRACE(road.what);
        std::map<std::string, std::string> environment = road.environment;
        const test_system::FirstLibraryPlace place =
            test_system::first_library_place(SKYREND_PROGRAM, folder.path(), environment);
        for (const char* name : {"SDL3.dll", "libSDL3.so.0", "libSDL2-2.0.so.0"})
            std::ofstream(place.folder / name) << "not a library";
        int boxes = 0;
        ProgramRun r = run_program(place.program, road.arguments, environment, folder.path(), kNoDisplay, &boxes);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::size_t report = r.err.find("Skyrend can't start, because of the files in this folder:\n");
        ASSERT_NE(report, std::string::npos) << r.err;
        const std::string line = r.err.substr(0, report);
        EXPECT_EQ(boxes, road.attended && test_system::windows_show_without_display() ? 1 : 0)
            << "windows the start showed";
        if (road.environment.contains("RECOMP_HEADLESS")) {
            EXPECT_EQ(line, "");
            continue;
        }
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_THAT(line, ::testing::StartsWith("SDL3 can't be loaded ("));
        EXPECT_THAT(line, ::testing::EndsWith("): Skyrend goes on without its launcher, window and sound\n"));
        EXPECT_TRUE(line.find("(SDL3.dll: ") != std::string::npos ||
                    line.find("(" + (place.folder / "libSDL3.so.0").string() + ": ") != std::string::npos)
            << "the library isn't named: " << line;
    }
}

// A file that is no edition's, by digest or by its code, is reported as a
// different version, whichever road the start takes, even though this build
// has no digests to compare with.
TEST(SkyrendProgram, AnExecutableThatIsNoEditionIsFromADifferentVersion) {
    struct File {
        const char* what;
        const char* name;
        std::string source;
    } files[] = {
        {"a file that is no program", "Sk_3dfx.exe", ""},
        // Made to be the English CD's SK.EXE by its code; under the other
        // name it is none of that name's editions.
        {"another edition's program", "SK_3DFX.EXE", FAKE_SK_1_1},
    };
    for (const File& f : files) {
        TempFolder folder;
        const std::filesystem::path game = folder / "game" / "skyrend" / "root";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(folder / "app");
        if (f.source.empty()) folder.write("game/skyrend/root/" + std::string(f.name), "the user's own file");
        else std::filesystem::copy_file(f.source, game / f.name);
        for (const Road& road : roads(folder)) {
            SCOPED_TRACE(std::string(f.what) + ", " + road.what);
            ProgramRun r = start_by(road, road.arguments, folder.path());
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_EQ(r.err, "Skyrend can't start, because of the files in this folder:\n" +
                                 std::filesystem::canonical(folder / "game").string() +
                                 "\n\nFrom a different version: SK_3DFX.EXE\n" + kTail);
        }
    }
}

// A file that is an edition by its code, in a build without that edition's
// code: the build lacks it, and the user is told how to get it.
TEST(SkyrendProgram, AnEditionThisBuildHasNoCodeForIsNamed) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "game");
    std::filesystem::create_directories(folder / "app");
    std::filesystem::copy_file(FAKE_SK_1_1, folder / "game" / "sk.exe");
    for (const Road& road : roads(folder)) {
        SCOPED_TRACE(road.what);
        std::vector<std::string> arguments = road.arguments;
        arguments.insert(arguments.begin(), "--renderer=software");
        ProgramRun r = start_by(road, arguments, folder.path());
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_THAT(r.err, ::testing::StartsWith("Skyrend can't start, because this build has no translated code for "
                                                 "English CD 1.1.0 (SK.EXE).\n\nTo run it, configure the "
                                                 "build with -DSKYREND_GAME_DIR="));
    }
}

// However many names the start's checks look up, each folder of a game
// folder of many files is listed once: at the top and below the disc
// folders.  The program runs under strace, which logs every folder it opens.
TEST(SkyrendProgram, AStartListsEachFolderOnce) {
    TempFolder folder;
    const std::filesystem::path game = folder.folder("many");
    for (int i = 0; i < 3000; ++i) folder.write("many/F" + std::to_string(i) + ".DAT", "");
    for (int i = 0; i < 300; ++i) folder.write("many/SkyRend/Root/R" + std::to_string(i) + ".DAT", "");
    const std::filesystem::path log = folder / "strace.log";
    ProgramRun r = run_program("/usr/bin/strace", {"-f", "-e", "trace=openat", "-o", log.string(), SKYREND_PROGRAM,
                                                   game.string()},
                               {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("\nMissing: SK_3DFX.EXE\n"));
    std::map<std::string, int> listings;
    std::istringstream opened(read_file(log));
    for (std::string line; std::getline(opened, line);) {
        const std::size_t quote = line.find('"'), end = line.find("\", ");
        if (quote != std::string::npos && end > quote && line.find("O_DIRECTORY") != std::string::npos)
            ++listings[line.substr(quote + 1, end - quote - 1)];
    }
    for (const std::filesystem::path& listed : {game, game / "SkyRend", game / "SkyRend/Root"})
        EXPECT_EQ(listings[listed.string()], 1) << listed;
}

TEST(SkyrendProgram, AnArgumentThatIsNoTextStopsTheStart) {
    TempFolder folder;
    ProgramRun r = run_program(SKYREND_PROGRAM, {test_system::not_text()}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_THAT(r.err, ::testing::HasSubstr("\nargument 1 isn't valid text\n"));
    EXPECT_TRUE(std::filesystem::exists(folder / "recomp-crash.log"));
}

}  // namespace
