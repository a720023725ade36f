// The launcher's settings file: how its lines are read, what the command
// line decides over it, its exact text, and which file is read and written.
#include <gtest/gtest.h>

#include "descriptor.h"
#include "launcher_fixture.h"
#include "support/fifo.h"

namespace {

using namespace launcher_test;
namespace fs = std::filesystem;

LaunchSettings read_from(std::string_view text, const LaunchSettings& start = default_settings("start"),
                         std::vector<std::string> arguments = {}, const GameDescriptor& d = kDescriptor) {
    LaunchSettings s = start;
    read_settings_text(d, text, command_line_facts(arguments), s);
    return s;
}

TEST(SettingsText, ReadingCases) {
    struct Case {
        std::string text;
        std::function<bool(const LaunchSettings&)> holds;
        std::string what;
    };
    const Case cases[] = {
        {"scale=9", [](auto& s) { return s.scale == 6; }, "9 gives 6"},
        {"scale=0", [](auto& s) { return s.scale == 1; }, "0 gives 1"},
        {"scale=-2", [](auto& s) { return s.scale == 3; }, "-2 keeps it"},
        {"scale=x", [](auto& s) { return s.scale == 3; }, "x keeps it"},
        {"scale=+5", [](auto& s) { return s.scale == 5; }, "+5 gives 5"},
        {"scale=++5", [](auto& s) { return s.scale == 3; }, "one + only"},
        {"scale=4294967296", [](auto& s) { return s.scale == 3; }, "too large keeps it"},
        {"  scale \t=  4  ", [](auto& s) { return s.scale == 4; }, "white space around key and value"},
        {"Scale=4", [](auto& s) { return s.scale == 3; }, "keys are case-sensitive"},
        {"fullscreen=yes", [](auto& s) { return !s.fullscreen; }, "only 1 means fullscreen"},
        {"fullscreen=1", [](auto& s) { return s.fullscreen; }, "1 is fullscreen"},
        {"drawing=processor", [](auto& s) { return s.processor_3d; }, "processor"},
        {"drawing=Processor", [](auto& s) { return !s.processor_3d; }, "the value is exact"},
        {"renderer=software", [](auto& s) { return s.renderer_index == 1; }, "a label in any case"},
        {"renderer=tarnb.exe", [](auto& s) { return s.renderer_index == 1; }, "an executable in any case"},
        {"renderer=Voodoo", [](auto& s) { return s.renderer_index == 0; }, "no such row"},
        {"language=DEUTSCH", [](auto& s) { return s.language_index == 1; }, "a language's label or word"},
        {"folder=", [](auto& s) { return s.game_path == "start"; }, "an empty folder leaves it"},
        {"folder= /games/tarn ", [](auto& s) { return s.game_path == "/games/tarn"; }, "a folder"},
        {"fastcd=1", [](auto& s) { return s.advanced == std::vector<bool>{false, true, false}; }, "an option on"},
        {"mod.tint=1\nmod.debug=0", [](auto& s) { return s.mods == std::vector<bool>{true, false}; }, "mods"},
        {"mod.Tint=1", [](auto& s) { return s.mods == std::vector<bool>{false, true}; }, "mod names are exact"},
        {"scale=2\r\nfullscreen=1\r\n", [](auto& s) { return s.scale == 2 && s.fullscreen; }, "CRLF lines"},
        {"scale=2\nscale=5", [](auto& s) { return s.scale == 5; }, "later lines win"},
        {"; Launcher settings for this recompiled game\nnonsense\nunknown=1\n=3",
         [](auto& s) { return s == default_settings("start"); }, "lines that mean nothing"},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.holds(read_from(c.text))) << c.what;

    // A scale outside 1..6 from the start is held to it even by a bad line.
    LaunchSettings big = default_settings();
    big.scale = 9;
    EXPECT_EQ(read_from("scale=x", big).scale, 6u);
    // This game: the renderer by its executable.
    EXPECT_EQ(read_from("renderer=SK.EXE", default_settings(), {}, skyrend_descriptor).renderer_index, 1u);
}

TEST(SettingsText, WhatTheCommandLineDecides) {
    const std::string file =
        "folder=/from/file\nscale=5\nfullscreen=1\ndrawing=processor\nrenderer=Software\nlanguage=Deutsch\n"
        "nosound=0\nfastcd=1\nmod.tint=1\nmod.debug=0\n";
    LaunchSettings start = default_settings("/from/arguments");
    start.scale = 2;
    start.advanced = {true, false, false};
    start.renderer_index = 0;

    // Nothing named on the command line: the file gives everything.
    LaunchSettings all = read_from(file, start, {"--scale=2", "--window"});
    EXPECT_EQ(all.game_path, "/from/file");
    EXPECT_EQ(all.scale, 5u);
    EXPECT_TRUE(all.fullscreen);
    EXPECT_TRUE(all.processor_3d);
    EXPECT_EQ(all.renderer_index, 1u);
    EXPECT_EQ(all.language_index, 1u);
    EXPECT_EQ(all.advanced, (std::vector<bool>{false, true, false}));  // "nosound=0" wins over the argument
    EXPECT_EQ(all.mods, (std::vector<bool>{true, false}));

    // What the command line names stays; the rest comes from the file.
    LaunchSettings named = read_from(file, start,
                                     {"/from/arguments", "--renderer=Glide", "--language=x", "--drawing=card",
                                      "--mod-on=TINT"});
    EXPECT_EQ(named.game_path, "/from/arguments");
    EXPECT_EQ(named.renderer_index, 0u);
    EXPECT_EQ(named.language_index, 0u);
    EXPECT_FALSE(named.processor_3d);
    EXPECT_EQ(named.mods, (std::vector<bool>{false, false}));  // tint named, debug from the file
    EXPECT_EQ(named.scale, 5u);
    EXPECT_TRUE(named.fullscreen);
}

TEST(SettingsText, CommandLineFacts) {
    CommandLineFacts f = command_line_facts(std::vector<std::string>{"--renderer=", "--", "--language=x"});
    EXPECT_FALSE(f.path_given);
    EXPECT_TRUE(f.renderer_given);
    EXPECT_TRUE(f.language_given);
    EXPECT_FALSE(f.drawing_given);
    for (std::vector<std::string> args : {std::vector<std::string>{"game"}, {"-x"}, {""}, {"--window", "-"}})
        EXPECT_TRUE(command_line_facts(args).path_given) << args.back();
    EXPECT_TRUE(command_line_facts(std::vector<std::string>{"--drawing=processor"}).drawing_given);
}

TEST(SettingsText, ExactTextAndRoundTrip) {
    LaunchSettings s = default_settings("/games/tarn");
    s.scale = 4;
    s.fullscreen = true;
    s.processor_3d = true;
    s.renderer_index = 1;
    s.language_index = 1;
    s.advanced = {true, false, true};
    s.mods = {true, false};
    const std::string text = settings_text(kDescriptor, s, s.game_path);
    EXPECT_EQ(text,
              "; Launcher settings for this recompiled game\nfolder=/games/tarn\nscale=4\nfullscreen=1\n"
              "drawing=processor\nrenderer=Software\nlanguage=Deutsch\nnosound=1\nfastcd=0\npoked=1\n"
              "mod.tint=1\nmod.debug=0\n");
    EXPECT_EQ(read_from(text, default_settings()), s);

    // Indexes outside their tables and short switch lists write less.
    LaunchSettings sparse = default_settings();
    sparse.renderer_index = 2;
    sparse.language_index = 7;
    sparse.advanced = {false};
    sparse.mods = {};
    EXPECT_EQ(settings_text(kDescriptor, sparse, ""),
              "; Launcher settings for this recompiled game\nfolder=\nscale=3\nfullscreen=0\ndrawing=card\n"
              "nosound=0\n");

    // A folder with a line break would read back as other keys.
    EXPECT_EQ(settings_text(kDescriptor, sparse, "/x\nscale=6").substr(45, 8), "folder=\n");
    EXPECT_EQ(settings_text(kDescriptor, sparse, "/x\rscale=6").substr(45, 8), "folder=\n");
}

class SettingsFiles : public ::testing::Test {
protected:
    LauncherPlace place;
    LaunchSettings settings = default_settings();
    CommandLineFacts no_arguments;
};

TEST_F(SettingsFiles, BesideTheProgramFirst) {
    EXPECT_EQ(local_settings_path(), place.settings_ini());
    fs::path game = place.game("game", true, false);
    settings.game_path = (place.temp / "game" / ".." / "game").string();
    settings.scale = 5;
    write_launcher_settings(kDescriptor, settings);
    const std::string text = read_file(place.settings_ini());
    EXPECT_TRUE(text.starts_with("; Launcher settings for this recompiled game\nfolder=" +
                                 fs::canonical(game).string() + "\nscale=5\n"))
        << text;
    EXPECT_FALSE(fs::exists(place.launcher_ini()));

    LaunchSettings again = default_settings();
    read_launcher_settings(kDescriptor, no_arguments, again);
    EXPECT_EQ(again.scale, 5u);
    EXPECT_EQ(again.game_path, fs::canonical(game).string());
}

TEST_F(SettingsFiles, AForeignFileIsNeitherReadNorOverwritten) {
    for (std::string foreign : {"[game]\nscale=2\n", "; Launcher settings for this recompiled game", "\xFF\xFE"}) {
        TempFolder::write_to(place.settings_ini(), foreign);
        fs::remove(place.launcher_ini());
        EXPECT_EQ(local_settings_path(), std::nullopt);
        settings.scale = 4;
        write_launcher_settings(kDescriptor, settings);
        EXPECT_EQ(read_file(place.settings_ini()), foreign);
        EXPECT_TRUE(read_file(place.launcher_ini()).starts_with("; Launcher settings for this recompiled game\n"));

        LaunchSettings again = default_settings();
        read_launcher_settings(kDescriptor, no_arguments, again);
        EXPECT_EQ(again.scale, 4u);
    }
}

// A FIFO named settings.ini beside the program is a file that can't be
// read: launcher.ini is used for reading and writing, and nothing waits for
// the FIFO's other end.
TEST_F(SettingsFiles, AFifoBesideTheProgramIsNeitherReadNorReplacedNorWaitedOn) {
    make_fifo(place.settings_ini());
    TempFolder::write_to(place.launcher_ini(), "; Launcher settings for this recompiled game\nscale=2\n");
    ChildEnd end = run_in_child(20, [&] {
        if (local_settings_path()) return 1;
        read_launcher_settings(kDescriptor, no_arguments, settings);
        if (settings.scale != 2) return 2;
        settings.scale = 5;
        write_launcher_settings(kDescriptor, settings);
        return 0;
    });
    EXPECT_FALSE(end.hung) << "the launcher waited on the FIFO";
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(fs::is_fifo(place.settings_ini()));
    EXPECT_NE(read_file(place.launcher_ini()).find("\nscale=5\n"), std::string::npos);
}

TEST_F(SettingsFiles, TheLaunchersOwnFileIsUsedAndAnUnreadableOneFallsBack) {
    TempFolder::write_to(place.settings_ini(), "; Launcher settings for this recompiled game\nscale=6\n");
    TempFolder::write_to(place.launcher_ini(), "; Launcher settings for this recompiled game\nscale=2\n");
    read_launcher_settings(kDescriptor, no_arguments, settings);
    EXPECT_EQ(settings.scale, 6u);
    // The header alone, without its line feed, isn't the launcher's file.
    TempFolder::write_to(place.settings_ini(), "; Launcher settings for this recompiled game");
    read_launcher_settings(kDescriptor, no_arguments, settings);
    EXPECT_EQ(settings.scale, 2u);
}

TEST_F(SettingsFiles, AFileAsAWindowsEditorSavesItIsTheLaunchersOwnAllTheSame) {
    // As a Windows editor saves it: every line, the header's too, in CR LF.
    TempFolder::write_to(place.settings_ini(), "; Launcher settings for this recompiled game\r\nscale=6\r\n");
    TempFolder::write_to(place.launcher_ini(), "; Launcher settings for this recompiled game\nscale=2\n");
    EXPECT_EQ(local_settings_path(), place.settings_ini());
    read_launcher_settings(kDescriptor, no_arguments, settings);
    EXPECT_EQ(settings.scale, 6u);
    settings.scale = 4;
    write_launcher_settings(kDescriptor, settings);
    EXPECT_TRUE(read_file(place.settings_ini()).starts_with("; Launcher settings for this recompiled game\nfolder="));
    EXPECT_EQ(read_file(place.launcher_ini()), "; Launcher settings for this recompiled game\nscale=2\n");
    // Saved by an editor that puts a byte-order mark first: the same.
    TempFolder::write_to(place.settings_ini(), "\xEF\xBB\xBF; Launcher settings for this recompiled game\r\nscale=5\r\n");
    EXPECT_EQ(local_settings_path(), place.settings_ini());
    read_launcher_settings(kDescriptor, no_arguments, settings);
    EXPECT_EQ(settings.scale, 5u);
    // A carriage return without its line feed ends no line.
    TempFolder::write_to(place.settings_ini(), "; Launcher settings for this recompiled game\rscale=6\n");
    EXPECT_EQ(local_settings_path(), std::nullopt);
}

}  // namespace
