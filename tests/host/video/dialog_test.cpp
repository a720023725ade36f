// The yes/no question without an X server: wrapping and layout as tables,
// and the modal loop driven through a stand-in window.
#include <gtest/gtest.h>

#include "host/audio/audio.h"
#include "host/video/dialog.h"
#include "host/video/menu_nodes.h"
#include "view_fixture.h"

namespace {

std::string repeated(const std::string& word, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

TEST(QuestionLayout, WrapsWordsIntoLinesOfAtMost52Bytes) {
    std::string e_acute_26;  // 26 characters in 52 bytes
    for (int i = 0; i < 26; ++i) e_acute_26 += "\xc3\xa9";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"no text", "", {}},
        {"only white space", " \t\r\n ", {}},
        {"60 letters without blanks", std::string(60, 'x'), {std::string(60, 'x')}},
        {"30 words of one letter", repeated("a", 30), {repeated("a", 26), repeated("a", 4)}},
        {"exactly 52 bytes", std::string(25, 'a') + " " + std::string(26, 'b'),
         {std::string(25, 'a') + " " + std::string(26, 'b')}},
        {"53 bytes", std::string(25, 'a') + " " + std::string(27, 'b'), {std::string(25, 'a'), std::string(27, 'b')}},
        {"bytes, not characters", e_acute_26 + " x", {e_acute_26, "x"}},
        {"runs of Unicode white space", "one\ntwo\xc2\xa0three\xe3\x80\x80" "four  five\t\r\n",
         {"one two three four five"}},
        {"a long word between short ones", "a " + std::string(53, 'w') + " b", {"a", std::string(53, 'w'), "b"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QuestionLayout l = layout_question("Title", k.text);
        ASSERT_EQ(l.lines.size(), k.lines.size());
        for (size_t i = 0; i < l.lines.size(); ++i) {
            EXPECT_EQ(l.lines[i].text, k.lines[i]);
            EXPECT_EQ(l.lines[i].x, 110);
            EXPECT_EQ(l.lines[i].y, l.panel_y + 56 + 12 * float(i));
        }
    }
}

TEST(QuestionLayout, PanelTitleAndButtons) {
    struct Case {
        const char* what;
        std::string title, text;
        float panel_y, height, title_x;
    } cases[] = {
        {"no text", "Quit?", "", 176, 128, 280},
        {"one line", "Quit?", "Really?", 170, 140, 280},
        {"20 lines", "Save", repeated(std::string(52, 'l'), 20), 56, 368, 288},
        {"60 lines start above the screen", "Save", repeated(std::string(52, 'l'), 60), -184, 848, 288},
        {"a title of 30 characters", std::string(30, 'T'), "", 176, 128, 110},
        {"a title of 25 characters", std::string(25, 'T'), "", 176, 128, 120},
        {"a title of 5 characters in 7 bytes", "\xc3\x9c" "ber" "\xc3\xa4", "", 176, 128, 280},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QuestionLayout l = layout_question(k.title, k.text);
        EXPECT_EQ(l.panel_x, 90);
        EXPECT_EQ(l.panel_width, 460);
        EXPECT_EQ(l.panel_y, k.panel_y);
        EXPECT_EQ(l.panel_height, k.height);
        EXPECT_EQ(l.title_x, k.title_x);
        EXPECT_EQ(l.title_y, k.panel_y + 20);
        const float buttons = k.panel_y + 76 + 12 * float(l.lines.size());
        EXPECT_EQ(l.yes_x, 140);
        EXPECT_EQ(l.no_x, 340);
        EXPECT_EQ(l.yes_y, buttons);
        EXPECT_EQ(l.no_y, buttons);
        EXPECT_EQ(l.yes_width, 160);
        EXPECT_EQ(l.no_width, 160);
        EXPECT_EQ(l.yes_height, 32);
        EXPECT_EQ(l.no_height, 32);
    }
}

class QuestionLoop : public ViewFixture {
protected:
    bool ask(std::vector<std::vector<SDL_Event>> batches) {
        frames(std::move(batches));
        const bool answer = run_question(c, "Quit?", "Do you want to stop playing?", "Yes", "No");
        EXPECT_TRUE(host().window) << "the window is back in the Host";
        return answer;
    }
    QuestionLayout layout() { return layout_question("Quit?", "Do you want to stop playing?"); }
    std::vector<SDL_Event> click(float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
        return {button_event(true, button, x, y), button_event(false, button, x, y)};
    }
};

SDL_Event stick(uint8_t axis, int16_t value) { return gamepad_event(SDL_EVENT_GAMEPAD_AXIS_MOTION, axis, value); }

TEST_F(QuestionLoop, KeysSelectAndAnswer) {
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        bool answer;
    } cases[] = {
        {"Return at once answers no", {keys({SDLK_RETURN})}, false},
        {"Left, then Return", {keys({SDLK_LEFT}), keys({SDLK_RETURN})}, true},
        {"Tab twice", {keys({SDLK_TAB, SDLK_TAB, SDLK_SPACE})}, false},
        {"Tab held down toggles once", {{key_down(SDLK_TAB), key_down(SDLK_TAB, true), key_down(SDLK_TAB, true),
                                         key_up(SDLK_TAB)}, keys({SDLK_KP_ENTER})}, true},
        {"Up, then Down", {keys({SDLK_UP, SDLK_DOWN, SDLK_RETURN})}, false},
        {"Up alone", {keys({SDLK_UP, SDLK_RETURN})}, true},
        {"Left, then Right", {keys({SDLK_LEFT, SDLK_RIGHT, SDLK_RETURN})}, false},
        {"Escape on yes", {keys({SDLK_LEFT, SDLK_ESCAPE})}, false},
        {"a repeated Return that went down before", {{key_up(SDLK_LEFT), key_down(SDLK_RETURN, true),
                                                      key_up(SDLK_RETURN)}, keys({SDLK_LEFT, SDLK_RETURN})}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(ask(k.frames), k.answer);
    }
}

TEST_F(QuestionLoop, TheMouseAnswersWithTheButtonItWentDownAndCameUpIn) {
    const QuestionLayout l = layout();
    const float yes_x = l.yes_x + 10, no_x = l.no_x + 150, y = l.yes_y + 16;
    EXPECT_TRUE(ask({click(yes_x, y)}));
    EXPECT_FALSE(ask({click(no_x, y)}));
    EXPECT_TRUE(ask({{button_event(true, SDL_BUTTON_LEFT, yes_x, y), button_event(false, SDL_BUTTON_LEFT, no_x, y)},
                     keys({SDLK_RETURN})}))
        << "down in yes selected it; coming up in no answered nothing";
    EXPECT_TRUE(ask({click(yes_x, y, SDL_BUTTON_RIGHT), {motion_event(yes_x, y)}, click(no_x, y, SDL_BUTTON_RIGHT),
                     keys({SDLK_RETURN})}))
        << "the right button never answers; the pointer over yes selected it";
    EXPECT_FALSE(ask({{motion_event(l.yes_x + 160, y)}, click(l.yes_x - 1, y), keys({SDLK_RETURN})}))
        << "the gap between the buttons and the space left of them are no button";
}

TEST_F(QuestionLoop, TheStickSelectsWithALatch) {
    struct Case {
        const char* what;
        std::vector<int16_t> values;
        bool answer;
    } cases[] = {
        {"fully left", {-32767}, true},
        {"left, then right without coming back", {-32767, 32767}, true},
        {"left, half back, then right", {-32767, 13000, 32767}, true},
        {"left, back to the middle, then right", {-32767, 9000, 32767}, false},
        {"a little left", {-16000}, false},
        {"just far enough", {-16384}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Frame moves;
        for (int16_t v : k.values) moves.push_back(stick(0, v));
        EXPECT_EQ(ask({moves, {pad_down(SDL_GAMEPAD_BUTTON_SOUTH), pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}), k.answer);
    }
}

TEST_F(QuestionLoop, TheLastPositionOfEachAxisReachesTheGameAfterwards) {
    EXPECT_TRUE(ask({{stick(0, -32767), stick(1, 100), stick(0, -16384), stick(7, 32767), stick(3, 32767)},
                     {pad_down(SDL_GAMEPAD_BUTTON_SOUTH), pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}));
    const ControllerState& pad = host().controller;
    EXPECT_FLOAT_EQ(pad.left_x, -16384 / 32767.0f);
    EXPECT_FLOAT_EQ(pad.left_y, 100 / 32767.0f);
    EXPECT_FLOAT_EQ(pad.right_y, 1.0f);
    EXPECT_EQ(pad.right_x, 0.0f);
}

TEST_F(QuestionLoop, ThePadSelectsAndAnswers) {
    using F = Frame;
    EXPECT_TRUE(ask({F{pad_down(SDL_GAMEPAD_BUTTON_DPAD_LEFT), pad_down(SDL_GAMEPAD_BUTTON_SOUTH),
                       pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}));
    EXPECT_FALSE(ask({F{pad_down(SDL_GAMEPAD_BUTTON_DPAD_UP), pad_down(SDL_GAMEPAD_BUTTON_DPAD_DOWN),
                        pad_down(SDL_GAMEPAD_BUTTON_SOUTH), pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}));
    EXPECT_FALSE(ask({F{pad_down(SDL_GAMEPAD_BUTTON_DPAD_LEFT), pad_down(SDL_GAMEPAD_BUTTON_DPAD_RIGHT),
                        pad_down(SDL_GAMEPAD_BUTTON_SOUTH), pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}));
    EXPECT_FALSE(ask({F{pad_down(SDL_GAMEPAD_BUTTON_DPAD_LEFT), pad_down(SDL_GAMEPAD_BUTTON_EAST),
                        pad_up(SDL_GAMEPAD_BUTTON_EAST)}}));
    EXPECT_FALSE(ask({F{pad_down(SDL_GAMEPAD_BUTTON_DPAD_UP), pad_up(SDL_GAMEPAD_BUTTON_SOUTH),
                        pad_down(SDL_GAMEPAD_BUTTON_START), pad_up(SDL_GAMEPAD_BUTTON_START)}}))
        << "a south release that went down before the question answers nothing";
}

TEST_F(QuestionLoop, TheSelectedButtonIsDrawnHighlighted) {
    ask({keys({SDLK_LEFT}), keys({SDLK_RETURN})});
    const QuestionLayout l = layout();
    bool yes_filled = false, no_filled = false, veil = false;
    for (const DrawOp& op : fake_screen.last_picture()) {
        if (op.kind == DrawOp::Fill && op.x == 140 && op.y == l.yes_y && op.w == 160 && op.h == 32)
            yes_filled = op.coloured(230, 180, 70);
        if (op.kind == DrawOp::Fill && op.x == 340 && op.y == l.no_y) no_filled = op.coloured(60, 66, 82);
        if (op.kind == DrawOp::Fill && op.w == 640 && op.h == 480) veil = op.coloured(0, 0, 0, 150);
        if (op.kind == DrawOp::Text && op.text == "Yes") {
            EXPECT_TRUE(op.coloured(20, 20, 20));
            EXPECT_EQ(op.x, 140 + (160 - 24) / 2);
            EXPECT_EQ(op.y, l.yes_y + 12);
        }
        if (op.kind == DrawOp::Text && op.text == "No") {
            EXPECT_TRUE(op.coloured(230, 230, 230));
            EXPECT_EQ(op.x, 340 + (160 - 16) / 2);
        }
        if (op.kind == DrawOp::Text && op.text == "Quit?") {
            EXPECT_EQ(op.scale, 2);
            EXPECT_EQ(op.x, l.title_x / 2);
        }
    }
    EXPECT_TRUE(yes_filled);
    EXPECT_TRUE(no_filled);
    EXPECT_TRUE(veil);
}

TEST_F(QuestionLoop, SoundStandsStillWhileAQuestionIsOpen) {
    window().vsync = false;
    SoundChannel& channel = play_test_sample(host());
    mix_audio(c);
    const double before = channel.position;
    EXPECT_FALSE(ask({{}, {}, {}, {}, keys({SDLK_RETURN})}));
    EXPECT_EQ(channel.position, before);
}

TEST_F(QuestionLoop, QuittingEndsTheProcessWithZero) {
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    EXPECT_EXIT(ask({{quit}}), testing::ExitedWithCode(0), "");
}

TEST_F(QuestionLoop, TheBridgeAnswersFromTheScriptWhenOneRuns) {
    frames({keys({SDLK_LEFT, SDLK_RETURN})});
    EXPECT_TRUE(ask_question(c, "Quit?", "Sure?", "Yes", "No")) << "no script: the player answers";
    // The stand-in window has no read-back, and says so.
    const std::string no_read_back = "question not saved as question.png: the game window can't be read back\n";
    struct Case {
        bool window, answer;
        std::string line;
    } cases[] = {{true, true, "question: Quit? Yes\n" + no_read_back},
                 {true, false, "question: Quit? No\n" + no_read_back},
                 {false, true, "question: Quit? Yes\n"},
                 {false, false, "question: Quit? No\n"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.window << k.answer);
        host().script.reset(new ScriptRunner(k.window ? "wait:1" : "", ""));
        host().script->answer = k.answer;
        if (!k.window) host().window.reset();
        fake_screen.ops.clear();
        fake_screen.frames.clear();
        frames({keys({SDLK_LEFT, SDLK_RETURN})});
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ask_question(c, "Quit?", "Sure?", "Yes", "No"), k.answer);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), k.line);
        EXPECT_EQ(fake_screen.frames.size(), 1u) << "no input was read";
        EXPECT_EQ(fake_screen.ops.empty(), !k.window) << "with a window the question is drawn once";
    }
}

}  // namespace
