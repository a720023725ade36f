#include "loader/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "loader/editions.h"
#include "support/temp_folder.h"
#include "support/test_system.h"
#include "test_descriptor.h"

namespace {

using test_game::kDescriptor;
using Args = std::vector<std::string>;
using std::nullopt;

TEST(Options, Scale) {
    struct Case {
        Args args;
        std::optional<std::string> env;
        uint32_t scale;
    } cases[] = {
        {{}, nullopt, 3},
        {{"--scale=0"}, nullopt, 1},
        {{"--scale=9"}, nullopt, 6},
        {{"--scale=abc", "--scale=4"}, nullopt, 4},
        {{"--scale=+2"}, nullopt, 2},
        {{"--scale=-2"}, "5", 5},
        {{"--scale="}, nullopt, 3},
        {{"--scale=4294967295"}, nullopt, 6},
        {{"--scale=4294967296"}, nullopt, 3},
        {{"--SCALE=2"}, nullopt, 3},
        {{"--scale= 2"}, nullopt, 3},
        {{"--scale=5", "--scale=2"}, "1", 5},
        {{}, "2", 2},
        {{}, "+0", 1},
        {{}, "two", 3},
        {{}, "", 3},
    };
    for (const Case& c : cases) {
        std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(scale_from(c.args, c.env), c.scale) << what << " / " << c.env.value_or("unset");
    }
}

TEST(Options, SettingsFromTheCommandLine) {
    struct Case {
        const char* what;
        Args args;
        std::optional<std::string> command;  // RECOMP_COMMAND
        LaunchSettings expected;
    } cases[] = {
        {"nothing", {}, nullopt, {"", {false, false, false}, {false, true}, 0, 0, 3, false, false}},
        {"path and switches",
         {"--fullscreen", "C:/games/x", "--drawing=processor", "other"},
         nullopt,
         {"C:/games/x", {false, false, false}, {false, true}, 0, 0, 3, true, true}},
        {"switches in capitals", {"--FULLSCREEN", "--Drawing=Processor"}, nullopt,
         {"", {false, false, false}, {false, true}, 0, 0, 3, true, true}},
        {"an empty argument is a path", {"--play", ""}, nullopt,
         {"", {false, false, false}, {false, true}, 0, 0, 3, false, false}},
        {"advanced key as the first argument is also the path", {"NOHIRES", "--x"}, nullopt,
         {"NOHIRES", {true, false, false}, {false, true}, 0, 0, 3, false, false}},
        {"renderer by label in any case", {"--renderer=soft"}, nullopt,
         {"", {false, false, false}, {false, true}, 1, 0, 3, false, false}},
        {"renderer by executable", {"--renderer=game.exe"}, nullopt,
         {"", {false, false, false}, {false, true}, 1, 0, 3, false, false}},
        {"unknown renderer passed over", {"--renderer=nope", "--renderer=Plain"}, nullopt,
         {"", {false, false, false}, {false, true}, 2, 0, 3, false, false}},
        {"renderer prefix compared exactly", {"--Renderer=soft"}, nullopt,
         {"", {false, false, false}, {false, true}, 0, 0, 3, false, false}},
        {"RECOMP_COMMAND's first word wins", {"--renderer=3D"}, " game.exe -quick", 
         {"", {false, false, false}, {false, true}, 1, 0, 3, false, false}},
        {"RECOMP_COMMAND naming no renderer", {"--renderer=Soft"}, "other.exe",
         {"", {false, false, false}, {false, true}, 1, 0, 3, false, false}},
        {"language by label and by word", {"--language=DEUTSCH"}, nullopt,
         {"", {false, false, false}, {false, true}, 0, 1, 3, false, false}},
        {"advanced keys", {"--play", "nosound", "nohires"}, nullopt,
         {"nosound", {true, false, true}, {false, true}, 0, 0, 3, false, false}},
        {"mods on and off; off wins", {"--mod-on=widescreen", "--mod-off=FIXES", "--mod-on=fixes"}, nullopt,
         {"", {false, false, false}, {true, false}, 0, 0, 3, false, false}},
        {"mod prefixes compared exactly", {"--MOD-ON=widescreen", "--mod-off=fixesx"}, nullopt,
         {"", {false, false, false}, {false, true}, 0, 0, 3, false, false}},
        {"scale", {"--scale=5"}, nullopt, {"", {false, false, false}, {false, true}, 0, 0, 5, false, false}},
    };
    for (const Case& c : cases) {
        LaunchSettings s = settings_from_arguments(kDescriptor, c.args, nullopt, c.command);
        EXPECT_EQ(s.game_path, c.expected.game_path) << c.what;
        EXPECT_EQ(s.advanced, c.expected.advanced) << c.what;
        EXPECT_EQ(s.mods, c.expected.mods) << c.what;
        EXPECT_EQ(s.renderer_index, c.expected.renderer_index) << c.what;
        EXPECT_EQ(s.language_index, c.expected.language_index) << c.what;
        EXPECT_EQ(s.scale, c.expected.scale) << c.what;
        EXPECT_EQ(s.fullscreen, c.expected.fullscreen) << c.what;
        EXPECT_EQ(s.processor_3d, c.expected.processor_3d) << c.what;
    }
    EXPECT_FALSE(game_path_given(Args{"--a", "--b"}));
    EXPECT_TRUE(game_path_given(Args{"--a", "x"}));
    EXPECT_TRUE(game_path_given(Args{"-"}));
}

TEST(Options, CommandString) {
    EXPECT_EQ(command_words(kDescriptor), (std::vector<std::string>{"-quick"}));
    struct Case {
        std::size_t renderer, language;
        std::vector<bool> advanced;
        std::string_view command;
    } cases[] = {
        {0, 0, {false, false, false}, "GAME3D.EXE -quick english"},
        {1, 1, {true, false, true}, "GAME.EXE -quick deutsch nohires nosound"},
        {2, 0, {}, "-quick plain english"},             // names no executable: appended
        {9, 9, {false, true, false}, "-quick"},         // out of range; "poked" is set in memory
        {0, 0, {true}, "GAME3D.EXE -quick english nohires"},  // fewer switches than rows
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        s.renderer_index = c.renderer;
        s.language_index = c.language;
        s.advanced = c.advanced;
        EXPECT_EQ(command_string(kDescriptor, s), c.command);
    }
}

TEST(Options, EnvironmentHandOver) {
    struct Case {
        bool fullscreen, processor;
        std::optional<std::string> glide_before, fullscreen_before;
        std::optional<std::string> glide_after, fullscreen_after;
    } cases[] = {
        {false, false, nullopt, nullopt, nullopt, nullopt},
        {true, true, nullopt, nullopt, "cpu", "1"},
        {false, true, "gpu", nullopt, "gpu", nullopt},
        {false, true, "", nullopt, "", nullopt},
        {false, false, "gpu", "0", "gpu", "0"},  // never cleared
    };
    auto set = [](const char* name, const std::optional<std::string>& v) {
        if (v) test_system::set_env(name, v->c_str());
        else test_system::unset_env(name);
    };
    auto get = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : nullopt;
    };
    uint32_t scale = 1;
    for (const Case& c : cases) {
        set("RECOMP_GLIDE", c.glide_before);
        set("RECOMP_FULLSCREEN", c.fullscreen_before);
        test_system::set_env("RECOMP_SCALE", "junk");
        LaunchSettings s;
        s.scale = scale;
        s.fullscreen = c.fullscreen;
        s.processor_3d = c.processor;
        hand_over_environment(s);
        EXPECT_EQ(get("RECOMP_SCALE"), std::to_string(scale));
        EXPECT_EQ(get("RECOMP_GLIDE"), c.glide_after);
        EXPECT_EQ(get("RECOMP_FULLSCREEN"), c.fullscreen_after);
        ++scale;
    }
}

TEST(Options, GameFolderSearch) {
    set_disc_layout(kDescriptor);
    TempFolder program;
    TempFolder current;
    std::filesystem::current_path(current.path());
    EXPECT_EQ(game_folder_candidates(program.path()),
              (std::vector<std::filesystem::path>{"game", program / "game", ".", program.path()}));
    EXPECT_EQ(game_folder_candidates(nullopt), (std::vector<std::filesystem::path>{"game", "."}));

    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), "game");  // nothing anywhere
    program.write("GAME.EXE", "any version");
    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), program.path());
    current.write("disc/root/game3d.exe", "x");
    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), ".");  // the folder, not the disc folder
    program.write("game/Disc/GAME.EXE", "x");
    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), program / "game");
    current.write("game/helper.dll", "not an executable");
    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), program / "game");
    current.write("game/Game.exe", "x");
    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), "game");
}

// A program made from a file of its own name (demo.exe from demo.exe, or
// from GAME.EXE where names ignore case) has that name in its own folder
// and, started there, in the current one: its files folder is looked in
// before both.
TEST(Options, GameFolderSearchTakesTheProgramsFilesFolderBeforeItsOwn) {
    set_disc_layout(kDescriptor);
    GameDescriptor made = kDescriptor;
    made.files_folder = "game files";
    TempFolder program;
    std::filesystem::current_path(program.path());
    EXPECT_EQ(game_folder_candidates(program.path(), made.files_folder),
              (std::vector<std::filesystem::path>{"game", program / "game", program / "game files", ".",
                                                  program.path()}));
    EXPECT_EQ(game_folder_candidates(nullopt, made.files_folder), (std::vector<std::filesystem::path>{"game", "."}));
    program.write("game.exe", "the program itself");
    EXPECT_EQ(search_game_folder(made, program.path()), ".");
    program.write("game files/GAME.EXE", "the file it was made from");
    EXPECT_EQ(search_game_folder(made, program.path()), program / "game files");
    EXPECT_EQ(search_game_folder(kDescriptor, program.path()), ".");  // a descriptor without one
}

TEST(Options, SavegameFolder) {
    TempFolder folder;
    struct Case {
        const char* entry;  // an entry already there, or null
        bool folder_entry;
        bool created;
    } cases[] = {
        {nullptr, false, true},
        {"savegame", true, false},
        {"SaveGame", false, false},  // a file of that name counts too
        {"SAVEGAMES", true, true},
    };
    // The entries' names: a folder that ignores case finds "savegame" as
    // SAVEGAME too, so what was made shows in the listing alone.
    const auto names = [](const std::filesystem::path& f) {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(f)) out.insert(e.path().filename().string());
        return out;
    };
    int n = 0;
    for (const Case& c : cases) {
        std::filesystem::path f = folder.folder("case" + std::to_string(n++));
        if (c.entry) {
            if (c.folder_entry) std::filesystem::create_directory(f / c.entry);
            else TempFolder::write_to(f / c.entry, "x");
        }
        make_savegame_folder(kDescriptor, f);
        std::set<std::string> expected;
        if (c.entry) expected.insert(c.entry);
        if (c.created) expected.insert("SAVEGAME");
        EXPECT_EQ(names(f), expected) << (c.entry ? c.entry : "(none)");
        if (c.created) {
            EXPECT_TRUE(std::filesystem::is_directory(f / "SAVEGAME"));
        }
    }
    GameDescriptor no_disc = kDescriptor;
    no_disc.disc_folders = {};
    std::filesystem::path f = folder.folder("no-disc");
    make_savegame_folder(no_disc, f);
    EXPECT_TRUE(std::filesystem::is_empty(f));
    make_savegame_folder(kDescriptor, folder / "missing");  // can't be listed or created: no complaint
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
