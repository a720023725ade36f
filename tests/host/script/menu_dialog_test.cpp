// The script's steps on the window menu and the runtime dialogs: the menu
// tree printed line by line, items chosen by path, and the dialog actions
// that find no open dialog.
#include <gtest/gtest.h>

#include <deque>

#include "host/user32/win32.h"
#include "host/video/menu.h"
#include "host/video/menu_nodes.h"
#include "script_fixture.h"

namespace {

constexpr uint32_t WM_COMMAND = 0x111;


// File: Open, a greyed Save, a line, Recent (a popup of two), Quit; Options:
// a ticked Sound and an empty level.
std::vector<MenuNode> test_menu() {
    return {
        menu_popup("File", {menu_item("Open", 0x3e9), menu_item("Save", 0x3ea, "", true), menu_separator(),
                       menu_popup("Recent", {menu_item("One", 0x7d1), menu_item("Two", 0x7d2)}), menu_item("Quit", 0x3eb)}),
        menu_popup("Options", {menu_item("Sound", 0x12c, "", false, true), menu_popup("Empty", {})}),
    };
}

class MenuSteps : public ScriptFixture {
protected:
    void give_window_menu() {
        c.host->window_menu = 0x104;
        c.host->win32->menus[0x104] = test_menu();
    }
    std::string run(std::string_view text) {
        use_script(text);
        return printed_by([&] { run_script_steps(c); });
    }
    std::deque<QueuedMessage> take_messages() { return std::exchange(c.host->message_queue, {}); }
};

TEST_F(MenuSteps, MenuPrintsEveryNodeDepthFirstWithItsFlags) {
    give_window_menu();
    EXPECT_EQ(run("menu"),
              "menu 0 File 0\n"
              "menu   0 Open 3e9\n"
              "menu   1 Save 3ea greyed\n"
              "menu   2 line\n"
              "menu   3 Recent 0\n"
              "menu     0 One 7d1\n"
              "menu     1 Two 7d2\n"
              "menu   4 Quit 3eb\n"
              "menu 1 Options 0\n"
              "menu   0 Sound 12c ticked\n"
              "menu   1 Empty 0\n");
    MenuNode both = menu_item("Both", 0xff, "", true, true);
    c.host->win32->menus[0x104] = {both};
    EXPECT_EQ(run("menu"), "menu 0 Both ff greyed ticked\n");
}

TEST_F(MenuSteps, MenuWithoutAWindowMenuSaysSo) {
    EXPECT_EQ(run("menu"), "the window has no menu\n");
    c.host->win32->menus[0x104] = test_menu();  // a menu, but not the window's
    EXPECT_EQ(run("menu"), "the window has no menu\n");
}

TEST_F(MenuSteps, PickPostsTheCommandOfAnItemReachedByItsPath) {
    give_window_menu();
    struct Case {
        const char* step;
        const char* line;
        std::optional<uint32_t> command;
    } cases[] = {
        {"pick:0,0", "picked Open (3e9)\n", 0x3e9},
        {"pick:0,3,1", "picked Two (7d2)\n", 0x7d2},
        {"pick:1,0", "picked Sound (12c)\n", 0x12c},
        {"pick:+0,4", "picked Quit (3eb)\n", 0x3eb},
        {"pick:0", "nothing to pick at 0\n", std::nullopt},          // a popup
        {"pick:0,3", "nothing to pick at 0,3\n", std::nullopt},      // a popup
        {"pick:0,1", "nothing to pick at 0,1\n", std::nullopt},      // greyed
        {"pick:0,2", "nothing to pick at 0,2\n", std::nullopt},      // a separator
        {"pick:2", "nothing to pick at 2\n", std::nullopt},          // past the end
        {"pick:0,0,0", "nothing to pick at 0,0,0\n", std::nullopt},  // below an item
        {"pick:x,0", "nothing to pick at x,0\n", std::nullopt},      // a bad index spoils the rest
        {"pick:-1", "nothing to pick at -1\n", std::nullopt},
        {"pick:0,", "nothing to pick at 0,\n", std::nullopt},
        {"pick:18446744073709551616", "nothing to pick at 18446744073709551616\n", std::nullopt},
        {"pick", "nothing to pick at \n", std::nullopt},
        {"pick:", "nothing to pick at \n", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        EXPECT_EQ(run(k.step), k.line);
        const auto messages = take_messages();
        if (k.command) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].message, WM_COMMAND);
            EXPECT_EQ(messages[0].wparam, *k.command);
            EXPECT_EQ(messages[0].lparam, 0u);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(MenuSteps, PickWithoutAWindowMenuPicksNothing) {
    EXPECT_EQ(run("pick:0"), "nothing to pick at 0\n");
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(MenuSteps, DialogActionsWithoutAnOpenDialogSaySo) {
    for (std::string_view text : {"press:3e8", "press", "slide:3e8,-5", "slide:3e8", "line:1,2", "line:zz,1"}) {
        SCOPED_TRACE(text);
        const std::string out = run(text);
        EXPECT_NE(out.find(fmt::format("no dialog is open for {}\n", text)), std::string::npos) << out;
    }
}

}  // namespace
