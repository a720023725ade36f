/*
 * Runs whole dialogs through DialogBoxParamA and checks the returned result, the printed text and
 * the messages the dialog procedure received. A test first sets the script and the hook, then
 * calls run(), which comes back when the dialog has closed. Since that call blocks, the hook has
 * to drive the dialog from inside: it sets timers, queues presses and calls EndDialog. The last
 * test skips the loop and applies events directly to an open dialog while its procedure
 * interferes.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "dialog_fixture.h"
#include "host/dialog_box/dialog_view.h"
#include "host/script/script.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

constexpr uint32_t IDOK = 1, WM_INITDIALOG = 0x110, WM_COMMAND = 0x111, WM_TIMER = 0x113, WM_HSCROLL = 0x114;

class DialogLoop : public ::testing::Test, public DialogFixture {
protected:
    // The templates that run() names by id are resources of this program, so it has to be loaded
    // first.
    void SetUp() override { load_fixture(); }
    uint32_t run(uint32_t id, uint32_t parameter = 0) {
        return call("DialogBoxParamA", {0x1000000, id, 0, kDialogProc, parameter});
    }
    // Must come before run(), because the loop reads its steps while the dialog is open.
    void script(std::string_view steps) { *c.host->script = ScriptRunner(steps, ""); }
    std::vector<uint32_t> messages() {
        std::vector<uint32_t> out;
        for (const ProcedureCall& p : calls()) out.push_back(p.message);
        return out;
    }
};

TEST_F(DialogLoop, AMissingTemplateChangesNothing) {
    ::testing::internal::CaptureStdout();
    // 0x3E7 is 999, an id without a template. The answer is -1, as for a failed DialogBoxParamA.
    EXPECT_EQ(run(0x3E7), 0xFFFFFFFFu);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "dialog 0x3e7 isn't in the program's resources\n");
    // No handle was used up: the counter still stands at 0x100, where the first dialog would get
    // 0x104.
    EXPECT_EQ(c.host->last_handle, 0x100u);
    EXPECT_TRUE(win32().dialog_stack.empty());
    EXPECT_TRUE(calls().empty());
}

TEST_F(DialogLoop, WithoutWindowOrScriptItAnswersCancelAfterInitDialog) {
    hook() = [](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        // Leaves a timer running on purpose, so that the end of the test can see it removed along
        // with the dialog.
        if (p.message == WM_INITDIALOG) call_in(c, "SetTimer", {p.window, 1, 10, 0});
        return 0;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(kSettings, 0xABC), 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "dialog 0x64 can't be shown without a window, and answers Cancel\n"
              "dialog 0x64 closed with 2\n");
    ASSERT_EQ(calls().size(), 1u);
    // Handles go up in steps of 4 from 0x100: the dialog takes 0x104 and the next one, 0x108, is
    // passed as wparam. The last argument of DialogBoxParamA arrives as lparam.
    EXPECT_EQ(calls()[0], to_dialog(0x104, WM_INITDIALOG, 0x108, 0xABC));
    EXPECT_TRUE(win32().dialog_stack.empty());
    EXPECT_TRUE(win32().window_timers.empty()) << "the dialog's timers go with it";
}

TEST_F(DialogLoop, AScriptSeesAnUnchangedViewOnceAndCancelsWhenItRunsOut) {
    script("wait:0.1");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(kFarId), 2u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("dialog \"\":\n  Far (button)\n"));
    // The first and the last occurrence are at the same place, so the view was printed once
    // although the wait spans several passes.
    EXPECT_EQ(out.find("dialog \"\":"), out.rfind("dialog \"\":")) << out;
    EXPECT_THAT(out, ::testing::EndsWith("the script ended with dialog 0x66 open, which answers Cancel\n"
                                         "dialog 0x66 closed with 2\n"));
}

TEST_F(DialogLoop, TimersActionsAndEndDialogInScriptMode) {
    // The script itself presses nothing. It keeps the loop running while the hook queues the
    // actions.
    script("wait:5");
    hook() = [](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        if (p.message == WM_INITDIALOG) {
            call_in(c, "SetTimer", {p.window, 1, 10, 0});
            // Queued, not carried out here: the press happens in a later pass of the loop, after
            // WM_INITDIALOG has returned.
            push_dialog_action(c, {DialogAction::Press, 1002, 0});
        }
        // The timer comes due at the next pass.
        if (p.message == WM_COMMAND && p.wparam == 1002) Win32Fixture::advance(1s);
        if (p.message == WM_TIMER) {
            // Without this the timer could come due again and add further WM_TIMER messages to the
            // list checked below.
            call_in(c, "KillTimer", {p.window, 1});
            push_dialog_action(c, {DialogAction::Press, IDOK, 0});
        }
        if (p.message == WM_COMMAND && p.wparam == IDOK) {
            // The result made from the controls.
            const uint32_t ticked = call_in(c, "SendDlgItemMessageA", {p.window, 1002, 0xF0, 0, 0});
            // Message 0xF0 is BM_GETCHECK, which answers 1 for the box ticked by the first press,
            // so the dialog ends with 40 + 1 = 41.
            call_in(c, "EndDialog", {p.window, 40 + ticked});
        }
        return 0;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(kSettings), 41u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The view is printed before the press and again after it, because the tick changed its text.
    EXPECT_THAT(out, ::testing::HasSubstr("  Check [ ]\n  Auto check [ ]\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("  Check [ ]\n  Auto check [x]\n"));
    EXPECT_THAT(out, ::testing::EndsWith("dialog 0x64 closed with 41\n"));
    EXPECT_THAT(messages(), ElementsAre(WM_INITDIALOG, WM_COMMAND, WM_TIMER, WM_COMMAND));
    EXPECT_EQ(calls()[3].wparam, IDOK);
    EXPECT_EQ(calls()[1].wparam, 1002u);
    EXPECT_TRUE(win32().dialog_stack.empty());
}

TEST_F(DialogLoop, DialogsNestAndTheInnerOneTakesTheActions) {
    script("wait:5");
    hook() = [](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        // The outer dialog is opened first and so has the first handle, 0x104.
        const bool outer = p.window == 0x104;
        if (p.message == WM_INITDIALOG && outer) {
            // The inner dialog runs to its end within the outer one's WM_INITDIALOG; this call
            // returns the value the inner one was closed with.
            const uint32_t inner = call_in(c, "DialogBoxParamA", {0x1000000, 102, p.window, kDialogProc, 0});
            // The inner result is 0xFFFFFFFF, so adding 1 wraps around to 0, the outer result
            // expected below.
            call_in(c, "EndDialog", {p.window, inner + 1});
        } else if (p.message == WM_INITDIALOG) {
            // The action names no dialog and goes to the innermost one. Its control is found by
            // the whole id 0x12345, while WM_COMMAND carries the low 16 bits, 0x2345.
            push_dialog_action(c, {DialogAction::Press, 0x12345, 0});
        } else if (p.message == WM_COMMAND && !outer) {
            call_in(c, "EndDialog", {p.window, 0xFFFFFFFF});
        }
        return 0;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(kSettings), 0u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("dialog 0x66 closed with 4294967295\ndialog 0x64 closed with 0\n"));
    EXPECT_EQ(out.find("Settings"), std::string::npos) << "the outer one ended before its first pass";
    // Outer WM_INITDIALOG, inner WM_INITDIALOG and the inner button's WM_COMMAND.
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].message, WM_COMMAND);
    EXPECT_EQ(calls()[2].wparam, 0x2345u);
    EXPECT_FALSE(push_dialog_action(c, {DialogAction::Press, 1, 0})) << "no dialog is open";
}

// A procedure may end the dialog, open another one or empty a list while a
// control operation is under way: the operation looks its dialog up again.
TEST_F(DialogLoop, ControlOperationsSurviveWhatTheProcedureDoes) {
    // Style 1 on the list is LBS_NOTIFY; without it the selection would send no WM_COMMAND and the
    // hook couldn't empty the list.
    const uint32_t dlg = open({item("msctls_trackbar32", 1, 0, 0, 15), item("ListBox", 2, 0, 40, 30, 1),
                               button(3, "Go", 0, 0, 80)});
    dialog(dlg).controls[1].lines = {{"a", 0}, {"b", 0}};
    hook() = [dlg](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        if (p.message == WM_HSCROLL && p.wparam == 1) {
            // Another dialog comes and goes; the stack grows under the slider.
            for (int k = 0; k < 8; ++k) call_in(c, "DialogBoxParamA", {0x1000000, 102, p.window, kTimerProc, 0});
        }
        // 0x10002 is notification 1, LBN_SELCHANGE, in the high word over the list's id 2. Message
        // 0x184, LB_RESETCONTENT, then removes the lines while one of them is being selected.
        if (p.message == WM_COMMAND && p.wparam == 0x10002) call_in(c, "SendDlgItemMessageA", {dlg, 2, 0x184, 0, 0});
        if (p.message == WM_COMMAND && p.wparam == 3) call_in(c, "EndDialog", {dlg, 1});
        return 0;
    };
    ::testing::internal::CaptureStdout();
    DialogEvent set;
    set.kind = DialogEvent::Set;
    set.value = 50;
    // Written by hand instead of taken from a built view: row 0 is the slider, row 1 the second
    // line of the list, row 2 the button. They stay the same even after the list is emptied.
    std::vector<RowAction> actions(3);
    actions[0] = {RowAction::Control, 0, {}, 0};
    actions[1] = {RowAction::ListLine, 1, {}, 1};
    actions[2] = {RowAction::Control, 2, {}, 0};
    apply_dialog_event(c, dlg, actions, set);
    DialogEvent activate;
    activate.row = 1;
    apply_dialog_event(c, dlg, actions, activate);
    EXPECT_TRUE(dialog(dlg).controls[1].lines.empty());
    activate.row = 2;
    apply_dialog_event(c, dlg, actions, activate);
    set.value = 10;
    apply_dialog_event(c, dlg, actions, set);  // ended: the value changes, nobody is told
    ::testing::internal::GetCapturedStdout();
    std::vector<ProcedureCall> to_outer;
    for (const ProcedureCall& p : calls())
        if (p.window == dlg) to_outer.push_back(p);
    // Two messages from the slider, one from the list and one from the button. The last Set adds
    // none, as the dialog has ended by then.
    ASSERT_EQ(to_outer.size(), 4u);
    EXPECT_EQ(to_outer[1].wparam, 8u) << "the slider's second message still came";
    EXPECT_EQ(dialog(dlg).controls[0].value, 10);
}

}  // namespace
