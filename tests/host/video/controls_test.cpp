// The dialog view without an X server: layouts, row widths, boxes and row
// comparison as tables, and frames of input through a stand-in window whose
// events come in batches and whose drawing is recorded.
#include <gtest/gtest.h>

#include <limits>

#include "host/pc/pc.h"
#include "host/video/controls.h"
#include "view_fixture.h"

namespace {

constexpr int32_t MIN32 = std::numeric_limits<int32_t>::min(), MAX32 = std::numeric_limits<int32_t>::max();

DialogRow row(DialogRowKind kind, std::string label, bool selectable = true) {
    return DialogRow{std::move(kind), std::move(label), selectable};
}
DialogRow text(std::string label) { return row(TextRow{}, std::move(label), false); }
DialogRow button(std::string label, bool selectable = true) { return row(ButtonRow{}, std::move(label), selectable); }

std::vector<DialogRow> buttons(size_t n) {
    std::vector<DialogRow> rows;
    for (size_t i = 0; i < n; ++i) rows.push_back(button("Row " + std::to_string(i)));
    return rows;
}

TEST(DialogLayout, FollowsRowsAndTitle) {
    struct Case {
        const char* what;
        DialogView view;
        float x, y, width, height, row_height, title_x, title_y;
    } cases[] = {
        {"no rows", {"T", {}}, 190, 205, 260, 70, 18, 190 + (260 - 16) / 2.0f, 217},
        {"a 20-character title", {std::string(20, 'T'), {}}, 148, 205, 344, 70, 18, 160, 217},
        {"a 40-character title", {std::string(40, 'T'), {}}, 8, 205, 624, 70, 18, 0, 217},
        {"a title of 7 characters in 14 bytes", {"\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9", {}}, 190, 205, 260, 70,
         18, 190 + (260 - 112) / 2.0f, 217},
        {"one slider", {"S", {row(SliderRow{0, 10, 5}, "Music volume")}}, 142, 205, 356, 70, 18, 142 + 170, 217},
        {"30 rows", {"R", buttons(30)}, 190, 4, 260, 30 * 14 + 52, 14, 190 + 122, 16},
        {"50 rows", {"R", buttons(50)}, 190, 4, 260, 552, 10, 190 + 122, 16},
        {"23 rows", {"R", buttons(23)}, 190, 7, 260, 23 * 18 + 52, 18, 190 + 122, 19},
        {"24 rows", {"R", buttons(24)}, 190, 10, 260, 24 * 17 + 52, 17, 190 + 122, 22},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const DialogLayout l = layout_dialog_view(k.view);
        EXPECT_EQ(l.panel_x, k.x);
        EXPECT_EQ(l.panel_y, k.y);
        EXPECT_EQ(l.panel_width, k.width);
        EXPECT_EQ(l.panel_height, k.height);
        EXPECT_EQ(l.row_height, k.row_height);
        EXPECT_EQ(l.title_x, k.title_x);
        EXPECT_EQ(l.title_y, k.title_y);
        EXPECT_EQ(l.row_count, k.view.rows.size());
        EXPECT_EQ(l.title, k.view.title);
    }
}

TEST(DialogLayout, RowWidthsPerKind) {
    struct Case {
        DialogRow row;
        uint32_t chars;
    } cases[] = {
        {text("Hello"), 5},
        {button("OK"), 2},
        {row(CheckRow{true}, "Sound"), 9},
        {row(LineRow{false}, "Slot 1"), 10},
        {row(SliderRow{0, 100, 5}, "Vol"), 30},
        {row(ChoiceRow{{}, std::nullopt}, ""), 2},
        {row(ChoiceRow{{"Low", "Medium", "High"}, 1}, "Detail"), 6 + 2 + 5 + 8 + 6},
        {row(ChoiceRow{{"gro\xc3\x9f"}, 0}, "\xc3\xa4"), 1 + 2 + 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row.label);
        EXPECT_EQ(row_width_chars(k.row), k.chars);
    }
}

TEST(DialogLayout, ButtonBoxesEndTenPixelsInsideThePanel) {
    DialogLayout l;
    l.panel_x = 100;
    l.panel_width = 300;
    EXPECT_EQ(button_widths({"OK", "Cancel", "S\xc3\xbc\xc3\x9f", ""}), (std::vector<float>{32, 64, 40, 16}));
    const auto boxes = layout_dialog_buttons(l, {"OK", "Cancel"});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].x, 294);
    EXPECT_EQ(boxes[0].width, 32);
    EXPECT_EQ(boxes[1].x, 326);
    EXPECT_EQ(boxes[1].x + boxes[1].width, 390);
    EXPECT_TRUE(layout_dialog_buttons(l, {}).empty());
}

TEST(DialogRowsEqual, ComparesEveryField) {
    const std::vector<DialogRow> base = {
        text("Title"),
        button("OK"),
        row(CheckRow{true}, "Sound"),
        row(ChoiceRow{{"Low", "High"}, 1}, "Detail"),
        row(SliderRow{0, 100, 40}, "Volume"),
        row(LineRow{true}, "Slot"),
    };
    EXPECT_TRUE(dialog_rows_equal(base, base));
    EXPECT_TRUE(dialog_rows_equal({}, {}));
    struct Change {
        const char* what;
        size_t row;
        void (*change)(DialogRow&);
    } changes[] = {
        {"label", 1, [](DialogRow& r) { r.label = "Ok"; }},
        {"kind", 1, [](DialogRow& r) { r.kind = TextRow{}; }},
        {"selectable", 1, [](DialogRow& r) { r.selectable = false; }},
        {"ticked", 2, [](DialogRow& r) { std::get<CheckRow>(r.kind).ticked = false; }},
        {"an entry", 3, [](DialogRow& r) { std::get<ChoiceRow>(r.kind).entries[0] = "low"; }},
        {"entry order", 3, [](DialogRow& r) { std::swap(std::get<ChoiceRow>(r.kind).entries[0], std::get<ChoiceRow>(r.kind).entries[1]); }},
        {"an entry more", 3, [](DialogRow& r) { std::get<ChoiceRow>(r.kind).entries.push_back("Max"); }},
        {"selected entry", 3, [](DialogRow& r) { std::get<ChoiceRow>(r.kind).selected = 0; }},
        {"no selected entry", 3, [](DialogRow& r) { std::get<ChoiceRow>(r.kind).selected.reset(); }},
        {"minimum", 4, [](DialogRow& r) { std::get<SliderRow>(r.kind).minimum = 1; }},
        {"maximum", 4, [](DialogRow& r) { std::get<SliderRow>(r.kind).maximum = 99; }},
        {"value", 4, [](DialogRow& r) { std::get<SliderRow>(r.kind).value = 41; }},
        {"line selected", 5, [](DialogRow& r) { std::get<LineRow>(r.kind).selected = false; }},
        {"a check row that is a line row", 2, [](DialogRow& r) { r.kind = LineRow{true}; }},
    };
    for (const Change& k : changes) {
        SCOPED_TRACE(k.what);
        std::vector<DialogRow> other = base;
        k.change(other[k.row]);
        EXPECT_FALSE(dialog_rows_equal(base, other));
        EXPECT_FALSE(dialog_rows_equal(other, base));
    }
    std::vector<DialogRow> shorter(base.begin(), base.end() - 1);
    EXPECT_FALSE(dialog_rows_equal(base, shorter));
}

class DialogViewInput : public ViewFixture {
protected:
    // Runs one frame per batch; every event of all frames.
    std::vector<DialogEvent> run(const DialogView& view, std::vector<std::vector<SDL_Event>> batches) {
        const size_t n = batches.size();
        frames(std::move(batches));
        std::vector<DialogEvent> all;
        for (size_t i = 0; i < n; ++i) {
            auto events = poll_dialog_view(c, view, focus);
            all.insert(all.end(), events.begin(), events.end());
        }
        EXPECT_TRUE(host().window) << "the window is back in the Host";
        return all;
    }
    // The centre of row i of the view.
    std::pair<float, float> row_centre(const DialogView& view, uint64_t i) {
        const DialogLayout l = layout_dialog_view(view);
        return {l.panel_x + l.panel_width / 2, l.panel_y + 40 + float(i) * l.row_height + l.row_height / 2};
    }
    std::vector<SDL_Event> click_at(float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
        return {button_event(true, button, x, y), button_event(false, button, x, y)};
    }

    DialogFocus focus;
};

DialogEvent activate(uint64_t row) { return {DialogEvent::Activate, 0, row, 0}; }
DialogEvent adjust(int32_t step, uint64_t row) { return {DialogEvent::Adjust, step, row, 0}; }
DialogEvent cancel() { return {DialogEvent::Cancel, 0, 0, 0}; }

const DialogView mixed_view{"Options",
                            {text("Settings"), button("Apply"), button("Greyed", false),
                             row(ChoiceRow{{"Low", "High"}, 0}, "Detail"), row(SliderRow{0, 100, 50}, "Volume"),
                             text("Footer")}};

TEST_F(DialogViewInput, FocusStartsOnTheFirstSelectableRowAndWrapsOverTheOthers) {
    EXPECT_EQ(run(mixed_view, {{}}), std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 1u);
    EXPECT_TRUE(focus.focus_set);
    struct Step {
        SDL_Keycode key;
        uint64_t focus;
    } steps[] = {{SDLK_DOWN, 3}, {SDLK_DOWN, 4}, {SDLK_DOWN, 1}, {SDLK_UP, 4}, {SDLK_UP, 3}, {SDLK_UP, 1}};
    for (const Step& s : steps) {
        run(mixed_view, {{key_down(s.key)}});
        EXPECT_EQ(focus.focus, s.focus);
    }
    // Key repeats move too; the releases give nothing.
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_DOWN), key_down(SDLK_DOWN, true), key_up(SDLK_DOWN)}}),
              std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 4u);
}

TEST_F(DialogViewInput, OneSelectableRowKeepsTheFocusAndAFocusOnAGreyRowMoves) {
    const DialogView one{"One", {text("a"), button("Only"), text("b")}};
    run(one, {{key_down(SDLK_DOWN)}, {key_down(SDLK_UP)}});
    EXPECT_EQ(focus.focus, 1u);
    focus.focus = 2;  // the view changed under the focus
    run(one, {{}});
    EXPECT_EQ(focus.focus, 1u);
    focus.focus = 7;
    run(one, {{}});
    EXPECT_EQ(focus.focus, 1u);
}

TEST_F(DialogViewInput, ViewsWithoutSelectableRowsGiveOnlyCancel) {
    EXPECT_EQ(run(DialogView{"Empty", {}}, {press(SDLK_RETURN)}), std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 0u);
    const DialogView texts{"Texts", {text("a"), text("b")}};
    EXPECT_EQ(run(texts, {press(SDLK_RETURN), press(SDLK_RIGHT), press(SDLK_ESCAPE)}), std::vector<DialogEvent>{cancel()});
}

TEST_F(DialogViewInput, KeysActivateOnReleaseAndEscapeCancelsOnRelease) {
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_RETURN)}}), std::vector<DialogEvent>{});
    EXPECT_EQ(run(mixed_view, {{key_up(SDLK_RETURN)}}), std::vector<DialogEvent>{activate(1)});
    EXPECT_EQ(run(mixed_view, {press(SDLK_SPACE), press(SDLK_KP_ENTER)}),
              (std::vector<DialogEvent>{activate(1), activate(1)}));
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_ESCAPE)}}), std::vector<DialogEvent>{});
    EXPECT_EQ(run(mixed_view, {{key_up(SDLK_ESCAPE)}}), std::vector<DialogEvent>{cancel()});
    EXPECT_TRUE(focus.held_keys.empty());
    EXPECT_TRUE(focus.deferred_events.empty());
}

TEST_F(DialogViewInput, LeftAndRightAdjustChoicesAndSlidersOnly) {
    EXPECT_EQ(run(mixed_view, {press(SDLK_RIGHT)}), std::vector<DialogEvent>{}) << "a button";
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_DOWN), key_down(SDLK_RIGHT), key_down(SDLK_LEFT)}}),
              (std::vector<DialogEvent>{adjust(1, 3), adjust(-1, 3)}));
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_DOWN), key_down(SDLK_LEFT, true)}}),
              (std::vector<DialogEvent>{adjust(-1, 4)}));
}

TEST_F(DialogViewInput, ReleasesOfEarlierPressesAreDeferredForTheGame) {
    const auto events = run(mixed_view, {{key_up(SDLK_ESCAPE), key_up('a'), button_event(false, SDL_BUTTON_LEFT, 0, 0),
                                          pad_up(SDL_GAMEPAD_BUTTON_EAST),
                                          gamepad_event(SDL_EVENT_GAMEPAD_REMOVED, 0, 0, 9)}});
    EXPECT_EQ(events, std::vector<DialogEvent>{}) << "an Escape that went down before the view doesn't cancel";
    ASSERT_EQ(focus.deferred_events.size(), 5u);
    EXPECT_EQ(focus.deferred_events[0].key.key, SDLK_ESCAPE);
    EXPECT_EQ(focus.deferred_events[1].key.key, SDL_Keycode('a'));
    EXPECT_EQ(focus.deferred_events[2].type, SDL_EVENT_MOUSE_BUTTON_UP);
    EXPECT_EQ(focus.deferred_events[3].type, SDL_EVENT_GAMEPAD_BUTTON_UP);
    EXPECT_EQ(focus.deferred_events[4].type, SDL_EVENT_GAMEPAD_REMOVED);
}

TEST_F(DialogViewInput, RepeatsOfAKeyHeldSinceBeforeTheViewMoveButLeaveItTheGames) {
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_DOWN, true), key_down(SDLK_DOWN, true), key_up(SDLK_DOWN)}}),
              std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 4u) << "each repeat moved the focus";
    ASSERT_EQ(focus.deferred_events.size(), 1u) << "the release belongs to the game";
    EXPECT_EQ(focus.deferred_events[0].key.key, SDLK_DOWN);
    EXPECT_EQ(run(mixed_view, {{key_down(SDLK_ESCAPE), key_down(SDLK_ESCAPE, true), key_up(SDLK_ESCAPE)}}),
              std::vector<DialogEvent>{cancel()})
        << "a key that went down in the view stays the view's while it repeats";
}

TEST_F(DialogViewInput, EndDialogInputHandsTheDeferredReleasesToTheGame) {
    host().machine_tick = true;  // a DOS program: keys reach its keyboard queue
    begin_dialog_input(c, focus);
    EXPECT_EQ(sdl_calls.relative, std::vector<bool>{false});
    EXPECT_EQ(fake_screen.cursor_shown, 1);
    EXPECT_FALSE(window().relative_mouse);
    // A key held before the view opened comes up while it is shown.
    run(mixed_view, {{key_event(false, 4, 'a')}});
    EXPECT_TRUE(host().pc->scancodes.empty());
    window().last_source = 0;
    window().last_frame_count = 9;
    end_dialog_input(c, focus);
    EXPECT_EQ(host().pc->scancodes, std::deque<uint8_t>{0x9E});
    EXPECT_TRUE(focus.deferred_events.empty());
    EXPECT_EQ(fake_screen.cursor_hidden, 1);
    EXPECT_EQ(window().last_source, 2);
    EXPECT_EQ(window().last_frame_count, 0u);
}

TEST_F(DialogViewInput, AClickCountsOnlyWhereItWentDown) {
    const auto [x, y1] = row_centre(mixed_view, 1);
    const auto y3 = row_centre(mixed_view, 3).second;
    EXPECT_EQ(run(mixed_view, {{button_event(true, SDL_BUTTON_LEFT, x, y1), button_event(false, SDL_BUTTON_LEFT, x, y3)}}),
              std::vector<DialogEvent>{}) << "down on one row, up on another";
    EXPECT_FALSE(focus.pressed);
    EXPECT_EQ(run(mixed_view, {click_at(x, y1)}), std::vector<DialogEvent>{activate(1)});
    const auto y2 = row_centre(mixed_view, 2).second;
    EXPECT_EQ(run(mixed_view, {click_at(x, y2)}), std::vector<DialogEvent>{}) << "a greyed row";
    const auto y0 = row_centre(mixed_view, 0).second;
    EXPECT_EQ(run(mixed_view, {click_at(x, y0)}), std::vector<DialogEvent>{}) << "a text row";
    const DialogLayout l = layout_dialog_view(mixed_view);
    EXPECT_EQ(run(mixed_view, {click_at(l.panel_x + 3, y1)}), std::vector<DialogEvent>{}) << "left of the rows";
    EXPECT_EQ(run(mixed_view, {click_at(l.panel_x + l.panel_width - 4, y1)}), std::vector<DialogEvent>{});
    EXPECT_EQ(run(mixed_view, {click_at(l.panel_x + 4, y1)}), std::vector<DialogEvent>{activate(1)});
    EXPECT_EQ(run(mixed_view, {click_at(x, y0, SDL_BUTTON_RIGHT)}), std::vector<DialogEvent>{cancel()});
    EXPECT_EQ(run(mixed_view, {click_at(x, y0, SDL_BUTTON_MIDDLE)}), std::vector<DialogEvent>{});
}

TEST_F(DialogViewInput, MotionMovesTheFocusToSelectableRows) {
    const auto [x, y3] = row_centre(mixed_view, 3);
    run(mixed_view, {{motion_event(x, y3)}});
    EXPECT_EQ(focus.focus, 3u);
    run(mixed_view, {{motion_event(x, row_centre(mixed_view, 2).second)}});
    EXPECT_EQ(focus.focus, 3u) << "a greyed row takes no focus";
    run(mixed_view, {{motion_event(5, y3 + 1000)}});
    EXPECT_EQ(focus.focus, 3u);
}

TEST_F(DialogViewInput, AClickOnAChoicePicksTheEntryUnderIt) {
    const DialogView view{"C", {row(ChoiceRow{{"Low", "Medium", "High"}, std::nullopt}, "Detail")}};
    const DialogLayout l = layout_dialog_view(view);
    const auto boxes = layout_dialog_buttons(l, {"Low", "Medium", "High"});
    const float y = row_centre(view, 0).second;
    EXPECT_EQ(run(view, {click_at(boxes[1].x, y)}), (std::vector<DialogEvent>{{DialogEvent::Pick, 0, 0, 1}}));
    EXPECT_EQ(run(view, {click_at(boxes[2].x + boxes[2].width - 0.5f, y)}),
              (std::vector<DialogEvent>{{DialogEvent::Pick, 0, 0, 2}}));
    EXPECT_EQ(run(view, {click_at(boxes[0].x - 1, y)}), std::vector<DialogEvent>{}) << "the label, no box";
}

TEST_F(DialogViewInput, AClickOnASliderSetsTheValueThere) {
    struct Case {
        int32_t minimum, maximum;
        float at;  // pixels from the track's start
        int32_t value;
    } cases[] = {
        {0, 100, 80, 50},
        {0, 100, -5, 0},
        {0, 100, 0, 0},
        {0, 100, 160, 100},
        {0, 100, 170, 100},
        {0, 100, 1, 1},  // 0.625 rounds up
        {0, 3, 80, 2},   // 1.5 rounds away from zero
        {-3, 0, 80, -1}, // -1.5 + ... : -3 + 1.5 rounded to 2
        {5, 5, 100, 5},
        {MIN32, MAX32, 0, MIN32},
        {MIN32, MAX32, 160, MAX32},
        {MIN32, MAX32, 80, 0},
        {MIN32, MAX32, 200, MAX32},
        {MAX32, MIN32, 160, MIN32},  // a range given backwards stays between its ends
        {10, 0, 0, 10},
        {10, 0, 80, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.minimum << ".." << k.maximum << " at " << k.at);
        const DialogView view{"S", {row(SliderRow{k.minimum, k.maximum, k.minimum}, "Level")}};
        const DialogLayout l = layout_dialog_view(view);
        const float t = l.panel_x + l.panel_width - 210;
        EXPECT_EQ(run(view, {click_at(t + k.at, row_centre(view, 0).second)}),
                  (std::vector<DialogEvent>{{DialogEvent::Set, k.value, 0, 0}}));
    }
}

TEST_F(DialogViewInput, TheKnobSitsWhereTheValueIs) {
    struct Case {
        int32_t minimum, maximum, value;
        float offset;
    } cases[] = {
        {0, 100, 0, 0},        {0, 100, 100, 160},     {0, 100, 50, 80},   {0, 3, 1, 53},
        {0, 3, 2, 107},        {5, 5, 5, 0},           {10, 0, 5, 0},      {MIN32, MAX32, MIN32, 0},
        {MIN32, MAX32, MAX32, 160}, {MIN32, MAX32, 0, 80}, {MIN32, MAX32, -1, 80},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.minimum << ".." << k.maximum << " = " << k.value);
        const DialogView view{"S", {row(SliderRow{k.minimum, k.maximum, k.value}, "Level")}};
        const DialogLayout l = layout_dialog_view(view);
        fake_screen.ops.clear();
        draw_list_panel(window(), view, l, 0);
        const float t = l.panel_x + l.panel_width - 210;
        bool found = false;
        for (const DrawOp& op : fake_screen.last_picture())
            if (op.kind == DrawOp::Fill && op.w == 5) {
                found = true;
                EXPECT_EQ(op.x, t + k.offset - 2);
                EXPECT_EQ(op.y, l.panel_y + 42);
                EXPECT_EQ(op.h, l.row_height - 4);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(DialogViewInput, TheControllerMovesActivatesAndCancels) {
    using P = std::vector<SDL_Event>;
    EXPECT_EQ(run(mixed_view, {P{pad_down(SDL_GAMEPAD_BUTTON_DPAD_DOWN), pad_up(SDL_GAMEPAD_BUTTON_DPAD_DOWN)}}),
              std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 3u);
    EXPECT_EQ(run(mixed_view, {P{pad_down(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), pad_down(SDL_GAMEPAD_BUTTON_DPAD_LEFT)}}),
              (std::vector<DialogEvent>{adjust(1, 3), adjust(-1, 3)}));
    EXPECT_EQ(run(mixed_view, {P{pad_down(SDL_GAMEPAD_BUTTON_DPAD_UP)}}), std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 1u);
    EXPECT_EQ(run(mixed_view, {P{pad_down(SDL_GAMEPAD_BUTTON_SOUTH)}, P{pad_up(SDL_GAMEPAD_BUTTON_SOUTH)}}),
              std::vector<DialogEvent>{activate(1)});
    EXPECT_EQ(run(mixed_view, {P{pad_down(SDL_GAMEPAD_BUTTON_EAST), pad_up(SDL_GAMEPAD_BUTTON_EAST),
                                 pad_down(SDL_GAMEPAD_BUTTON_START), pad_up(SDL_GAMEPAD_BUTTON_START)}}),
              (std::vector<DialogEvent>{cancel(), cancel()}));
    run(mixed_view, {P{gamepad_event(SDL_EVENT_GAMEPAD_ADDED, 0, 0, 7)}});
    EXPECT_EQ(fake_screen.gamepads_opened, std::vector<SDL_JoystickID>{7});
    EXPECT_EQ(focus.held_controller_buttons, (1u << 11) | (1u << 13) | (1u << 14)) << "pressed and not let go";
}

TEST_F(DialogViewInput, WithoutAWindowNothingHappens) {
    host().window.reset();
    frames({press(SDLK_ESCAPE)});
    EXPECT_TRUE(poll_dialog_view(c, mixed_view, focus).empty());
    snapshot_dialog_view(c, mixed_view, "none");
    EXPECT_FALSE(std::filesystem::exists("none.png"));
    EXPECT_EQ(fake_screen.frames.size(), 1u) << "no event was taken";
}

TEST_F(DialogViewInput, TheFocusedRowIsHighlightedAndGreyRowsAreGrey) {
    const DialogLayout l = layout_dialog_view(mixed_view);
    draw_list_panel(window(), mixed_view, l, 1);
    const auto ops = fake_screen.last_picture();
    auto text_at = [&](const std::string& text) -> const DrawOp* {
        for (const DrawOp& op : ops)
            if (op.kind == DrawOp::Text && op.text == text) return &op;
        return nullptr;
    };
    const DrawOp* title = text_at("Options");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->scale, 2);
    EXPECT_EQ(title->x, std::floor(l.title_x / 2));
    EXPECT_EQ(title->y, l.title_y / 2);
    EXPECT_TRUE(title->coloured(255, 220, 120));
    const DrawOp* apply = text_at("Apply");
    ASSERT_TRUE(apply);
    EXPECT_TRUE(apply->coloured(20, 20, 20));
    EXPECT_EQ(apply->x, l.panel_x + 10);
    EXPECT_EQ(apply->y, l.panel_y + 40 + 18 + 5);
    EXPECT_TRUE(text_at("Greyed")->coloured(110, 116, 130));
    EXPECT_TRUE(text_at("Settings")->coloured(190, 196, 210));
    EXPECT_TRUE(text_at("Volume")->coloured(230, 230, 230));
    EXPECT_TRUE(text_at("50")->coloured(255, 220, 120));
    EXPECT_TRUE(text_at("Low")->coloured(255, 220, 120)) << "the selected entry";
    EXPECT_TRUE(text_at("High")->coloured(230, 230, 230));
    bool highlight = false;
    for (const DrawOp& op : ops)
        highlight |= op.kind == DrawOp::Fill && op.coloured(230, 180, 70) && op.x == l.panel_x + 4 &&
                     op.y == l.panel_y + 58 && op.w == l.panel_width - 8 && op.h == 18;
    EXPECT_TRUE(highlight);
    EXPECT_EQ(ops.front().kind, DrawOp::Clear);
    EXPECT_TRUE(ops.front().coloured(0, 0, 0, 255)) << "the SDL renderer clears to opaque black";
    EXPECT_EQ(fake_screen.blend, SDL_BLENDMODE_NONE);
    EXPECT_EQ(fake_screen.scale, 1);
}

}  // namespace
