/*
 * Checks the view built from a dialog's controls and what happens when a row of it is used. A view
 * consists of rows and a parallel list of actions that lead from a row back to its control. The
 * tests compare the view's text, send events by row number, then look at the controls and at the
 * messages the dialog procedure got. Scripted actions, which name a control by id instead of by
 * row, and the text helpers are tested at the end.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "dialog_fixture.h"
#include "host/dialog_box/dialog_view.h"

namespace {

using ::testing::ElementsAre;

constexpr uint32_t BS_DEFPUSHBUTTON = 1, BS_AUTOCHECKBOX = 3, BS_RADIOBUTTON = 4, BS_GROUPBOX = 7,
                   BS_AUTORADIOBUTTON = 9, WS_DISABLED = 0x08000000;
constexpr uint32_t WM_COMMAND = 0x111, WM_HSCROLL = 0x114, WM_VSCROLL = 0x115;

DialogItem slider(uint32_t id, int32_t y, uint32_t extra = 0) { return item("msctls_trackbar32", id, 50, y, 15, extra); }

class View : public ::testing::Test, public DialogFixture {
protected:
    // Built afresh on each call, so changes a test makes directly to the controls show up in the
    // next view.
    BuiltDialogView view(uint32_t dlg) { return build_dialog_view(dialog(dlg)); }
    std::string text_of(uint32_t dlg) { return dialog_view_text(view(dlg).view); }
    // Rows are numbered from 0 in the order of the printed text. The actions come from a view
    // built just before the event, so they match the current controls. The value is for Adjust and
    // Set, the entry for Pick; other kinds leave them at 0.
    void event(uint32_t dlg, uint32_t kind, uint64_t row, int32_t value = 0, uint64_t entry = 0) {
        DialogEvent e;
        e.kind = kind;
        e.row = row;
        e.value = value;
        e.entry = entry;
        apply_dialog_event(c, dlg, view(dlg).actions, e);
    }
};

TEST_F(View, WordsAndASliderShareALineWithin8Units) {
    // The words span 10 to 18 and the slider 8 to 23, so their middles are about 1 unit apart and
    // the words become the slider's label.
    const uint32_t near = open({words(1, "&Volume", 0, 10), slider(2, 8)});
    EXPECT_EQ(text_of(near), "dialog \"Test\":\n  Volume: 0 of 0 to 100\n");
    // The tops are just 6 units apart, but the middles, at 14 and about 23, are 9 apart. The
    // slider gets a line of its own with an empty label.
    const uint32_t far = open({words(1, "Volume", 0, 10), slider(2, 16)});
    EXPECT_EQ(text_of(far), "dialog \"Test\":\n  Volume\n  : 0 of 0 to 100\n");
}

TEST_F(View, RowsFollowTheControlsKinds) {
    // The rows follow the controls' positions, not the order of this list. The Sound words come
    // after their checkbox here but lie to its left, and so become its label.
    const uint32_t dlg = open({
        button(1, "&Group", BS_GROUPBOX, 0, 20),  // a frame's title comes before its line
        button(2, "", BS_GROUPBOX, 0, 0),         // a frame without text makes no row
        words(3, "First line\r\nSecond &line\n", 0, 0, 16),
        button(4, "Auto", BS_AUTOCHECKBOX, 0, 16),
        words(5, "Name\tof", 0, 40),
        words(6, "it", 40, 40),
        item("Edit", 7, 80, 40, 8, 0, "Bob & co"),
        item("ListBox", 8, 0, 60, 30, 1),
        item("Static", 9, 0, 100, 8, 3),  // a picture makes no row
        button(10, "&OK", BS_DEFPUSHBUTTON, 0, 120),
        button(11, "Later", 0, 60, 120, WS_DISABLED),
        item("ScrollBar", 12, 120, 120, 10),
        button(13, "Hidden", 0, 0, 130),
        button(14, "", BS_AUTOCHECKBOX, 40, 140),
        words(15, "Sound", 0, 140),
    });
    // Indexes follow the list above and start at 0, so 12 is the button with id 13. Hiding it
    // removes its row.
    dialog(dlg).controls[12].hidden = true;
    dialog(dlg).controls[3].ticked = true;
    // Index 7 is the list with id 8. Its lines keep their ampersands, unlike button texts, and
    // their tabs are expanded: the one after \"one\" fills up to column 8 with five spaces.
    auto& list = dialog(dlg).controls[7];
    list.lines = {{"one\ttwo", 0}, {"&three", 0}};
    list.selection = 1;
    EXPECT_EQ(text_of(dlg),
              "dialog \"Test\":\n"
              "  First line\n"
              "  Second line\n"
              "  Group\n"
              "  Auto [x]\n"
              "  Name    of it Bob & co\n"
              "  one     two\n"
              "  &three (selected)\n"
              "  OK (button)\n"
              "  Later (button) greyed\n"
              "   (button)\n"
              "  Sound [ ]\n");
    // One action for each of the eleven printed rows, including those that do nothing. Frame
    // titles and plain words have kind None.
    const auto actions = view(dlg).actions;
    ASSERT_EQ(actions.size(), 11u);
    EXPECT_EQ(actions[0].kind, RowAction::None);
    EXPECT_EQ(actions[3].kind, RowAction::Control);
    EXPECT_EQ(actions[4].kind, RowAction::None) << "an edit can't be changed from the view";
    EXPECT_EQ(actions[6].kind, RowAction::ListLine);
    EXPECT_EQ(actions[6].line, 1u);
}

TEST_F(View, RadioButtonsOfOneLineAreOneChoice) {
    // Three radio buttons at the same height merge into one row, with the words to their left as
    // its label. The single one below keeps a row with a tick box.
    const uint32_t dlg = open({words(1, "Speed", 0, 0), button(2, "&Slow", BS_AUTORADIOBUTTON, 40, 0),
                               button(3, "Fast", BS_AUTORADIOBUTTON, 80, 0),
                               button(4, "Warp", BS_AUTORADIOBUTTON, 120, 0), button(5, "Alone", BS_RADIOBUTTON, 0, 20)});
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: Slow Fast Warp\n  Alone [ ]\n");
    // With nothing ticked, Activate starts at the first entry.
    event(dlg, DialogEvent::Activate, 0);
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: [Slow] Fast Warp\n  Alone [ ]\n");
    // Three steps from Slow: Fast, Warp, and back to Slow.
    event(dlg, DialogEvent::Activate, 0);
    event(dlg, DialogEvent::Activate, 0);
    event(dlg, DialogEvent::Activate, 0);  // wraps around
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: [Slow] Fast Warp\n  Alone [ ]\n");
    event(dlg, DialogEvent::Adjust, 0, -1);  // no wrap at the start
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: [Slow] Fast Warp\n  Alone [ ]\n");
    // Pick chooses by position within the row, so entry 2 is the third button, Warp.
    event(dlg, DialogEvent::Pick, 0, 0, 2);
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: Slow Fast [Warp]\n  Alone [ ]\n");
    event(dlg, DialogEvent::Pick, 0, 0, 3);  // no such entry
    event(dlg, DialogEvent::Activate, 9);    // no such row
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: Slow Fast [Warp]\n  Alone [ ]\n");

    // None ticked: Adjust -1 starts from the last, skipping a disabled one.
    for (std::size_t i : {1u, 2u, 3u}) dialog(dlg).controls[i].ticked = false;
    dialog(dlg).controls[3].disabled = true;
    // Going back from past the end, Warp is disabled and passed over, so Fast is ticked.
    event(dlg, DialogEvent::Adjust, 0, -1);
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: Slow [Fast] Warp\n  Alone [ ]\n");
    // With Warp already disabled, no button of the row can be used, and the row as a whole turns
    // grey.
    for (std::size_t i : {1u, 2u}) dialog(dlg).controls[i].disabled = true;
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  Speed: Slow [Fast] Warp greyed\n  Alone [ ]\n");
    event(dlg, DialogEvent::Activate, 0);
    // Four clicks by Activate, one by Pick and one by the second Adjust. The Adjust at the start,
    // the entry and row that don't exist, and the greyed row send nothing.
    EXPECT_EQ(calls().size(), 6u) << "every click sent WM_COMMAND; nothing when all are disabled";
}

TEST_F(View, SlidersMoveByATwentiethOfTheirRange) {
    // Style 0x2 is TBS_VERT, which makes the second slider report with WM_VSCROLL instead of
    // WM_HSCROLL.
    const uint32_t dlg = open({slider(1, 0), slider(2, 40, 0x2)});
    auto& wide = dialog(dlg).controls[0];
    auto& narrow = dialog(dlg).controls[1];
    // A twentieth of 10 is 0 in whole numbers, but the slider must still move, so the step is at
    // least 1: it goes from 0 to 1 and back.
    narrow.maximum = 10;
    const uint32_t wide_handle = wide.handle, narrow_handle = narrow.handle;
    event(dlg, DialogEvent::Adjust, 0, 1);
    event(dlg, DialogEvent::Adjust, 1, 1);
    event(dlg, DialogEvent::Adjust, 1, -1);
    // 500 is beyond the maximum and becomes 100. The same Set again finds the value already at
    // 100.
    event(dlg, DialogEvent::Set, 0, 500);
    event(dlg, DialogEvent::Set, 0, 500);  // unchanged: nothing sent
    EXPECT_EQ(dialog(dlg).controls[0].value, 100);
    EXPECT_EQ(dialog(dlg).controls[1].value, 0);
    // A move sends two messages: wparam 1 for up or 0 for down, then 8, SB_ENDSCROLL. The slider's
    // handle is the lparam. Four moves changed a value, hence eight messages.
    EXPECT_THAT(calls(), ElementsAre(to_dialog(dlg, WM_HSCROLL, 1, wide_handle), to_dialog(dlg, WM_HSCROLL, 8, wide_handle),
                                     to_dialog(dlg, WM_VSCROLL, 1, narrow_handle),
                                     to_dialog(dlg, WM_VSCROLL, 8, narrow_handle),
                                     to_dialog(dlg, WM_VSCROLL, 0, narrow_handle),
                                     to_dialog(dlg, WM_VSCROLL, 8, narrow_handle),
                                     to_dialog(dlg, WM_HSCROLL, 1, wide_handle), to_dialog(dlg, WM_HSCROLL, 8, wide_handle)));
    EXPECT_EQ(dialog(dlg).controls[0].value, 100);
    // The whole 32-bit range: the step and the sum don't overflow.
    wide.minimum = INT32_MIN;
    wide.maximum = INT32_MAX;
    // The range is 4294967295 wide, too much for a signed 32-bit difference, and its twentieth,
    // 214748364, is far more than the 5 left. The sum has to be limited to the maximum instead of
    // wrapping to a negative value.
    wide.value = INT32_MAX - 5;
    event(dlg, DialogEvent::Adjust, 0, 1);
    EXPECT_EQ(dialog(dlg).controls[0].value, INT32_MAX);
    wide.value = INT32_MIN + 5;
    event(dlg, DialogEvent::Adjust, 0, -1);
    EXPECT_EQ(dialog(dlg).controls[0].value, INT32_MIN);
}

TEST_F(View, CancelSendsIdCancelThenClicksTheButtonThatAnswersIt) {
    struct Case {
        std::vector<DialogItem> buttons;
        std::optional<uint32_t> clicked;
    };
    // The button is chosen by its text: Cancel goes before OK, and case and ampersands don't
    // count. Failing that, a sole enabled button is taken. Id 2 alone isn't enough, as the Yes and
    // No case shows, and disabled buttons are left out, which leaves Yes alone in the last case.
    const Case cases[] = {
        {{button(1, "OK", BS_DEFPUSHBUTTON, 0, 0), button(2, "Cancel", 0, 50, 0)}, 2},
        {{button(1, "Go", BS_DEFPUSHBUTTON, 0, 0)}, 1},
        {{button(1, "Yes", 0, 0, 0), button(2, "&oK", 0, 50, 0)}, 2},
        {{button(1, "Yes", 0, 0, 0), button(2, "No", 0, 50, 0)}, std::nullopt},
        {{button(1, "Yes", 0, 0, 0, WS_DISABLED), button(2, "OK", 0, 50, 0, WS_DISABLED)}, std::nullopt},
        {{button(1, "Yes", 0, 0, 0), button(2, "OK", 0, 50, 0, WS_DISABLED)}, 1},
    };
    for (const Case& k : cases) {
        const uint32_t dlg = open(k.buttons);
        // Drops the calls of the previous case, so that the indexes below start with this dialog's
        // Cancel.
        calls().clear();
        event(dlg, DialogEvent::Cancel, 0);
        ASSERT_GE(calls().size(), 1u);
        // The lparam is 0 because this message comes from no control. It is sent even when no
        // button is clicked afterwards.
        EXPECT_EQ(calls()[0], to_dialog(dlg, WM_COMMAND, 2, 0));
        if (k.clicked) {
            ASSERT_EQ(calls().size(), 2u);
            EXPECT_EQ(calls()[1].wparam, *k.clicked);
        } else {
            EXPECT_EQ(calls().size(), 1u);
        }
    }
    // A procedure that ends the dialog on IDCANCEL: nothing more is clicked.
    hook() = [](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        // Ending the dialog here, between the two steps of Cancel, must hold back the click on OK.
        if (p.message == WM_COMMAND && p.wparam == 2) call_in(c, "EndDialog", {p.window, 2});
        return 0;
    };
    const uint32_t dlg = open({button(1, "OK", BS_DEFPUSHBUTTON, 0, 0)});
    calls().clear();
    event(dlg, DialogEvent::Cancel, 0);
    EXPECT_EQ(calls().size(), 1u);
    // The dialog can still be looked up after EndDialog, which marks it as ended and leaves it in
    // place.
    EXPECT_TRUE(dialog(dlg).ended);
}

TEST_F(View, ListLinesAreSelectedWithANotification) {
    // The rows are numbered through both lists: a and b are rows 0 and 1, c is row 2. The first
    // list has LBS_NOTIFY, the second doesn't.
    const uint32_t dlg = open({item("ListBox", 0x10007, 0, 0, 30, 1), item("ListBox", 8, 0, 40, 30)});
    dialog(dlg).controls[0].lines = {{"a", 0}, {"b", 0}};
    dialog(dlg).controls[1].lines = {{"c", 0}};
    const uint32_t notify_handle = dialog(dlg).controls[0].handle;
    event(dlg, DialogEvent::Activate, 1);
    event(dlg, DialogEvent::Activate, 1);  // again: set again and told again
    event(dlg, DialogEvent::Activate, 2);  // no LBS_NOTIFY: nothing sent
    EXPECT_EQ(dialog(dlg).controls[0].selection, 1u);
    EXPECT_EQ(dialog(dlg).controls[1].selection, 0u);
    // The wparam is the low 16 bits of the id, 7, with notification 1, LBN_SELCHANGE, above them:
    // 0x10007. It equals the control's whole id here by the choice of numbers.
    EXPECT_THAT(calls(), ElementsAre(to_dialog(dlg, WM_COMMAND, 0x10007, notify_handle),
                                     to_dialog(dlg, WM_COMMAND, 0x10007, notify_handle)));
    dialog(dlg).controls[1].disabled = true;
    // Clears the selection left by the earlier event; otherwise the check at the end couldn't tell
    // whether the disabled list had been changed.
    dialog(dlg).controls[1].selection.reset();
    EXPECT_EQ(text_of(dlg), "dialog \"Test\":\n  a\n  b (selected)\n  c greyed\n");
    event(dlg, DialogEvent::Activate, 2);
    EXPECT_FALSE(dialog(dlg).controls[1].selection.has_value());
}

TEST_F(View, ScriptedActionsFindTheirControlByItsWholeId) {
    const uint32_t dlg = open({slider(0x10001, 0), item("ListBox", 2, 0, 40, 30), button(3, "Go", 0, 0, 80)});
    dialog(dlg).controls[1].lines = {{"a", 0}, {"b", 0}};
    ::testing::internal::CaptureStdout();
    // The low 32 bits are read as a signed position, here -7. The 9 in the upper half is ignored.
    apply_dialog_action(c, dlg, {DialogAction::Slide, 0x10001, static_cast<uint32_t>(-7) | (uint64_t(9) << 32)});
    apply_dialog_action(c, dlg, {DialogAction::Slide, 3, 50});  // not a slider: nothing
    apply_dialog_action(c, dlg, {DialogAction::Line, 2, 1});
    // Cut to 32 bits this number would be 0 and select the first line. It is compared whole, found
    // to be out of range, and the selection stays at 1.
    apply_dialog_action(c, dlg, {DialogAction::Line, 2, uint64_t(1) << 40});
    apply_dialog_action(c, dlg, {DialogAction::Press, 3, 0});
    // The low 16 bits of the slider's id 0x10001 are 1 too, but that is no match here, so the
    // missing control is reported.
    apply_dialog_action(c, dlg, {DialogAction::Press, 1, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "the dialog has no control 0x1\n");
    EXPECT_EQ(dialog(dlg).controls[0].value, 0) << "-7 clamped to the minimum: unchanged";
    EXPECT_EQ(dialog(dlg).controls[1].selection, 1u);
    // The press of button 3 is the sole message: the slider didn't change and the list has no
    // LBS_NOTIFY.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].wparam, 3u);
    // Unlike apply_dialog_action, this puts the action in the dialog's pending list and leaves it
    // there for the loop.
    EXPECT_TRUE(push_dialog_action(c, {DialogAction::Press, 3, 0}));
    EXPECT_EQ(dialog(dlg).pending.size(), 1u);
}

TEST(ViewText, TabsExpandToMultiplesOf8) {
    EXPECT_EQ(expand_tabs("a\tb"), "a       b");
    EXPECT_EQ(expand_tabs("\t"), "        ");
    // Seven characters need one space to reach column 8. With eight, in the next line, the tab
    // runs on to column 16.
    EXPECT_EQ(expand_tabs("1234567\tx"), "1234567 x");
    EXPECT_EQ(expand_tabs("12345678\tx"), "12345678        x");
    // The accented letter takes two bytes but one column, so seven spaces follow, not six.
    EXPECT_EQ(expand_tabs("\xC3\xA9\tx"), "\xC3\xA9       x") << "characters, not bytes";
    // Every ampersand is dropped; a doubled one doesn't leave a single one behind.
    EXPECT_EQ(strip_ampersands("&&a&b"), "ab");
}

}  // namespace
