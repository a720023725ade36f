// The launcher's pages without a window: which rows each page has, where
// they lie, what they show, what activating and changing them does, how
// keys, buttons and the mouse map to that, and the texts that are cut to
// fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "descriptor.h"
#include "launcher_fixture.h"
#include "loader/editions.h"
#include "loader/test_descriptor.h"
#include "support/runner_descriptor.h"

namespace {

using namespace launcher_test;
using K = RowKind;

std::vector<LauncherRow> rows(std::initializer_list<LauncherRow> list) { return list; }

TEST(LauncherRows, PagesOfSeveralDescriptors) {
    // This game: two renderers, one of them Glide, three advanced options
    // all on the advanced page, no languages, no mods.
    EXPECT_EQ(launcher_rows(skyrend_descriptor, false),
              rows({{K::GameFiles, 0}, {K::ChooseFile, 0}, {K::Resolution, 0}, {K::Display, 0},
                    {K::RendererChoice, 0}, {K::AdvancedPage, 0}, {K::StartGame, 0}, {K::QuitRow, 0}}));
    EXPECT_EQ(launcher_rows(skyrend_descriptor, true),
              rows({{K::DrawnBy, 0}, {K::GameOption, 0}, {K::GameOption, 1}, {K::GameOption, 2}, {K::Back, 0}}));

    // Options on both pages, in table order; a language row for two.
    EXPECT_EQ(launcher_rows(kDescriptor, false),
              rows({{K::GameFiles, 0}, {K::ChooseFile, 0}, {K::Resolution, 0}, {K::Display, 0},
                    {K::RendererChoice, 0}, {K::LanguageChoice, 0}, {K::GameOption, 0}, {K::ExtraOption, 0},
                    {K::AdvancedPage, 0}, {K::StartGame, 0}, {K::QuitRow, 0}}));
    EXPECT_EQ(launcher_rows(kDescriptor, true),
              rows({{K::DrawnBy, 0}, {K::GameOption, 1}, {K::GameOption, 2}, {K::ExtraOption, 1}, {K::Back, 0}}));

    // No renderer labelled Glide: no DrawnBy row.
    EXPECT_EQ(launcher_rows(test_game::kDescriptor, true),
              rows({{K::GameOption, 0}, {K::GameOption, 1}, {K::GameOption, 2}, {K::ExtraOption, 1}, {K::Back, 0}}));

    // No renderers at all: DrawnBy is the whole advanced list.
    GameDescriptor bare = runner_descriptor("Bare", "nothing", "", {}, {});
    EXPECT_EQ(launcher_rows(bare, false),
              rows({{K::GameFiles, 0}, {K::ChooseFile, 0}, {K::Resolution, 0}, {K::Display, 0},
                    {K::AdvancedPage, 0}, {K::StartGame, 0}, {K::QuitRow, 0}}));
    EXPECT_EQ(launcher_rows(bare, true), rows({{K::DrawnBy, 0}, {K::Back, 0}}));

    // One renderer that isn't Glide and one language: no choice rows, and
    // an empty advanced list leaves out the row that leads there.
    const Renderer one[] = {{"GAME.EXE", "Plain"}};
    const Language english[] = {{"english", "English"}};
    GameDescriptor single = bare;
    single.renderers = one;
    single.languages = english;
    EXPECT_EQ(launcher_rows(single, false), rows({{K::GameFiles, 0}, {K::ChooseFile, 0}, {K::Resolution, 0},
                                                  {K::Display, 0}, {K::StartGame, 0}, {K::QuitRow, 0}}));
    EXPECT_EQ(launcher_rows(single, true), rows({{K::Back, 0}}));
}

TEST(LauncherRows, BandGeometry) {
    // The main page of this game: the game-files row, then 7 band rows.
    RowBox first = row_box(0, 8, false);
    EXPECT_EQ(first.x, 12);
    EXPECT_EQ(first.y, 34);
    EXPECT_EQ(first.w, 296);
    EXPECT_EQ(first.h, 46);
    const float pitch = 124.0f / 7;
    for (std::size_t row = 1; row < 8; ++row) {
        RowBox b = row_box(row, 8, false);
        EXPECT_FLOAT_EQ(b.y, 86 + float(row - 1) * pitch) << row;
        EXPECT_NEAR(b.h, 15.94f, 0.01f) << row;
        EXPECT_EQ(b.x, 12);
        EXPECT_EQ(b.w, 296);
    }
    // The advanced page: 5 band rows at the largest pitch.
    for (std::size_t row = 0; row < 5; ++row) {
        RowBox b = row_box(row, 5, true);
        EXPECT_EQ(b.y, 86 + 20.0f * float(row));
        EXPECT_EQ(b.h, 18);
    }
    // Many rows: the gap never falls below one pixel.
    EXPECT_NEAR(row_box(0, 70, true).h, 124.0f / 70 - 1, 1e-5);
}

TEST(LauncherRows, LabelsAndValues) {
    LaunchSettings s = default_settings();
    s.scale = 3;
    s.advanced = {true, false, false};
    s.mods = {false, true};
    s.language_index = 1;
    struct Case {
        LauncherRow row;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{K::GameFiles, 0}, std::nullopt},
        {{K::ChooseFile, 0}, std::nullopt},
        {{K::Resolution, 0}, "< 1920 x 1440 >"},
        {{K::DrawnBy, 0}, "< GPU (OpenGL) >"},
        {{K::Display, 0}, "< Window >"},
        {{K::RendererChoice, 0}, "< Glide >"},
        {{K::LanguageChoice, 0}, "< Deutsch >"},
        {{K::GameOption, 0}, "< On >"},
        {{K::GameOption, 1}, "< Off >"},
        {{K::ExtraOption, 0}, "< Off >"},
        {{K::ExtraOption, 1}, "< On >"},
        {{K::AdvancedPage, 0}, std::nullopt},
        {{K::Back, 0}, std::nullopt},
        {{K::StartGame, 0}, std::nullopt},
        {{K::QuitRow, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(row_value_label(kDescriptor, c.row, s), c.value) << int(c.row.kind);

    s.processor_3d = true;
    s.fullscreen = true;
    s.scale = 1;
    EXPECT_EQ(row_value_label(kDescriptor, {K::DrawnBy, 0}, s), "< CPU >");
    EXPECT_EQ(row_value_label(kDescriptor, {K::Display, 0}, s), "< Fullscreen >");
    EXPECT_EQ(row_value_label(kDescriptor, {K::Resolution, 0}, s), "< 640 x 480 >");

    // Indexes outside their tables have no value.
    s.language_index = 2;
    s.renderer_index = 5;
    EXPECT_EQ(row_value_label(kDescriptor, {K::LanguageChoice, 0}, s), std::nullopt);
    EXPECT_EQ(row_value_label(kDescriptor, {K::RendererChoice, 0}, s), std::nullopt);

    // The software renderer: the 3D rows are dimmed and have no value.
    s.renderer_index = 1;
    EXPECT_EQ(row_value_label(kDescriptor, {K::Resolution, 0}, s), std::nullopt);
    EXPECT_EQ(row_value_label(kDescriptor, {K::DrawnBy, 0}, s), std::nullopt);
    EXPECT_TRUE(row_is_dimmed(kDescriptor, {K::Resolution, 0}, s));
    EXPECT_TRUE(row_is_dimmed(kDescriptor, {K::DrawnBy, 0}, s));
    EXPECT_FALSE(row_is_dimmed(kDescriptor, {K::Display, 0}, s));
    EXPECT_EQ(row_value_label(kDescriptor, {K::RendererChoice, 0}, s), "< Software >");

    EXPECT_TRUE(is_software_renderer(std::span<const Renderer>(kRenderers), 1));
    const Renderer shouting[] = {{"X", "SOFTWARE"}, {"Y", "software "}};
    EXPECT_TRUE(is_software_renderer(shouting, 0));
    EXPECT_FALSE(is_software_renderer(shouting, 1));
    EXPECT_FALSE(is_software_renderer(shouting, 2));

    // Labels: "advanced:" and the white space around the rest go.
    EXPECT_EQ(row_label(kDescriptor, {K::GameOption, 1}), "Fast CD");
    EXPECT_EQ(row_label(kDescriptor, {K::GameOption, 0}), "No sound");
    EXPECT_EQ(row_label(kDescriptor, {K::ExtraOption, 1}), "Debug overlay");
    EXPECT_EQ(row_label(kDescriptor, {K::ChooseFile, 0}), "Choose a disc image or game file");
    EXPECT_EQ(row_label(kDescriptor, {K::AdvancedPage, 0}), "Advanced settings...");
}

// A loop on the main page of the test descriptor over a game folder with
// both editions, selecting the row of the kind given.
class LauncherLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_preferred_executable(kDescriptor, 0);
        loop = start_launcher_loop(kDescriptor, default_settings(place.game("game", true, true).string()));
        loop.open_chooser = [this](bool folder) { choosers.push_back(folder); };
    }
    void select(RowKind kind) {
        for (std::size_t i = 0; i < loop.rows.size(); ++i)
            if (loop.rows[i].kind == kind) {
                loop.selected = i;
                return;
            }
        FAIL() << "no row of kind " << int(kind);
    }

    LauncherPlace place;
    LauncherLoop loop;
    std::vector<bool> choosers;
};

TEST_F(LauncherLoopTest, StartsOnStartGameWhenTheGameCanStart) {
    EXPECT_TRUE(loop.status.can_start);
    EXPECT_EQ(loop.status.text, "Found: Edition A");
    EXPECT_EQ(loop.start_row, 9u);
    EXPECT_EQ(loop.selected, 9u);
    LauncherLoop elsewhere = start_launcher_loop(kDescriptor, default_settings((place.temp / "none").string()));
    EXPECT_FALSE(elsewhere.status.can_start);
    EXPECT_EQ(elsewhere.selected, 0u);
}

TEST_F(LauncherLoopTest, ResolutionWrapsWithinOneToSix) {
    select(K::Resolution);
    loop.settings.scale = 1;
    apply_action(loop, LauncherAction::Left);
    EXPECT_EQ(loop.settings.scale, 6u);
    apply_action(loop, LauncherAction::Right);
    EXPECT_EQ(loop.settings.scale, 1u);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_EQ(loop.settings.scale, 2u);
    // With the software renderer the row does nothing.
    loop.settings.renderer_index = 1;
    apply_action(loop, LauncherAction::Right);
    EXPECT_EQ(loop.settings.scale, 2u);
}

TEST_F(LauncherLoopTest, SwitchesToggleForEveryChange) {
    select(K::Display);
    for (LauncherAction a : {LauncherAction::Activate, LauncherAction::Left, LauncherAction::Right}) {
        bool before = loop.settings.fullscreen;
        apply_action(loop, a);
        EXPECT_NE(loop.settings.fullscreen, before);
    }
    select(K::GameOption);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_EQ(loop.settings.advanced, (std::vector<bool>{true, false, false}));
    select(K::ExtraOption);
    apply_action(loop, LauncherAction::Right);
    EXPECT_EQ(loop.settings.mods, (std::vector<bool>{true, true}));
    select(K::LanguageChoice);
    apply_action(loop, LauncherAction::Left);
    EXPECT_EQ(loop.settings.language_index, 1u);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_EQ(loop.settings.language_index, 0u);

    // DrawnBy lives on the advanced page.
    select(K::AdvancedPage);
    apply_action(loop, LauncherAction::Right);  // a change doesn't open it
    EXPECT_FALSE(loop.advanced);
    apply_action(loop, LauncherAction::Activate);
    ASSERT_TRUE(loop.advanced);
    EXPECT_EQ(loop.selected, 0u);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_TRUE(loop.settings.processor_3d);
    loop.settings.renderer_index = 1;
    apply_action(loop, LauncherAction::Activate);
    EXPECT_TRUE(loop.settings.processor_3d);  // dimmed for the software renderer
}

TEST_F(LauncherLoopTest, RendererStepsOverUnusableRows) {
    // A folder with only TARNB.EXE: the Glide row can't run there.
    apply_chosen_path(loop, place.game("only_b", false, true).string());
    EXPECT_EQ(loop.settings.renderer_index, 1u);  // the renderer check moved it
    select(K::RendererChoice);
    apply_action(loop, LauncherAction::Right);
    EXPECT_EQ(loop.settings.renderer_index, 1u);
    apply_action(loop, LauncherAction::Left);
    EXPECT_EQ(loop.settings.renderer_index, 1u);
    EXPECT_EQ(preferred_executable(), "TARNB.EXE");

    // Both usable: it steps and wraps, and the status follows the edition.
    apply_chosen_path(loop, place.game("both", true, true).string());
    select(K::RendererChoice);
    EXPECT_EQ(loop.settings.renderer_index, 1u);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_EQ(loop.settings.renderer_index, 0u);
    EXPECT_EQ(preferred_executable(), "TARNA.EXE");
    EXPECT_EQ(loop.status.text, "Found: Edition A");
    apply_action(loop, LauncherAction::Left);
    EXPECT_EQ(loop.settings.renderer_index, 1u);
    EXPECT_EQ(loop.status.text, "Found: Edition B");

    // None usable: it stays.
    apply_chosen_path(loop, place.game("empty", false, false).string());
    select(K::RendererChoice);
    apply_action(loop, LauncherAction::Right);
    EXPECT_EQ(loop.settings.renderer_index, 1u);
}

TEST_F(LauncherLoopTest, ChoosersPagesStartAndQuit) {
    select(K::GameFiles);
    apply_action(loop, LauncherAction::Activate);
    apply_action(loop, LauncherAction::Left);
    select(K::ChooseFile);
    apply_action(loop, LauncherAction::Right);
    EXPECT_EQ(choosers, (std::vector<bool>{true, true, false}));

    select(K::AdvancedPage);
    const std::size_t advanced_row = loop.selected;
    apply_action(loop, LauncherAction::Activate);
    select(K::Back);
    apply_action(loop, LauncherAction::Left);  // a change doesn't go back
    EXPECT_TRUE(loop.advanced);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_FALSE(loop.advanced);
    EXPECT_EQ(loop.selected, advanced_row);
    EXPECT_EQ(loop.rows, launcher_rows(kDescriptor, false));

    select(K::QuitRow);
    apply_action(loop, LauncherAction::Right);
    EXPECT_TRUE(loop.keep_running);

    select(K::StartGame);
    loop.status.can_start = false;
    apply_action(loop, LauncherAction::Activate);
    EXPECT_TRUE(loop.keep_running);
    EXPECT_FALSE(loop.start_requested);
    loop.status.can_start = true;
    apply_action(loop, LauncherAction::Right);
    EXPECT_FALSE(loop.start_requested);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_TRUE(loop.start_requested);
    EXPECT_FALSE(loop.keep_running);

    loop.keep_running = true;
    loop.start_requested = false;
    select(K::QuitRow);
    apply_action(loop, LauncherAction::Activate);
    EXPECT_FALSE(loop.keep_running);
    EXPECT_FALSE(loop.start_requested);
}

TEST(LauncherInput, KeysAndButtonsToActions) {
    using A = LauncherAction;
    const std::pair<SDL_Keycode, A> keys[] = {
        {SDLK_UP, A::Up},          {SDLK_DOWN, A::Down},      {SDLK_LEFT, A::Left},
        {SDLK_RIGHT, A::Right},    {SDLK_RETURN, A::Activate}, {SDLK_SPACE, A::Activate},
        {SDLK_ESCAPE, A::Back},    {'a', A::None},             {SDLK_F10, A::None},
    };
    for (auto [key, action] : keys) EXPECT_EQ(key_action(key), action) << key;
    const std::pair<int, A> buttons[] = {
        {SDL_GAMEPAD_BUTTON_DPAD_UP, A::Up},     {SDL_GAMEPAD_BUTTON_DPAD_DOWN, A::Down},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, A::Left}, {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, A::Right},
        {SDL_GAMEPAD_BUTTON_SOUTH, A::Activate}, {SDL_GAMEPAD_BUTTON_EAST, A::Back},
        {SDL_GAMEPAD_BUTTON_START, A::Start},    {SDL_GAMEPAD_BUTTON_NORTH, A::None},
        {SDL_GAMEPAD_BUTTON_BACK, A::None},
    };
    for (auto [button, action] : buttons) EXPECT_EQ(gamepad_action(uint8_t(button)), action) << button;
}

SDL_Event key_down(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    return e;
}

SDL_Event button_down(int button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = uint8_t(button);
    e.gbutton.down = true;
    return e;
}

SDL_Event mouse(uint32_t type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_RIGHT;
        e.button.down = true;
    }
    return e;
}

TEST_F(LauncherLoopTest, EventsMoveWrapAndLeave) {
    loop.selected = 0;
    handle_launcher_event(loop, key_down(SDLK_UP));
    EXPECT_EQ(loop.selected, loop.rows.size() - 1);
    handle_launcher_event(loop, key_down(SDLK_DOWN));
    EXPECT_EQ(loop.selected, 0u);
    handle_launcher_event(loop, button_down(SDL_GAMEPAD_BUTTON_DPAD_UP));
    EXPECT_EQ(loop.selected, loop.rows.size() - 1);

    // Escape on the advanced page goes back, on the main page quits.
    select(K::AdvancedPage);
    handle_launcher_event(loop, key_down(SDLK_RETURN));
    ASSERT_TRUE(loop.advanced);
    handle_launcher_event(loop, button_down(SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_FALSE(loop.advanced);
    EXPECT_EQ(loop.rows[loop.selected].kind, K::AdvancedPage);
    EXPECT_TRUE(loop.keep_running);
    handle_launcher_event(loop, key_down(SDLK_ESCAPE));
    EXPECT_FALSE(loop.keep_running);
    EXPECT_FALSE(loop.start_requested);

    // A close request quits from the advanced page too.
    loop.keep_running = true;
    select(K::AdvancedPage);
    handle_launcher_event(loop, key_down(SDLK_SPACE));
    ASSERT_TRUE(loop.advanced);
    loop.selected = 2;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    handle_launcher_event(loop, quit);
    EXPECT_FALSE(loop.keep_running);
    EXPECT_FALSE(loop.start_requested);

    // The Start button goes to the main page and starts.
    loop.keep_running = true;
    handle_launcher_event(loop, button_down(SDL_GAMEPAD_BUTTON_START));
    EXPECT_FALSE(loop.advanced);
    EXPECT_EQ(loop.selected, loop.start_row);
    EXPECT_TRUE(loop.start_requested);
    EXPECT_FALSE(loop.keep_running);
}

TEST(LauncherInput, ClickZonesOfAValue) {
    // "< 1920 x 1440 >" is 15 characters: it starts at 304 - 120 = 184.
    const std::pair<float, int> cases[] = {
        {175.9f, 0}, {176, -1}, {190, -1}, {195.9f, -1}, {196, 0}, {291.9f, 0}, {292, 1}, {311.9f, 1}, {312, 0},
    };
    for (auto [x, change] : cases) EXPECT_EQ(click_change(x, "< 1920 x 1440 >"), change) << x;
}

TEST_F(LauncherLoopTest, MouseSelectsChangesAndActivates) {
    const std::size_t count = loop.rows.size();
    select(K::Resolution);
    const std::size_t resolution = loop.selected;
    const RowBox box = row_box(resolution, count, false);
    loop.selected = 0;
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_MOTION, 11.9f, box.y + 1));
    EXPECT_EQ(loop.selected, 0u);
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_MOTION, 307.9f, box.y + box.h - 0.1f));
    EXPECT_EQ(loop.selected, resolution);
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_MOTION, 100, 84));  // between the rows
    EXPECT_EQ(loop.selected, resolution);

    loop.settings.scale = 3;
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 300, box.y + 2));
    EXPECT_EQ(loop.settings.scale, 4u);
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 180, box.y + 2));
    EXPECT_EQ(loop.settings.scale, 3u);
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 40, box.y + 2));
    EXPECT_EQ(loop.settings.scale, 4u);

    // A row without a value is activated wherever it is clicked.
    const RowBox quit = row_box(count - 1, count, false);
    handle_launcher_event(loop, mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 300, quit.y + 1));
    EXPECT_EQ(loop.selected, count - 1);
    EXPECT_FALSE(loop.keep_running);
}

TEST(LauncherText, PathLinesAndStatus) {
    const std::string folders = "/home/someone/games/tarn/";  // 25 characters
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    const std::string p48(48, 'x');
    const Case cases[] = {
        {"", {""}},
        {p48, {p48}},
        // Split after the last "/" that leaves both lines short enough.
        {folders + "disc/images/the_game.iso", {folders + "disc/images/", "the_game.iso"}},
        {folders + std::string(30, 'a') + "/b", {folders, std::string(30, 'a') + "/b"}},
        // No such "/": after character 48.
        {std::string(60, 'n'), {std::string(48, 'n'), std::string(12, 'n')}},
        // Longer than 96: "..." and the last 93 characters.
        {std::string(10, 'q') + "/" + std::string(44, 'r') + "\\" + std::string(48, 's'),
         {"..." + std::string(44, 'r') + "\\", std::string(48, 's')}},
        {std::string(10, 'q') + "/" + std::string(50, 'r') + "\\" + std::string(42, 's'),
         {"..." + std::string(45, 'r'), std::string(5, 'r') + "\\" + std::string(42, 's')}},
    };
    for (const Case& c : cases) EXPECT_EQ(path_lines(c.path), c.lines) << c.path;

    EXPECT_EQ(shown_status(std::string(36, 'z')), std::string(36, 'z'));
    EXPECT_EQ(shown_status("Missing: ONE.EXE, TWO.EXE and a long tail"), "... ONE.EXE, TWO.EXE and a long tail");
}

TEST(LauncherWindowSize, FactorFromUsableBounds) {
    const std::pair<std::optional<SDL_Rect>, int> cases[] = {
        {std::nullopt, 2},
        {SDL_Rect{0, 0, 0, 0}, 2},
        {SDL_Rect{0, 0, 1920, 287}, 1},
        {SDL_Rect{0, 0, 639, 1080}, 1},
        {SDL_Rect{0, 0, 640, 288}, 1},
        {SDL_Rect{0, 0, 960, 768}, 3},
        {SDL_Rect{0, 0, 1280, 1024}, 4},
        {SDL_Rect{0, 0, 3840, 2160}, 4},
        {SDL_Rect{0, 0, 1920, 20}, 1},
    };
    for (const auto& [bounds, factor] : cases)
        EXPECT_EQ(launcher_window_factor(bounds), factor) << (bounds ? bounds->w : -1) << "x" << (bounds ? bounds->h : -1);
}

TEST(LauncherText, StatusFromReports) {
    const std::string head = "Tarntest can't start, because of the files in this folder:\n/x\n\n";
    const std::pair<std::string, std::string> cases[] = {
        {head + "Missing: TARNA.EXE\n", "Missing: TARNA.EXE"},
        {head + "Missing: TARNA.EXE, DATA/ONE.DAT\n", "Missing: TARNA.EXE, DATA/ONE.DAT"},
        {head + "Missing: A.EXE, B.DAT, C.DAT\n\nFrom a different version: D.DAT\n", "Game files are missing"},
        {head + "From a different version: A.EXE, B.DAT, C.DAT\n", "Game files are from a different version"},
        {head + "From a different version: A.EXE\n", "From a different version: A.EXE"},
        {head + "Something else\n", "Game files not found"},
    };
    for (const auto& [report, status] : cases) EXPECT_EQ(status_from_report(report), status);
}

TEST(LauncherPictures, RequestsAndWhetherTheLauncherRuns) {
    EXPECT_EQ(launcher_picture_request("wait:1 launcher:start shot:x launcher:second"), "start");
    EXPECT_EQ(launcher_picture_request("launcher:"), "");
    EXPECT_EQ(launcher_picture_request("Launcher:x launcher"), std::nullopt);
    EXPECT_EQ(launcher_picture_request("xlauncher:a"), std::nullopt);
    EXPECT_EQ(launcher_picture_request("\u3000launcher:wide\u00a0"), "wide");

    struct Case {
        std::optional<std::string> script, headless;
        std::vector<std::string> arguments;
        bool wanted;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {}, true},
        {"   ", std::nullopt, {"game"}, true},
        {"wait:1", std::nullopt, {}, false},
        {std::nullopt, "", {}, false},
        {std::nullopt, std::nullopt, {"--PLAY"}, false},
        {std::nullopt, std::nullopt, {"--play=1"}, true},
    };
    for (const Case& c : cases) {
        ScopedEnv script("RECOMP_SCRIPT", c.script), headless("RECOMP_HEADLESS", c.headless);
        EXPECT_EQ(launcher_wanted(c.arguments), c.wanted) << c.script.value_or("(unset)");
    }
}

TEST(LauncherPictures, NamesThatWouldLeaveTheOutputFolderAreRefused) {
    for (std::string name : {"../out", "a/b", "a\\b", ".."}) {
        ScopedEnv script("RECOMP_SCRIPT", "launcher:" + name);
        testing::internal::CaptureStdout();
        launcher_pictures(kDescriptor, default_settings());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "launcher:" + name +
                      ": refused, because a file name can't hold \"/\", \"\\\" or \"..\"; nothing was written\n");
    }
}

}  // namespace
