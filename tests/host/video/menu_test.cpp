// The runtime menu without an X server: rows and panels as tables, the item
// search, and the modal loop driven through a stand-in window.
#include <gtest/gtest.h>

#include "host/audio/audio.h"
#include "host/pc/pc.h"
#include "host/video/menu.h"
#include "host/video/menu_nodes.h"
#include "sys/guest_memory.h"
#include "view_fixture.h"

namespace {


// File (Open, Save greyed, a line, Recent: One, Two; Exit), Options (Sound
// ticked, Detail), Help greyed.
std::vector<MenuNode> game_menu() {
    return {
        menu_popup("File", {menu_item("Open", 101, "Ctrl+O"), menu_item("Save", 102, "", true), menu_separator(),
                       menu_popup("Recent", {menu_item("One", 201), menu_item("Two", 202)}), menu_item("Exit", 103)}),
        menu_popup("Options", {menu_item("Sound", 301, "", false, true), menu_item("Detail", 302)}),
        menu_item("Help", 401, "F1", true),
    };
}

struct RowExpectation {
    std::optional<uint64_t> item;
    std::string label, right;
    bool selectable, separator;
};

TEST(MenuRows, OneRowPerShownNode) {
    const std::vector<MenuNode> nodes = {
        menu_item("Open", 1, "Ctrl+O"),
        menu_item("Sound", 2, "S", false, true),
        menu_popup("Recent", {menu_item("One", 3)}, 9),
        menu_item("", 4),  // an empty label: no row, but it keeps its index
        menu_separator(),
        menu_item("Greyed", 5, "", true),
        menu_popup("", {menu_item("Hidden", 6)}),
    };
    const RowExpectation top[] = {
        {0, "Open", "Ctrl+O", true, false}, {1, "* Sound", "S", true, false},  {2, "Recent", ">", true, false},
        {4, "", "", false, true},           {5, "Greyed", "", false, false},   {6, "", ">", true, false},
    };
    for (bool below_top : {false, true}) {
        SCOPED_TRACE(below_top ? "below the top" : "the top level");
        const MenuLayout l = menu_rows("Game", nodes, below_top);
        const size_t first = below_top ? 1 : 0;
        ASSERT_EQ(l.rows.size(), std::size(top) + first);
        if (below_top) {
            EXPECT_FALSE(l.rows[0].item);
            EXPECT_EQ(l.rows[0].label, "< Back");
            EXPECT_EQ(l.rows[0].right_text, "");
            EXPECT_TRUE(l.rows[0].selectable);
            EXPECT_FALSE(l.rows[0].separator);
        }
        for (size_t i = 0; i < std::size(top); ++i) {
            SCOPED_TRACE(i);
            const MenuRow& r = l.rows[first + i];
            EXPECT_EQ(r.item, top[i].item);
            EXPECT_EQ(r.label, top[i].label);
            EXPECT_EQ(r.right_text, top[i].right);
            EXPECT_EQ(r.selectable, top[i].selectable);
            EXPECT_EQ(r.separator, top[i].separator);
        }
        EXPECT_EQ(l.panel_height, float(l.rows.size()) * 18 + 52);
    }
}

TEST(MenuRows, PanelsFollowTheWidestRowAndTheTitle) {
    struct Case {
        const char* what;
        std::string title;
        std::vector<MenuNode> nodes;
        float x, y, width, height, title_x;
    } cases[] = {
        {"nothing", "", {}, 200, 214, 240, 52, 320},
        {"a narrow row", "M", {menu_item("Open", 1)}, 200, 205, 240, 70, 200 + (240 - 16) / 2.0f},
        // 30 + 6 + 3 characters of row: 312 pixels, + 24.
        {"a wide row", "M", {menu_item(std::string(30, 'x'), 1, "Ctrl+X")}, 152, 205, 336, 70, 152 + 160},
        {"a title of 16 characters", std::string(16, 'T'), {menu_item("Open", 1)}, 180, 205, 280, 70, 192},
        {"a title of 38 characters", std::string(38, 'T'), {menu_item("Open", 1)}, 8, 205, 624, 70, 8 + (624 - 608) / 2.0f},
        {"a title of 8 characters in 10 bytes", "\xc3\x9c" "bersic" "\xc3\xa4", {}, 200, 214, 240, 52, 256},
        {"30 rows", "M", std::vector<MenuNode>(30, menu_item("Row", 1)), 200, 4, 240, 592, 312},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const MenuLayout l = menu_rows(k.title, k.nodes, false);
        EXPECT_EQ(l.panel_x, k.x);
        EXPECT_EQ(l.panel_y, k.y);
        EXPECT_EQ(l.panel_width, k.width);
        EXPECT_EQ(l.panel_height, k.height);
        EXPECT_EQ(l.title_x, k.title_x);
        EXPECT_EQ(l.title_y, k.y + 12);
        EXPECT_EQ(l.title, k.title);
    }
}

TEST(MenuRows, LevelTitles) {
    const auto menu = game_menu();
    EXPECT_EQ(menu_level_title("Game", menu, {}), "Game");
    EXPECT_EQ(menu_level_title("Game", menu, {1}), "Options");
    EXPECT_EQ(menu_level_title("Game", menu, {0, 3}), "Recent");
}

TEST(MenuItemWithId, FindsCommandItemsDepthFirst) {
    MenuNode root = menu_popup("root", {menu_popup("File", {menu_item("Open", 7), menu_separator()}, 7), menu_item("Open again", 7),
                                   menu_item("Other", 8)});
    ASSERT_TRUE(menu_item_with_id(root, 7));
    EXPECT_EQ(menu_item_with_id(root, 7)->label, "Open") << "the popup with that id is passed over";
    EXPECT_EQ(find_menu_item(root, 8)->label, "Other");
    EXPECT_EQ(menu_item_with_id(root, 0), nullptr) << "a separator is no item";
    EXPECT_EQ(menu_item_with_id(root, 9), nullptr);
    const MenuNode leaf = menu_item("Leaf", 5);
    EXPECT_EQ(menu_item_with_id(leaf, 5), &leaf);
    menu_item_with_id(root, 8)->ticked = true;  // the handlers change items through it
    EXPECT_TRUE(root.children[2].ticked);
}

class MenuLoop : public ViewFixture {
protected:
    std::optional<uint32_t> run(std::vector<std::vector<SDL_Event>> batches,
                                const std::vector<MenuNode>& nodes = game_menu()) {
        frames(std::move(batches));
        auto result = run_menu(c, "Game", nodes);
        EXPECT_TRUE(host().window) << "the window is back in the Host";
        return result;
    }
    // The centre of row j of a level.
    static std::pair<float, float> row_centre(const MenuLayout& l, uint64_t j) {
        return {l.panel_x + l.panel_width / 2, l.panel_y + 40 + 18 * float(j) + 9};
    }
    // The row highlighted in the last picture, if any.
    std::optional<float> highlighted_row_top() {
        for (const DrawOp& op : fake_screen.last_picture())
            if (op.kind == DrawOp::Fill && op.coloured(230, 180, 70)) return op.y;
        return std::nullopt;
    }
};


TEST_F(MenuLoop, ReturnEntersPopupsAndChoosesItems) {
    EXPECT_EQ(run({keys({SDLK_RETURN}), keys({SDLK_RETURN})}), std::optional<uint32_t>(101));
    EXPECT_EQ(fake_screen.cursor_shown, 1);
    EXPECT_EQ(fake_screen.cursor_hidden, 1);
    EXPECT_EQ(window().last_source, 2);
    EXPECT_EQ(run({keys({SDLK_RETURN, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_RETURN})}),
              std::optional<uint32_t>(202))
        << "File, past the greyed Save and the line to Recent, then Two";
    EXPECT_EQ(run({keys({SDLK_DOWN, SDLK_SPACE, SDLK_UP, SDLK_UP, SDLK_KP_ENTER})}), std::optional<uint32_t>(302))
        << "Options, then up from Sound over < Back wraps to Detail";
}

TEST_F(MenuLoop, EscapeGoesBackToTheRememberedRowAndCloses) {
    EXPECT_EQ(run({keys({SDLK_DOWN, SDLK_RETURN}), keys({SDLK_ESCAPE}), keys({SDLK_RETURN, SDLK_RETURN})}),
              std::optional<uint32_t>(301))
        << "back on Options, not on File";
    EXPECT_EQ(run({keys({SDLK_ESCAPE})}), std::nullopt);
    EXPECT_EQ(run({keys({SDLK_RETURN, SDLK_DOWN, SDLK_RETURN, SDLK_ESCAPE, SDLK_DOWN, SDLK_RETURN})}),
              std::optional<uint32_t>(103))
        << "back from Recent onto Recent, then down to Exit";
}

TEST_F(MenuLoop, TheBackRowAndTheSecondButtonGoBack) {
    EXPECT_EQ(run({keys({SDLK_RETURN, SDLK_UP, SDLK_RETURN, SDLK_DOWN, SDLK_RETURN, SDLK_RETURN})}),
              std::optional<uint32_t>(301));
    const MenuLayout top = menu_rows("Game", game_menu(), false);
    const auto [x, y] = row_centre(top, 0);
    EXPECT_EQ(run({{button_event(true, SDL_BUTTON_RIGHT, x, y), button_event(false, SDL_BUTTON_RIGHT, x, y)}}),
              std::nullopt);
    EXPECT_EQ(run({{pad_down(SDL_GAMEPAD_BUTTON_SOUTH), pad_up(SDL_GAMEPAD_BUTTON_SOUTH)},
                   {pad_down(SDL_GAMEPAD_BUTTON_EAST), pad_up(SDL_GAMEPAD_BUTTON_EAST)},
                   {pad_down(SDL_GAMEPAD_BUTTON_START), pad_up(SDL_GAMEPAD_BUTTON_START)}}),
              std::nullopt);
    EXPECT_EQ(run({{pad_down(SDL_GAMEPAD_BUTTON_DPAD_DOWN), pad_down(SDL_GAMEPAD_BUTTON_DPAD_DOWN),
                    pad_down(SDL_GAMEPAD_BUTTON_DPAD_UP), pad_down(SDL_GAMEPAD_BUTTON_SOUTH),
                    pad_up(SDL_GAMEPAD_BUTTON_SOUTH), pad_down(SDL_GAMEPAD_BUTTON_SOUTH),
                    pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}),
              std::optional<uint32_t>(301));
}

TEST_F(MenuLoop, ClicksChooseOnlyWhereTheyWentDown) {
    const MenuLayout top = menu_rows("Game", game_menu(), false);
    const auto [x, y0] = row_centre(top, 0);
    const float y1 = row_centre(top, 1).second, y2 = row_centre(top, 2).second;
    const MenuLayout options = menu_rows("Options", game_menu()[1].children, true);
    const auto [ox, sound] = row_centre(options, 1);
    EXPECT_EQ(run({{button_event(true, SDL_BUTTON_LEFT, x, y0), button_event(false, SDL_BUTTON_LEFT, x, y1)},
                   {button_event(true, SDL_BUTTON_LEFT, x, y2), button_event(false, SDL_BUTTON_LEFT, x, y2)},
                   {motion_event(x, y1), button_event(true, SDL_BUTTON_LEFT, x, y1),
                    button_event(false, SDL_BUTTON_LEFT, x, y1)},
                   {button_event(true, SDL_BUTTON_LEFT, ox, sound), button_event(false, SDL_BUTTON_LEFT, ox, sound)}}),
              std::optional<uint32_t>(301))
        << "a drag from File to Options and a click on the greyed Help do nothing";
}

TEST_F(MenuLoop, AnAllGreyedLevelChoosesNothingAndSeparatorsAreSkipped) {
    const std::vector<MenuNode> greyed = {menu_item("A", 1, "", true), menu_separator(), menu_item("B", 2, "", true)};
    EXPECT_EQ(run({keys({SDLK_DOWN, SDLK_RETURN, SDLK_UP, SDLK_RETURN}), keys({SDLK_ESCAPE})}, greyed), std::nullopt);
    EXPECT_EQ(highlighted_row_top(), std::nullopt) << "the selection on a greyed row is not highlighted";
    const std::vector<MenuNode> lined = {menu_item("A", 1), menu_separator(), menu_item("B", 2)};
    EXPECT_EQ(run({keys({SDLK_DOWN, SDLK_RETURN})}, lined), std::optional<uint32_t>(2));
    const MenuLayout l = menu_rows("Game", lined, false);
    EXPECT_EQ(run({{motion_event(l.panel_x + 20, l.panel_y + 40 + 18 + 9)}, keys({SDLK_RETURN})}, lined),
              std::optional<uint32_t>(1))
        << "the pointer over the line leaves the selection where it was";
    EXPECT_EQ(run({keys({SDLK_ESCAPE})}, {}), std::nullopt) << "an empty menu still closes";
}

TEST_F(MenuLoop, TheSelectedRowIsDrawnHighlighted) {
    run({keys({SDLK_DOWN}), keys({SDLK_ESCAPE})});
    const MenuLayout top = menu_rows("Game", game_menu(), false);
    EXPECT_EQ(highlighted_row_top(), top.panel_y + 40 + 18);
    const auto ops = fake_screen.last_picture();
    bool help = false, arrow = false;
    for (const DrawOp& op : ops) {
        if (op.kind != DrawOp::Text) continue;
        if (op.text == "Help") help = op.coloured(110, 116, 130) && op.x == top.panel_x + 10;
        if (op.text == "F1") {
            EXPECT_EQ(op.x, top.panel_x + top.panel_width - 10 - 16);
        }
        if (op.text == ">" && op.y == std::floor(top.panel_y + 40 + 18 + 5)) arrow = op.coloured(20, 20, 20);
    }
    EXPECT_TRUE(help) << "a greyed item in grey";
    EXPECT_TRUE(arrow) << "the popup's mark, dark on the highlight";
}

TEST_F(MenuLoop, ReleasesOfEarlierPressesReachTheGameAfterTheMenu) {
    host().machine_tick = true;
    EXPECT_EQ(run({{key_event(false, 4, 'a')}, keys({SDLK_ESCAPE})}), std::nullopt);
    EXPECT_EQ(host().pc->scancodes, std::deque<uint8_t>{0x9E});
}

TEST_F(MenuLoop, SoundKeepsPlayingWhileTheMenuIsOpen) {
    window().vsync = false;  // each frame takes 16.7 ms
    SoundChannel& channel = play_test_sample(host());
    mix_audio(c);
    const double before = channel.position;
    EXPECT_EQ(run({{}, {}, {}, {}, keys({SDLK_ESCAPE})}), std::nullopt);
    EXPECT_GT(channel.position, before + 22050 * 0.04) << "four frames of 16.7 ms were mixed";
}

TEST_F(MenuLoop, QuittingEndsTheProcessWithZero) {
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    EXPECT_EXIT(run({{quit}}), testing::ExitedWithCode(0), "");
}

TEST_F(MenuLoop, TheBridgeSavesTheMenuInScriptModeAndShowsNothingWithoutAWindow) {
    host().script.reset(new ScriptRunner("wait:1", ""));
    ASSERT_TRUE(host().script->active);
    frames({keys({SDLK_RETURN, SDLK_RETURN})});
    EXPECT_EQ(show_menu(c, "Game", game_menu()), std::nullopt);
    EXPECT_EQ(fake_screen.frames.size(), 1u) << "no input was read";
    EXPECT_EQ(highlighted_row_top(), menu_rows("Game", game_menu(), false).panel_y + 40);
    EXPECT_EQ(window().last_source, 2);
    host().script.reset(new ScriptRunner("", ""));
    EXPECT_EQ(show_menu(c, "Game", game_menu()), std::optional<uint32_t>(101)) << "no script: the player chooses";
    host().window.reset();
    EXPECT_EQ(show_menu(c, "Game", game_menu()), std::nullopt);
}

}  // namespace
