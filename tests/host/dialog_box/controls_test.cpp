/*
 * Sends window messages and calls to the controls of an open dialog, then checks both the answer
 * the guest gets and the control's state on the host side. Most tests use the settings dialog that
 * the fixture opens afresh, and address its controls by id, by handle or, for clicks, by position
 * in the template. Texts cross between two forms: one byte per character in guest memory, UTF-8 in
 * the host's controls. Many steps build on the state left by the ones before, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "dialog_fixture.h"

namespace {

using ::testing::ElementsAre;

// This is -1 as the unsigned value a call returns. List messages give it for an index out of range
// and when no line is selected.
constexpr uint32_t LB_ERR = 0xFFFFFFFFu;

class Controls : public ::testing::Test, public DialogFixture {
protected:
    // The fixture has to be loaded before a dialog can be opened from it; the tests then rely on
    // dlg being set.
    void SetUp() override {
        load_fixture();
        dlg = open(kSettings);
    }
    // Goes through the guest's own call, by control id, so the lookup of the control is tested
    // along with the message.
    uint32_t send(uint32_t id, uint32_t message, uint32_t wparam = 0, uint32_t lparam = 0) {
        return call("SendDlgItemMessageA", {dlg, id, message, wparam, lparam});
    }
    uint32_t handle(uint32_t id) { return control(dlg, id).handle; }

    uint32_t dlg = 0;
    // These are ids, not positions. The click tests use positions: 2 is kCheck, 3 is kAutoCheck, 7
    // is kAutoRadio and 14 is kScroll.
    static constexpr uint32_t kCheck = 1001, kAutoCheck = 1002, kRadio = 1005, kAutoRadio = 1006, kEdit = 1010,
                              kList = 1011, kSlider = 1012, kScroll = 1013, kCustom = 1015;
};

TEST_F(Controls, HandlesComeAfterTheDialogsInTemplateOrder) {
    EXPECT_EQ(dlg, 0x104u);
    EXPECT_EQ(dialog(dlg).controls.front().handle, 0x108u);
    // The dialog takes the first handle and its 18 controls the next ones, 4 apart, so the last is
    // 0x14C.
    EXPECT_EQ(dialog(dlg).controls.back().handle, 0x108u + 4 * 17);
    EXPECT_EQ(call("GetDlgItem", {dlg, 0x10000 + kEdit}), handle(kEdit)) << "the id's low 16 bits";
    EXPECT_EQ(call("GetDlgItem", {0x999, kEdit}), 0u);
    EXPECT_TRUE(control(dlg, kCustom).disabled);
    EXPECT_FALSE(control(dlg, kCustom).hidden);
}

TEST_F(Controls, ButtonMessages) {
    struct Row {
        uint32_t message, wparam, result;
        bool ticked_after;
    };
    // The rows run in order on one check box. 0xF1 sets the tick from wparam, but not for every
    // non-zero value: 2 clears it and 5 sets it. 0xF0 and 0xF2 answer 1 while it is ticked; the
    // remaining messages leave the tick alone.
    const Row rows[] = {
        {0xF1, 1, 0, true},  {0xF0, 0, 1, true},  {0xF2, 0, 1, true},   {0xF1, 2, 0, false},  // indeterminate
        {0xF1, 5, 0, true},  {0xF3, 1, 0, true},  {0xF4, 1, 0, true},   {0xF1, 0, 0, false},
        {0x0C, 0, 1, false}, {0x30, 0, 0, false},
    };
    for (const Row& r : rows) {
        // Only 0x0C takes a text, so the other messages get 0 in place of an address.
        EXPECT_EQ(send(kCheck, r.message, r.wparam, r.message == 0x0C ? text("New") : 0), r.result) << r.message;
        EXPECT_EQ(control(dlg, kCheck).ticked, r.ticked_after) << r.message << " " << r.wparam;
    }
    EXPECT_EQ(control(dlg, kCheck).text, "New");
}

TEST_F(Controls, ListBoxMessages) {
    EXPECT_EQ(send(kList, 0x180, 0, text("b\tc")), 0u);
    EXPECT_EQ(send(kList, 0x180, 0, text("caf\xE9")), 1u);
    // 0x181 inserts at the index in wparam. Both -1 and 99, which is past the three lines there by
    // then, append; 0 puts the line first and moves the rest down.
    EXPECT_EQ(send(kList, 0x181, 0xFFFFFFFFu, text("end")), 2u);
    EXPECT_EQ(send(kList, 0x181, 99, text("beyond")), 3u);
    EXPECT_EQ(send(kList, 0x181, 0, text("a")), 0u);
    EXPECT_EQ(send(kList, 0x18B), 5u);
    std::vector<std::string> lines;
    for (const ListBoxLine& l : control(dlg, kList).lines) lines.push_back(l.text);
    EXPECT_THAT(lines, ElementsAre("a", "b\tc", "caf\xC3\xA9", "end", "beyond"));

    // The host keeps this line as 5 bytes of UTF-8, so its byte count would be the wrong answer.
    EXPECT_EQ(send(kList, 0x189, 2, 0x22000), 4u) << "length in characters";
    EXPECT_EQ(bytes_at(0x22000), "caf\xE9") << "written one byte per character";
    EXPECT_EQ(send(kList, 0x18A, 2), 4u);
    // With five lines, 5 is the first index out of range.
    EXPECT_EQ(send(kList, 0x189, 5, 0x22000), LB_ERR);
    EXPECT_EQ(send(kList, 0x18A, 5), LB_ERR);

    EXPECT_EQ(send(kList, 0x188), LB_ERR);
    EXPECT_EQ(send(kList, 0x186, 3), 3u);
    EXPECT_EQ(send(kList, 0x188), 3u);
    EXPECT_EQ(send(kList, 0x182, 0), 4u) << "deleting another line clears the selection";
    EXPECT_EQ(send(kList, 0x188), LB_ERR);
    EXPECT_EQ(send(kList, 0x182, 4), LB_ERR);
    EXPECT_EQ(send(kList, 0x186, 9), LB_ERR);
    EXPECT_EQ(send(kList, 0x188), LB_ERR);

    // Each line carries a number of its own, 0 until 0x19A sets it.
    EXPECT_EQ(send(kList, 0x199, 1), 0u);
    EXPECT_EQ(send(kList, 0x19A, 1, 0xBEEF), 0u);
    EXPECT_EQ(send(kList, 0x199, 1), 0xBEEFu);
    EXPECT_EQ(send(kList, 0x19A, 7, 1), LB_ERR);
    EXPECT_EQ(send(kList, 0x199, 7), LB_ERR);
    EXPECT_EQ(send(kList, 0x192, 3, 0x22000), 1u);
    // A line is selected first so that the reset by 0x184 can be seen to clear the selection as
    // well as the lines.
    EXPECT_EQ(send(kList, 0x186, 1), 1u);
    EXPECT_EQ(send(kList, 0x184), 0u);
    EXPECT_EQ(send(kList, 0x18B), 0u);
    EXPECT_EQ(send(kList, 0x188), LB_ERR);
}

TEST_F(Controls, SliderMessages) {
    struct Row {
        uint32_t message, lparam, result;
        int32_t minimum, maximum, value;
    };
    // The rows share one slider. 0x406 packs two signed 16-bit limits: the low half 0xFFF6 is -10,
    // the high half 0x0032 is 50, and the value 100 drops to 50. Once the maximum is -30, below
    // the minimum, setting 5 gives -10: the minimum wins. 0x407 and 0x408 move one limit and leave
    // the value as it is.
    const Row rows[] = {
        {0x400, 0, 0, 0, 100, 0},
        {0x405, 150, 0, 0, 100, 100},
        {0x406, 0x0032FFF6, 0, -10, 50, 50},
        {0x405, static_cast<uint32_t>(-20), 0, -10, 50, -10},
        {0x408, static_cast<uint32_t>(-30), 0, -10, -30, -10},  // the value stays
        {0x405, 5, 0, -10, -30, -10},                           // clamped to the minimum
        {0x407, 0x80000000u, 0, INT32_MIN, -30, -10},
        {0x401, 0, 0x80000000u, INT32_MIN, -30, -10},
        {0x402, 0, static_cast<uint32_t>(-30), INT32_MIN, -30, -10},
        {0x400, 0, static_cast<uint32_t>(-10), INT32_MIN, -30, -10},
        {0x403, 0, 0, INT32_MIN, -30, -10},
        {0x420, 0, 0, INT32_MIN, -30, -10},
    };
    // All three fields are compared after every message, so one that only reads, or is ignored, is
    // shown to change nothing.
    for (const Row& r : rows) {
        EXPECT_EQ(send(kSlider, r.message, 0, r.lparam), r.result) << std::hex << r.message;
        const DialogControl& k = control(dlg, kSlider);
        EXPECT_EQ(k.minimum, r.minimum) << std::hex << r.message;
        EXPECT_EQ(k.maximum, r.maximum) << std::hex << r.message;
        EXPECT_EQ(k.value, r.value) << std::hex << r.message;
    }
}

TEST_F(Controls, MessagesAKindDoesNotKnowArePrintedAndAnswerZero) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(send(kCheck, 0x180, 1, 2), 0u);
    EXPECT_EQ(send(kList, 0x405, 0, 3), 0u);
    EXPECT_EQ(send(kScroll, 0xF0), 0u);
    EXPECT_EQ(send(kAutoRadio, 0x1234, 5, 6), 0u);
    // The whole output is compared, so there must be one line per message, in order, and nothing
    // else. This also ends the capture; what later calls print isn't checked.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "a Button(Check { own: false }) control was sent message 0x180 (0x1, 0x2), which isn't known\n"
              "a List control was sent message 0x405 (0x0, 0x3), which isn't known\n"
              "a Other control was sent message 0xf0 (0x0, 0x0), which isn't known\n"
              "a Button(Radio { own: true }) control was sent message 0x1234 (0x5, 0x6), which isn't known\n");
    EXPECT_TRUE(control(dlg, kList).lines.empty());
    // SendMessageA reaches controls by handle, and a dialog's own handle
    // answers 0.
    EXPECT_EQ(call("SendMessageA", {handle(kCheck), 0xF1, 1, 0}), 0u);
    EXPECT_TRUE(control(dlg, kCheck).ticked);
    EXPECT_EQ(call("SendMessageA", {dlg, 0xF1, 1, 0}), 0u);
    EXPECT_EQ(call("SendDlgItemMessageA", {dlg, 4242, 0x18B, 0, 0}), 0u);
}

TEST_F(Controls, GetDlgItemTextCuts) {
    call("SetDlgItemTextA", {dlg, kEdit, text("Caf\xE9 au lait")});
    EXPECT_EQ(control(dlg, kEdit).text, "Caf\xC3\xA9 au lait");
    struct Row {
        uint32_t size, result;
        const char* text;
    };
    // The size counts the ending zero, and the é is left out of what is written. Size 5 thus gives
    // the 4 bytes "Caf ", and 12 is the smallest size that holds all 11.
    const Row rows[] = {{1, 0, ""}, {2, 1, "C"}, {5, 4, "Caf "}, {11, 10, "Caf au lai"}, {12, 11, "Caf au lait"},
                        {1000, 11, "Caf au lait"}};
    for (const Row& r : rows) {
        guest_memset(c, 0x22000, 64, 0x55);
        EXPECT_EQ(call("GetDlgItemTextA", {dlg, kEdit, 0x22000, r.size}), r.result) << r.size;
        EXPECT_EQ(bytes_at(0x22000), r.text) << r.size;
        // The zero sits at r.result, so the byte after it must still hold the fill value.
        EXPECT_EQ(load_u8(c, 0x22000 + r.result + 1), 0x55) << r.size;
    }
    // Neither a size of 0 nor an unknown id may write anything, not even an ending zero; the first
    // byte is checked after both calls.
    guest_memset(c, 0x22000, 64, 0x55);
    EXPECT_EQ(call("GetDlgItemTextA", {dlg, kEdit, 0x22000, 0}), 0u);
    EXPECT_EQ(call("GetDlgItemTextA", {dlg, 4242, 0x22000, 10}), 0u);
    EXPECT_EQ(load_u8(c, 0x22000), 0x55);
    EXPECT_EQ(call("SetDlgItemTextA", {dlg, 4242, text("x")}), 0u);
}

TEST_F(Controls, ClickingFollowsTheControlsKind) {
    // A disabled automatic check box: no change, nothing sent.
    control(dlg, kAutoCheck).disabled = true;
    click_control(c, dlg, 3);
    EXPECT_FALSE(control(dlg, kAutoCheck).ticked);
    EXPECT_TRUE(calls().empty());
    control(dlg, kAutoCheck).disabled = false;
    click_control(c, dlg, 3);
    EXPECT_TRUE(control(dlg, kAutoCheck).ticked);
    // A non-automatic one: WM_COMMAND, the tick as it was.
    click_control(c, dlg, 2);
    EXPECT_FALSE(control(dlg, kCheck).ticked);
    // An automatic radio button ticks itself and unticks its group.
    control(dlg, kRadio).ticked = true;
    click_control(c, dlg, 7);
    EXPECT_TRUE(control(dlg, kAutoRadio).ticked);
    EXPECT_FALSE(control(dlg, kRadio).ticked);
    // Edit, list, slider, words and pictures send nothing; hidden ones
    // nothing at all.
    for (std::size_t i : {9u, 10u, 11u, 12u, 13u}) click_control(c, dlg, i);
    call("ShowWindow", {handle(kScroll), 0});
    EXPECT_TRUE(control(dlg, kScroll).hidden);
    click_control(c, dlg, 14);
    call("ShowWindow", {handle(kScroll), 5});
    EXPECT_FALSE(control(dlg, kScroll).hidden);
    click_control(c, dlg, 14);
    // A position past the last control is ignored.
    click_control(c, dlg, 99);
    // The exact list also proves the silence of the other clicks. Each message carries the
    // control's id and its handle, in the order of the clicks.
    EXPECT_THAT(calls(), ElementsAre(to_dialog(dlg, 0x111, kAutoCheck, handle(kAutoCheck)),
                                     to_dialog(dlg, 0x111, kCheck, handle(kCheck)),
                                     to_dialog(dlg, 0x111, kAutoRadio, handle(kAutoRadio)),
                                     to_dialog(dlg, 0x111, kScroll, handle(kScroll))));
    call("EnableWindow", {handle(kCustom), 1});
    EXPECT_FALSE(control(dlg, kCustom).disabled);
    call("EnableWindow", {handle(kCustom), 0});
    EXPECT_TRUE(control(dlg, kCustom).disabled);
}

TEST_F(Controls, RadioGroupsEndAtTheNextGroupStyle) {
    const uint32_t WS_GROUP = 0x20000;
    // Positions 0 to 3 form the first group and 4 to 5 the second. The words at position 2 sit
    // inside the first group and don't end it.
    const uint32_t d = open({button(1, "a", 9, 0, 0, WS_GROUP), button(2, "b", 9, 0, 0), words(3, "x", 0, 0),
                             button(4, "c", 9, 0, 0), button(5, "d", 9, 0, 0, WS_GROUP), button(6, "e", 4, 0, 0)});
    for (std::size_t i : {0u, 4u, 5u}) dialog(d).controls[i].ticked = true;
    // Position 3 unticks position 0, back across the words, while the ticks at 4 and 5 stay
    // because the next group begins at 4.
    check_radio_in_group(dialog(d).controls, 3);
    std::vector<bool> ticked;
    for (const DialogControl& k : dialog(d).controls) ticked.push_back(k.ticked);
    EXPECT_THAT(ticked, ElementsAre(false, false, false, true, true, true));
    // Position 5 unticks 4 in its own group, and the search stops there: 3 keeps its tick.
    check_radio_in_group(dialog(d).controls, 5);
    EXPECT_FALSE(dialog(d).controls[4].ticked);
    EXPECT_TRUE(dialog(d).controls[5].ticked);
    EXPECT_TRUE(dialog(d).controls[3].ticked);
}

TEST_F(Controls, CheckRadioButtonTicksEveryControlInTheRange) {
    // The arguments are the first id, the last id and the one to tick. Of 1009 to 1012 only 1011
    // ends up ticked, though it is a list.
    EXPECT_EQ(call("CheckRadioButton", {dlg, 1009, 1012, 1011}), 1u);
    EXPECT_FALSE(control(dlg, 1009).ticked);
    EXPECT_FALSE(control(dlg, kEdit).ticked);
    EXPECT_TRUE(control(dlg, kList).ticked) << "whatever its kind";
    EXPECT_FALSE(control(dlg, kSlider).ticked);
    EXPECT_EQ(call("CheckRadioButton", {0x999, 1, 2, 1}), 0u);
}

}  // namespace
