/*
 * Checks how dialog resources are read into templates, how their items are sorted into control
 * kinds, and how templates are printed. The tests parse resources of the loaded fixture program,
 * either by id or from the raw bytes, and compare the items in the order the resource holds them.
 * Small hand-written items cover styles and class names that the resource lacks. Nothing here runs
 * a dialog loop.
 */
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "host/user32/resources.h"

namespace {

class Templates : public ::testing::Test, public DialogFixture {
protected:
    void SetUp() override { load_fixture(); }
};

TEST_F(Templates, PlainAndExtendedFormsGiveEqualTemplates) {
    // The same dialog is stored twice, once in the plain resource form and once in the extended
    // one. One comparison of the parsed results therefore covers every field of both readers.
    auto plain = parse_dialog_template(c, kSettings);
    auto extended = parse_dialog_template(c, kSettingsEx);
    ASSERT_TRUE(plain && extended);
    EXPECT_EQ(*plain, *extended);
    EXPECT_EQ(plain->title, "Settings");
    EXPECT_EQ(plain->width, 200);
    EXPECT_EQ(plain->height, 150);
    EXPECT_NE(plain->style & 0x40, 0u) << "DS_SETFONT: the font was read past";
    ASSERT_EQ(plain->items.size(), 18u);
    // The style is copied from the parsed item itself, which takes it out of this comparison. The
    // next line checks its low four bits, the button type, where 1 is BS_DEFPUSHBUTTON.
    EXPECT_EQ(plain->items[0], (DialogItem{"Button", "&OK", 10, 120, 50, 14, 1, plain->items[0].style}));
    EXPECT_EQ(plain->items[0].style & 0xF, 1u);
    EXPECT_EQ(plain->items[9].text, "Words\there");
    // windres writes class names in capitals; atoms have their own names.
    EXPECT_EQ(plain->items[13].class_name, "MSCTLS_TRACKBAR32");
    EXPECT_EQ(plain->items[14].class_name, "ScrollBar");
    EXPECT_EQ(plain->items[15].class_name, "ComboBox");
    EXPECT_EQ(plain->items[16].class_name, "MYCLASS");
    // A text given as an ordinal.
    EXPECT_EQ(plain->items[17].text, "#100");
    // An id that isn't in the resources gives no template, which differs from a template without
    // items.
    EXPECT_EQ(parse_dialog_template(c, 999), std::nullopt);
}

TEST_F(Templates, ControlsAreClassifiedByClassAndStyle) {
    auto t = parse_dialog_template(c, kSettings);
    ASSERT_TRUE(t);
    // One entry per item, in template order. The last is a Static whose text came from an ordinal,
    // \"#100\", and so counts as a picture.
    const char* expected[] = {
        "Button(Push)", "Button(Push)", "Button(Check { own: false })", "Button(Check { own: true })",
        "Button(Check { own: false })", "Button(Check { own: true })", "Button(Radio { own: false })",
        "Button(Radio { own: true })", "Button(Frame)", "Words", "Picture", "Edit", "List", "Slider", "Other",
        "Other", "Other", "Picture"};
    for (std::size_t i = 0; i < t->items.size(); ++i)
        EXPECT_EQ(control_kind_name(classify_control(t->items[i])), expected[i]) << i;

    struct Row {
        const char* cls;
        uint32_t style;
        const char* text;
        const char* kind;
    };
    // Class names match in any case. Button types 8, 10 and 15 fall back to a push button. For a
    // Static the type is in the low five bits, so 0x23 is type 3, SS_ICON, with another flag set;
    // a text starting with # also makes it a picture.
    const Row rows[] = {
        {"BUTTON", 8, "", "Button(Push)"},     {"button", 10, "", "Button(Push)"},
        {"button", 15, "", "Button(Push)"},    {"Static", 0xE, "", "Picture"},
        {"static", 0x23, "", "Picture"},       {"static", 0x1, "x", "Words"},
        {"Static", 0, "#", "Picture"},         {"msctls_trackbar32", 0, "", "Slider"},
        {"#32770", 0, "", "Other"},            {"ListBox", 0, "", "List"},
    };
    for (const Row& r : rows) {
        DialogItem item{r.cls, r.text, 0, 0, 1, 1, 1, r.style};
        EXPECT_EQ(control_kind_name(classify_control(item)), r.kind) << r.cls << " " << r.style;
    }
}

TEST_F(Templates, AResourceCutShortKeepsOnlyWholeItems) {
    auto resource = find_resource(c, RT_DIALOG, kSettings);
    ASSERT_TRUE(resource);
    // The raw bytes let the test cut the resource at a chosen length, which parsing by id doesn't
    // allow.
    const auto bytes = resource_bytes(c, *resource);
    const DialogTemplate whole = parse_dialog_template_bytes(bytes, resource->address);
    ASSERT_EQ(whole.items.size(), 18u);
    std::size_t previous = 0;
    // Tries every length from 0 up to the full size. Lengthening the data may add items but never
    // lose one, and an item that is present must equal its counterpart in the whole template, so
    // no half-read item gets through.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        DialogTemplate cut = parse_dialog_template_bytes(bytes.first(length), resource->address);
        ASSERT_LE(cut.items.size(), whole.items.size());
        ASSERT_GE(cut.items.size(), previous) << length;
        for (std::size_t i = 0; i < cut.items.size(); ++i) ASSERT_EQ(cut.items[i], whole.items[i]) << length;
        previous = cut.items.size();
    }
    EXPECT_EQ(previous, whole.items.size());
    // The last item needs its text and creation-data size: with two bytes
    // missing it is left out.
    EXPECT_EQ(parse_dialog_template_bytes(bytes.first(bytes.size() - 2), resource->address).items.size(), 17u);
}

TEST_F(Templates, ExtendedIdsAreKeptWhole) {
    auto t = parse_dialog_template(c, kFarId);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, "");
    ASSERT_EQ(t->items.size(), 1u);
    EXPECT_EQ(t->items[0].id, 0x12345u);
    const uint32_t dialog = open(kFarId);
    // The id asked for is cut to 0x2345 but the control keeps 0x12345, so neither this call nor
    // the next finds it.
    EXPECT_EQ(call("GetDlgItem", {dialog, 0x12345}), 0u) << "ids are compared with 16 bits";
    EXPECT_EQ(call("GetDlgItem", {dialog, 0x2345}), 0u);
}

TEST_F(Templates, TheDumpPrintsTheTemplate) {
    ::testing::internal::CaptureStdout();
    dump_dialogs(c, kFarId);
    // A missing id prints a line of its own and doesn't stop the dump.
    dump_dialogs(c, 0x77);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "dialog 0x66 \"\" 100x50 style 0x80000000\n"
              "  0x12345 Button \"Far\" at 10,10 50x14 style 0x50010000\n"
              "no dialog 0x77\n");
}

TEST(DebugQuoted, EscapesAsTheDumpWritesThem) {
    EXPECT_EQ(debug_quoted("a\"b\\c\td\r\ne\x01\x7f"), "\"a\\\"b\\\\c\\td\\r\\ne\\u{1}\\u{7f}\"");
    // The two UTF-8 bytes of an accented letter pass through unescaped.
    EXPECT_EQ(debug_quoted("Caf\xC3\xA9"), "\"Caf\xC3\xA9\"");
}

}  // namespace
