// Dialogs for the tests: opened from the fixture's templates or from items
// written in the test, without running the dialog loop.
#pragma once

#include "host/dialog_box/dialog_internal.h"
#include "host/user32/win32_fixture.h"

// Test classes inherit this beside ::testing::Test and reach guest memory and calls through the
// context c. Both forms of open hand the dialog to kDialogProc, so what it is sent shows up in
// calls().
class DialogFixture : public Win32Fixture {
public:
    static constexpr uint32_t kSettings = 100, kSettingsEx = 101, kFarId = 102;

    void load_fixture() { load_program(USER32_FIXTURE); }

    // A template that doesn't parse fails the test softly and gives 0, which dialog() can't look
    // up.
    uint32_t open(uint32_t template_id) {
        auto t = parse_dialog_template(c, template_id);
        EXPECT_TRUE(t.has_value()) << template_id;
        return t ? open_dialog(c, *t, kDialogProc) : 0;
    }
    uint32_t open(std::vector<DialogItem> items, std::string title = "Test") {
        DialogTemplate t;
        t.title = std::move(title);
        t.items = std::move(items);
        return open_dialog(c, t, kDialogProc);
    }
    // The handle must belong to a dialog that find_dialog still finds, since the result is
    // dereferenced at once.
    OpenDialog& dialog(uint32_t handle) { return *find_dialog(c, handle); }
    // Gives the first control with this id. A missing id is reported as a failure, and the front
    // control is returned so that the test can go on; the dialog needs at least one control for
    // that.
    DialogControl& control(uint32_t handle, uint32_t id) {
        for (DialogControl& k : dialog(handle).controls)
            if (k.id == id) return k;
        ADD_FAILURE() << "no control " << id;
        return dialog(handle).controls.front();
    }
    // The procedure's view of a message to the dialog.
    ProcedureCall to_dialog(uint32_t dialog, uint32_t message, uint32_t wparam, uint32_t lparam) {
        return {kDialogProc, dialog, message, wparam, lparam};
    }
};

inline constexpr uint32_t STYLE = 0x10000000u;  // WS_VISIBLE

// The button type goes into the low bits of the style, so a checkbox of type 3 gets style
// 0x10000003.
inline DialogItem button(uint32_t id, std::string text, uint32_t type, int32_t x, int32_t y, uint32_t extra = 0) {
    return {"Button", std::move(text), x, y, 40, 10, id, STYLE | type | extra};
}
inline DialogItem words(uint32_t id, std::string text, int32_t x, int32_t y, int32_t cy = 8) {
    return {"Static", std::move(text), x, y, 40, cy, id, STYLE};
}
inline DialogItem item(const char* cls, uint32_t id, int32_t x, int32_t y, int32_t cy, uint32_t extra = 0,
                       std::string text = "") {
    return {cls, std::move(text), x, y, 60, cy, id, STYLE | extra};
}
