// The Skyrend program as a user starts it, without the game's files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

const std::string kTail =
    "\nSkyrend needs Skyrend by its original studio: the English CD (version E 1.1.0), the German CD (R 1.0.1), or "
    "a copy patched to version 1.23.\n\nPut this program in the game's folder, or put the game's files in a folder "
    "named game beside it, or start it with the folder as its argument.\n";

TEST(SkyrendProgram, AFolderWithoutTheGameIsReportedAndNothingIsCreated) {
    TempFolder folder;
    const std::filesystem::path empty = folder.folder("empty");
    ProgramRun r = run_program(SKYREND_PROGRAM, {empty.string()}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Skyrend can't start, because of the files in this folder:\n" +
                         std::filesystem::canonical(empty).string() + "\n\nMissing: SK_3DFX.EXE\n" + kTail);
    // SAVEGAME is made only for a start that reaches the game.
    EXPECT_TRUE(std::filesystem::is_empty(empty));
}

// A path that leads nowhere is said to: not a folder with the game's files
// missing.
TEST(SkyrendProgram, APathThatLeadsNowhereIsSaidToBeSo) {
    TempFolder folder;
    const std::filesystem::path missing = folder / "no such folder";
    const std::filesystem::path link = folder / "game link";
    std::error_code error;
    std::filesystem::create_directory_symlink(folder / "gone", link, error);
    struct Case {
        const char* what;
        std::string path;
        std::string report;
    };
    std::vector<Case> cases = {
        {"nothing there", missing.string(), missing.string() + "\n"},
        {"below a file", (folder / "a file/game").string(), (folder / "a file/game").string() + "\n"},
    };
    folder.write("a file", "");
    // Wine makes no symbolic links.
    if (!error)
        cases.push_back({"a link to nothing", link.string(),
                         link.string() + "\n\nIt is a link to " + (folder / "gone").string() + ", which isn't there.\n"});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ProgramRun r = run_program(SKYREND_PROGRAM, {k.path}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Skyrend can't start, because there is no such folder or image:\n" + k.report + kTail);
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
}

// The game's executable given as the path names its folder.
TEST(SkyrendProgram, AnExecutableGivenAsThePathNamesItsFolder) {
    TempFolder folder;
    const std::filesystem::path exe = folder.write("game/SK_3DFX.EXE", "the user's own file");
    ProgramRun r = run_program(SKYREND_PROGRAM, {exe.string()}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Skyrend can't start, because of the files in this folder:\n" +
                         std::filesystem::canonical(folder / "game").string() +
                         "\n\nFrom a different version: SK_3DFX.EXE\n" + kTail);
}

// An option or word the start doesn't know stops it with one line naming
// it, before anything is looked at; a value it doesn't know is named in a
// line, and the start goes on without it, as without the option.
TEST(SkyrendProgram, ArgumentsTheStartDoesntKnowAreNamed) {
    TempFolder folder;
    const std::string empty = folder.folder("empty").string();
    const std::string report = "Skyrend can't start, because of the files in this folder:\n" +
                               std::filesystem::canonical(empty).string() + "\n\nMissing: SK_3DFX.EXE\n" + kTail;
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"--bogus-option", empty}, 101, "Skyrend can't start: it doesn't know the option --bogus-option\n"},
        {{empty, "--Window"}, 101, "Skyrend can't start: it doesn't know the option --Window\n"},
        {{"--Renderer=Glide", empty}, 101, "Skyrend can't start: it doesn't know the option --Renderer=Glide\n"},
        {{empty, "forbidhire"}, 101,
         "Skyrend can't start: it doesn't know the argument forbidhire (the game's folder or image is the first "
         "argument that doesn't begin with \"--\")\n"},
        {{"--renderer=Nope", empty}, 1, "--renderer=Nope: no renderer has that name (Glide, Software)\n" + report},
        {{empty, "--language=Deutsch", "--mod-on=wide", "--scale=big", "--drawing=gpu"}, 1,
         "--language=Deutsch: no language has that name (there are none)\n"
         "--mod-on=wide: no mod has that name (there are none)\n"
         "--scale=big: the scale is a number from 1 to 6\n"
         "--drawing=gpu: the drawing is card or processor\n" +
             report},
        // Every form the start takes, in any case where it takes any.
        {{"--scale=2", "--FULLSCREEN", "--window", "--Drawing=Processor", "--drawing=card", "--renderer=glide",
          "--renderer=sk.exe", "--PLAY", empty, "forbidhires", "FORBID16BITCOLOR", "ForbidAutoAlloc", "--scale=9"},
         1, report},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments.front());
        ProgramRun r = run_program(SKYREND_PROGRAM, k.arguments, {{"RECOMP_HEADLESS", "1"}}, folder.path());
        EXPECT_EQ(r.exit_code, k.exit_code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, k.err);
        EXPECT_FALSE(std::filesystem::exists(folder / "recomp-crash.log")) << "no fault of the program";
    }
}

// An image cut short, as a download that stopped, is damaged: not another
// disc.
TEST(SkyrendProgram, ADiscImageCutShortIsDamaged) {
    TempFolder folder;
    folder.write("disc/SKYREND/ROOT/SK_3DFX.EXE", std::string(300000, 'x'));
    const std::filesystem::path image = folder / "SKYREND.ISO";
    ASSERT_TRUE(disc_images::make_iso(folder / "disc", image));
    const uint64_t sectors = std::filesystem::file_size(image) / 2048;
    std::filesystem::resize_file(image, 17 * 2048);
    ProgramRun r = run_program(SKYREND_PROGRAM, {image.string()}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Skyrend can't use this disc image:\n" + image.string() +
                         "\n\nThe disc image is damaged: it is cut short (17 of " + std::to_string(sectors) +
                         " sectors).\n\nSkyrend needs Skyrend by its original studio: the English CD (version E "
                         "1.1.0), the German CD (R 1.0.1), or a copy patched to version 1.23.\n");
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
        std::filesystem::create_directory(folder / "game");  // a folder without the game's files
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

// An argument that the system can't hand over as text is refused in one
// line: a path as a path, an option as an argument the start doesn't know.
TEST(SkyrendProgram, AnArgumentThatIsNoTextStopsTheStart) {
    TempFolder folder;
    for (const std::string& argument : {folder.path().string() + "/Spiele " + test_system::not_text(),
                                        "--" + test_system::not_text()}) {
        ProgramRun r = run_program(SKYREND_PROGRAM, {argument}, {{"RECOMP_HEADLESS", "1"}}, folder.path());
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        const std::string line = argument.starts_with("--") ? "Skyrend can't start: it doesn't know the argument --"
                                                            : "Skyrend can't start: the path ";
        EXPECT_THAT(r.err, ::testing::StartsWith(line));
        EXPECT_THAT(r.err, ::testing::HasSubstr("isn't UTF-8 text"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr(".cpp"))) << "no source file named";
        EXPECT_FALSE(std::filesystem::exists(folder / "recomp-crash.log"));
    }
}

}  // namespace
