// The DOS test program under scripts whose pictures and recordings can't be
// written (a folder that isn't there, a full file system, a read-only
// mount) and under scripts that can't run as written: the first fail the
// run with exit code 5 and leave an earlier file whole, the second are
// refused with exit code 6 before the game starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/script/png.h"
#include "host/script/script.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;

// The program draws its picture within the first second and exits with 42
// once the word at 0x7000 is 1.
constexpr int kProgramExit = 42;

class ScriptSaves : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = work_.folder("game");
        fs::copy_file(DOS_TEST_PROGRAM, game_ / "DOSTEST.EXE");
        work_.write("game/Data/Level1.Dat", "level one\r\n");
        work_.write("game/Data/level2.dat", "level two\n");
    }

    ProgramRun run(const std::string& script, const fs::path& out) const {
        return run_program(DOS_TEST_RUNNER, {game_.string()},
                           {{"RECOMP_HEADLESS", "1"}, {"RECOMP_OUT", out.string()}, {"RECOMP_SCRIPT", script}},
                           work_.path());
    }

    // The names in a folder.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder work_;
    fs::path game_;
};

// A picture of an earlier run, which a failed save must leave whole.
std::string earlier_picture() {
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    std::optional<std::vector<uint8_t>> png = encode_png(2, 2, rgb);
    return std::string(png->begin(), png->end());
}

struct SaveCase {
    std::string_view what;
    std::string script;
    std::string file;
    std::string line;  // the start of the line that says why
};

// Each way of saving: a picture, a recording.
const SaveCase SAVES[] = {
    {"a picture", "wait:1 shot:s poke:7000,1", "s.png", "couldn't write "},
    {"a recording", "record:r,0.2 wait:1 poke:7000,1", "r.wav", "sound not saved as "},
};

// The line that names the file: the output folder as given, "/" and the
// file's name, then why.
void expect_unsaved(const ProgramRun& run, const SaveCase& save, const fs::path& out, std::string_view reason) {
    EXPECT_EQ(run.exit_code, EXIT_SCRIPT_FILE_NOT_SAVED) << run.out << run.err;
    const std::string line = save.line + out.string() + "/" + save.file + ": ";
    const std::size_t at = run.out.find(line);
    ASSERT_NE(at, std::string::npos) << run.out;
    if (!reason.empty()) {
        EXPECT_EQ(run.out.substr(at + line.size(), reason.size()), reason) << run.out;
    }
    EXPECT_EQ(run.out.find("saved as " + save.file), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("the game exited with code"), std::string::npos) << "the run went on: " << run.out;
}

TEST_F(ScriptSaves, IntoAFolderThatIsntThereFailTheRun) {
    const fs::path out = work_ / "missing";
    for (const SaveCase& save : SAVES) {
        SCOPED_TRACE(save.what);
        expect_unsaved(run(save.script, out), save, out, test_system::under_wine() ? "" : "No such file or directory");
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ScriptSaves, OntoAFullFileSystemFailTheRunAndLeaveTheEarlierFile) {
    // A picture of the screen takes 900 KB, a fifth of a second of sound 35 KB.
    const fs::path out = work_ / "small";
    test_system::SmallFilesystem small(out, 24 * 1024);
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    for (const SaveCase& save : SAVES) {
        SCOPED_TRACE(save.what);
        TempFolder::write_to(out / save.file, earlier_picture());
        expect_unsaved(run(save.script, out), save, out, "No space left on device");
        EXPECT_EQ(read_file(out / save.file), earlier_picture());
        EXPECT_EQ(names_in(out), std::vector<std::string>{save.file}) << "a temporary was left";
        fs::remove(out / save.file);
    }
}

TEST_F(ScriptSaves, OntoAReadOnlyMountFailTheRunAndLeaveTheEarlierFile) {
    const fs::path out = work_ / "read-only";
    test_system::SmallFilesystem mount(out, 1 << 20);
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    for (const SaveCase& save : SAVES) TempFolder::write_to(out / save.file, earlier_picture());
    ASSERT_TRUE(mount.set_read_only(true));
    for (const SaveCase& save : SAVES) {
        SCOPED_TRACE(save.what);
        expect_unsaved(run(save.script, out), save, out, "Read-only file system");
        EXPECT_EQ(read_file(out / save.file), earlier_picture());
    }
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"r.wav", "s.png"}));
}

TEST_F(ScriptSaves, ARecordingTheScriptEndsBeforeItIsCompleteFailsTheRun) {
    const fs::path out = work_.folder("out");
    const ProgramRun cut = run("record:r,30 wait:0.5 quit", out);
    EXPECT_EQ(cut.exit_code, EXIT_SCRIPT_FILE_NOT_SAVED) << cut.out << cut.err;
    EXPECT_NE(cut.out.find("the script ended the run\nsound not saved as " + out.string() + "/r.wav: the run ended "),
              std::string::npos)
        << cut.out;
    EXPECT_TRUE(fs::is_empty(out));

    // One that is complete before the end is saved, and the run ends with 0.
    const ProgramRun whole = run("record:r,0.2 wait:1 quit", out);
    EXPECT_EQ(whole.exit_code, 0) << whole.out << whole.err;
    EXPECT_NE(whole.out.find("sound saved as " + out.string() + "/r.wav\n"), std::string::npos) << whole.out;
    EXPECT_EQ(read_file(out / "r.wav").size(), 44u + 8820 * 4);
}

TEST_F(ScriptSaves, AScriptThatCanRunAsWrittenRunsAndSavesItsFiles) {
    // Pictures kept by "shot" and "look" before the checks that name them;
    // the files are written and the program ends with its own code.
    const fs::path out = work_.folder("out");
    const ProgramRun r = run("wait:1 shot:s look:l changed:l,0 changed:s,0 record:r,0.1 wait:0.5 poke:7000,1", out);
    EXPECT_EQ(r.exit_code, kProgramExit) << r.out << r.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"r.wav", "s.png"}));
}

struct RefusedCase {
    std::string script;
    std::string lines;  // printed before the game would start
};

TEST_F(ScriptSaves, AScriptThatCantRunAsWrittenIsRefusedBeforeTheGameStarts) {
    const fs::path out = work_.folder("out");
    const RefusedCase cases[] = {
        {"wait:1 expekt:7000,1 poke:7000,1", "script step expekt:7000,1: there is no such step\n"},
        {"expect:7000,zz poke:7000,1",
         "script step expect:7000,zz: \"zz\" (the value) isn't a hexadecimal number of 32 bits (written without 0x)\n"},
        {"expect:7000 poke:7000,1", "script step expect:7000: the value is missing\n"},
        {"changed:nosuch,0 poke:7000,1",
         "script step changed:nosuch,0: no \"shot\" or \"look\" before it keeps a picture named \"nosuch\"\n"},
        {"changed:s,0 wait:1 shot:s poke:7000,1",
         "script step changed:s,0: no \"shot\" or \"look\" before it keeps a picture named \"s\"\n"},
        {"key:enter poke:7000,1", "script step key:enter: \"enter\" (the key code) isn't a decimal number of 32 bits\n"},
        {"bright:0,0,640,480 poke:7000,1", "script step bright:0,0,640,480: the least brightness is missing\n"},
        {"shot: poke:7000,1", "script step shot:: a file name can't be empty\n"},
        {"record:,1 poke:7000,1", "script step record:,1: a file name can't be empty\n"},
        // Control characters in names, shown escaped and never made into a file.
        {"shot:a\x1b[2Jb poke:7000,1", "script step shot:a\\x1b[2Jb: a file name can't hold control characters\n"},
        {"record:\x01x poke:7000,1", "script step record:\\x01x: a file name can't hold control characters\n"},
        // U+0085 is white space: "shot:c" and "d".
        {"shot:c\u0085d poke:7000,1", "script step d: there is no such step\n"},
        {"shot:c\u009bd poke:7000,1", "script step shot:c\\u009bd: a file name can't hold control characters\n"},
        {"launcher: poke:7000,1", "script step launcher:: a file name can't be empty\n"},
        // Every step that can't run is named, in order.
        {"Quit wait:x expect:1 quit",
         "script step Quit: there is no such step\nscript step expect:1: the value is missing\n"},
    };
    for (const auto& [script, lines] : cases) {
        SCOPED_TRACE(script);
        const ProgramRun r = run(script, out);
        EXPECT_EQ(r.exit_code, EXIT_SCRIPT_REFUSED) << r.out << r.err;
        EXPECT_EQ(r.out, lines + "the script was refused, so the game doesn't start\n") << r.err;
        EXPECT_TRUE(fs::is_empty(out));
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }
}

}  // namespace
