// The runtime's start, end to end: the test program loads the fixture
// programs, binds their imports and runs their entry points through the
// hand-written routines of its routine tables.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include "pe/image.h"
#include "support/fifo.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The keys of the program's imports in the order its import table lists
// them, which is the order of the import slots.  The linker orders the table
// by the import libraries' paths, so it depends on where the build lies.
std::vector<std::string> import_keys_in_image_order(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::optional<LoadedImage> image = load_pe(bytes);
    std::vector<std::string> keys;
    if (!image) return keys;
    for (const ImageImport& import : image->imports) {
        std::string key = import.dll + (std::holds_alternative<std::string>(import.item)
                                            ? "!" + std::get<std::string>(import.item)
                                            : "!#" + std::to_string(std::get<uint16_t>(import.item)));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    return keys;
}

class GameStart : public ::testing::Test {
protected:
    GameStart() : game(folder.folder("game")), run_folder(folder.folder("run")) {
        std::filesystem::copy_file(FIXTURE_START_EXE, game / "START.EXE");
        std::filesystem::copy_file(FIXTURE_MSVCRT_DLL, game / "msvcrt.dll");
        std::filesystem::create_directories(game / "cd");
        std::filesystem::copy_file(FIXTURE_PROGRAM_LE, game / "cd" / "Program.le");
    }
    ProgramRun run(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
        environment.emplace("RECOMP_HEADLESS", "1");
        return run_program(GAME_START_PROGRAM, arguments, environment, run_folder);
    }

    TempFolder folder;
    std::filesystem::path game, run_folder;
};

TEST_F(GameStart, ProgramRunsUntilAnImportWithoutHandler) {
    ProgramRun r = run({game.string(), "nosound"});
    EXPECT_EQ(r.exit_code, 1);
    // The DLL's entry runs first, with its module handle; then the program.
    EXPECT_EQ(r.out,
              "2 modules loaded, 5 functions, 4 imports for the runtime\n"
              "msvcrt.dll started with 0x1800000, 1, 0\n"
              "add_numbers(2, 3) + secret_number() = 45\n"
              "RegCloseKey gave 0, the command line is \"START.EXE -fixture nosound\"\n");
    EXPECT_THAT(r.err, HasSubstr("Teststart stopped with an error:\n\n"));
    EXPECT_THAT(r.err, HasSubstr("\nthe runtime doesn't have kernel32.dll!GetConsoleMode yet\n"));
    EXPECT_EQ(read_file(run_folder / "recomp-crash.log") + "\n", r.err);
    EXPECT_TRUE(std::filesystem::is_directory(game / "SAVEGAME"));
}

TEST_F(GameStart, TracesImportListAndScriptPreamble) {
    ProgramRun r = run({game.string(), "QUIT"},
                       {{"RECOMP_TRACE", "1"},
                        {"RECOMP_IMPORTS", "missing.txt"},
                        {"RECOMP_SCRIPT", "errors:+1801000 watch:MSVCRT.DLL"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The two imports without a handler, in slot order.
    std::string missing;
    for (const std::string& key : import_keys_in_image_order(FIXTURE_START_EXE))
        if (key == "kernel32.dll!GetConsoleMode" || key == "comctl32.dll!#18")
            missing += (missing.empty() ? "" : "\n") + key;
    EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;
    EXPECT_EQ(read_file(run_folder / "missing.txt"), missing);
    EXPECT_THAT(r.out, HasSubstr("advapi32.dll!RegCloseKey [2d, "));
    EXPECT_THAT(r.out, HasSubstr("\nadd_numbers(2, 3, 0, 0, 0, 0, 0) floats ("));  // the watched export's probe
    EXPECT_THAT(r.out, HasSubstr("\ngame error from 0x100100c: 0x2 | 0x3 | 0x0 | 0x0 | 0x0\n"));
    EXPECT_THAT(r.out, HasSubstr("\nthe game's entry point returned, to 0x0, with esp 0x6fffff00 and eax 0x0\n"));
    EXPECT_FALSE(std::filesystem::exists(run_folder / "recomp-crash.log"));
}

// FIFOs nobody writes or reads in the places of the registry file, the
// RECOMP_IMPORTS file and recomp-crash.log: the run goes on as if they
// couldn't be read or written, and leaves them as they are (`timeout` ends
// a run that waits on one, with exit code 124).
TEST_F(GameStart, FifosInThePlacesOfItsFilesHoldNothingUp) {
    const std::filesystem::path registry = make_fifo(game / "recomp-registry.txt");
    const std::filesystem::path imports = make_fifo(run_folder / "imports.txt");
    const std::filesystem::path crash_log = make_fifo(run_folder / "recomp-crash.log");
    ProgramRun r = run_program("/usr/bin/timeout", {"60", GAME_START_PROGRAM, game.string(), "nosound"},
                               {{"RECOMP_HEADLESS", "1"}, {"RECOMP_IMPORTS", "imports.txt"}}, run_folder);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("RegCloseKey gave 0"));
    EXPECT_THAT(r.err, HasSubstr("\nthe runtime doesn't have kernel32.dll!GetConsoleMode yet\n"));
    for (const std::filesystem::path& p : {registry, imports, crash_log}) EXPECT_TRUE(std::filesystem::is_fifo(p)) << p;
}

TEST_F(GameStart, EntryPointReturningElsewhereIsAnError) {
    ProgramRun r = run({game.string(), "stray"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.out, HasSubstr("the game's entry point returned, to 0x2222, with esp 0x6fffff00 and eax 0x0\n"));
    EXPECT_THAT(r.err, HasSubstr("\nthe game's entry point returned, to 0x2222"));
}

TEST_F(GameStart, DosProgramBelowADiscFolder) {
    ProgramRun r = run({"--renderer=dos", game.string(), "nosound"}, {{"RECOMP_DOS_ARGUMENTS", ""}});
    EXPECT_THAT(r.out, HasSubstr("1 modules loaded, 5 functions, 0 imports for the runtime\n"
                                 "C:\\PROGRAM.LE -fixture nosound\n"));
}

TEST_F(GameStart, WithoutALauncherWindowTheFolderFoundIsUsed) {
    // The launcher is wanted (no script, no --play, not headless) but can't
    // open a window; the search found "game" in the current folder.
    ProgramRun r = run_program(GAME_START_PROGRAM, {"--window"}, {{"SDL_VIDEODRIVER", "no-such-driver"}, {"DISPLAY", ""}},
                               folder.path());
    EXPECT_THAT(r.out, HasSubstr("2 modules loaded, 5 functions, 4 imports for the runtime\n"));
    EXPECT_THAT(r.err, HasSubstr("\nthe runtime doesn't have kernel32.dll!GetConsoleMode yet\n"));
}

TEST_F(GameStart, MissingFilesStopBeforeTheGameThread) {
    std::filesystem::remove(game / "msvcrt.dll");
    ProgramRun r = run({game.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Teststart can't start, because of the files in this folder:\n"));
    EXPECT_THAT(r.err, HasSubstr("\nMissing: MSVCRT.DLL\n"));
    EXPECT_FALSE(std::filesystem::exists(game / "SAVEGAME"));
    EXPECT_FALSE(std::filesystem::exists(run_folder / "recomp-crash.log"));
}

TEST_F(GameStart, ADifferentVersionIsReported) {
    TempFolder::write_to(game / "START.EXE", "MZ but not the fixture");
    std::filesystem::remove(game / "cd" / "Program.le");  // else that edition would be chosen
    ProgramRun r = run({game.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("\nFrom a different version: START.EXE\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Missing")));
}

}  // namespace
