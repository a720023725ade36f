/*
 * Follows menus and accelerator tables from the resources of an image into the host's state, and
 * checks what the emulated functions then do with them. The Resources tests load a fixture program
 * into guest memory, mostly go through user32 calls by name, and then read the menus and
 * accelerators the host keeps. The plain tests feed hand-built bytes to the lookup and the
 * parsers, to reach cut, oversized and deeply nested data.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "host/user32/resources.h"
#include "support/menu_tree.h"
#include "win32_fixture.h"

namespace {

using ::testing::ElementsAre;

// Compares in depth and in order. The size check keeps b[i] in range, and the result says only
// that the trees differ, not where.
bool same_tree(const std::vector<MenuNode>& a, const std::vector<MenuNode>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const MenuNode &x = a[i], &y = b[i];
        if (x.label != y.label || x.accelerator != y.accelerator || x.id != y.id || x.separator != y.separator ||
            x.greyed != y.greyed || x.ticked != y.ticked || !same_tree(x.children, y.children))
            return false;
    }
    return true;
}

class Resources : public ::testing::Test, public Win32Fixture {
protected:
    void SetUp() override { load_program(USER32_FIXTURE); }

    // at() throws for an unknown handle, so a test can't read a menu that isn't there. The
    // reference shows what later calls change.
    std::vector<MenuNode>& menu(uint32_t handle) { return win32().menus.at(handle); }
    // Counts within the first popup, File: 0 is Open, 1 Save As, 2 the separator, 3 Recent and 4
    // Exit.
    const MenuNode& file_item(uint32_t handle, std::size_t i) { return menu(handle).at(0).children.at(i); }
};

// Only the first tab splits, so "a\tb\tc" keeps "b\tc" as its accelerator. The label loses its
// ampersands, both of a doubled one too, while the accelerator keeps its own.
TEST_F(Resources, SplitMenuTextTable) {
    struct Row {
        const char* text;
        const char* label;
        const char* accelerator;
    };
    const Row rows[] = {
        {"&Open\tCtrl+O", "Open", "Ctrl+O"}, {"Save &&As", "Save As", ""}, {"a\tb\tc", "a", "b\tc"},
        {"\t&x", "", "&x"},                  {"&", "", ""},                  {"", "", ""},
    };
    for (const Row& r : rows) {
        MenuText t = split_menu_text(r.text);
        EXPECT_EQ(t.label, r.label) << r.text;
        EXPECT_EQ(t.accelerator, r.accelerator) << r.text;
    }
}

TEST_F(Resources, TheEnglishLanguageEntryWinsAndAnOnlyGermanOneIsTaken) {
    const uint32_t english = call("LoadMenuA", {0x1000000, 1});
    const uint32_t german = call("LoadMenuA", {0x1000000, 2});
    ASSERT_EQ(menu(english).size(), 3u);
    EXPECT_EQ(menu(english).back().label, "Help");
    ASSERT_EQ(menu(german).size(), 1u);
    EXPECT_EQ(menu(german).front().label, "Beenden");
    EXPECT_EQ(menu(german).front().id, 300u);
}

TEST_F(Resources, AMenuTemplateBecomesItsTree) {
    const uint32_t handle = call("LoadMenuA", {0x1000000, 1});
    const std::vector<MenuNode> expected = {
        menu_popup("File",
                   {menu_item("Open", 101, "Ctrl+O"), menu_item("Save As", 102, "", true), menu_separator(),
                    menu_popup("Recent", {menu_item("One", 111, "", false, true), menu_item("Two", 112, "", true)}),
                    menu_item("Exit", 199)}),
        menu_popup("", {menu_separator()}),  // a popup without text is no separator
        menu_item("Help", 200),
    };
    EXPECT_TRUE(same_tree(menu(handle), expected));
    EXPECT_FALSE(menu(handle)[1].separator);
}

TEST_F(Resources, MissingResourcesGiveHandlesAndNothingElse) {
    EXPECT_EQ(find_resource(c, RT_MENU, 99), std::nullopt);
    // A name given as a pointer to its text never matches an ID entry.
    EXPECT_EQ(find_resource(c, RT_MENU, text("1")), std::nullopt);
    // A missing menu still uses up a handle, 4 above the one before, but nothing is stored under
    // it, and DestroyMenu answers 1 all the same.
    const uint32_t a = call("LoadMenuA", {0x1000000, 99});
    const uint32_t b = call("LoadMenuA", {0x1000000, 99});
    EXPECT_EQ(b, a + 4);
    EXPECT_TRUE(win32().menus.empty());
    EXPECT_EQ(call("DestroyMenu", {a}), 1u);
    EXPECT_EQ(call("LoadAcceleratorsA", {0x1000000, 99}), 68u);
    EXPECT_TRUE(win32().accelerators.empty());
}

TEST_F(Resources, MenuFunctionsChangeTheItemWithTheId) {
    const uint32_t handle = call("LoadMenuA", {0x1000000, 1});
    EXPECT_EQ(call("EnableMenuItem", {handle, 101, 1}), 0u);
    EXPECT_TRUE(file_item(handle, 0).greyed);
    // 0x400 carries no grey bit, so by command id it would enable the item; that it stays greyed
    // shows the call did nothing.
    call("EnableMenuItem", {handle, 101, 0x400});  // by position: nothing
    EXPECT_TRUE(file_item(handle, 0).greyed);
    call("EnableMenuItem", {handle, 101, 0});
    EXPECT_FALSE(file_item(handle, 0).greyed);

    // Check marks over an id range; ids are walked in 64 bits.
    EXPECT_EQ(call("CheckMenuRadioItem", {handle, 101, 112, 102, 0}), 1u);
    // The range 101 to 112 reaches into the Recent popup, whose first child has id 111; 102 is the
    // one to be ticked.
    EXPECT_FALSE(file_item(handle, 0).ticked);
    EXPECT_TRUE(file_item(handle, 1).ticked);
    EXPECT_FALSE(file_item(handle, 3).children[0].ticked);
    // A range whose first id lies above its last is empty: the call answers 1 and 102 stays
    // ticked.
    EXPECT_EQ(call("CheckMenuRadioItem", {handle, 5, 3, 5, 0}), 1u);
    EXPECT_TRUE(file_item(handle, 1).ticked);
    EXPECT_EQ(call("CheckMenuRadioItem", {handle, 0xFFFFFFF0u, 0xFFFFFFFFu, 0, 0}), 1u);
    // first + 65535 bounds the walk.
    EXPECT_EQ(call("CheckMenuRadioItem", {handle, 0, 0xFFFFFFFFu, 200, 0}), 1u);
    // Ids 0 to 65535 take in both 102, which loses its tick, and 200, which gets it.
    EXPECT_FALSE(file_item(handle, 1).ticked);
    EXPECT_TRUE(menu(handle)[2].ticked);

    // SetMenuItemInfoA by command id: text and state.
    const uint32_t info = 0x22000;
    // MENUITEMINFOA has its mask at 4, the state at 12 and the text pointer at 36.
    guest_memset(c, info, 48, 0);
    store_u32(c, info + 4, 0x11);
    store_u32(c, info + 12, 0x8 | 0x3);
    // The literal is split because the e after \xDF would be read as another hex digit. The
    // guest's single byte 0xDF comes back as the UTF-8 pair C3 9F.
    store_u32(c, info + 36, text("&Schlie\xDF" "en\tAlt+F4"));
    EXPECT_EQ(call("SetMenuItemInfoA", {handle, 199, 0, info}), 1u);
    const MenuNode& exit = file_item(handle, 4);
    EXPECT_EQ(exit.label, "Schlie\xC3\x9F" "en");
    EXPECT_EQ(exit.accelerator, "Alt+F4");
    EXPECT_TRUE(exit.greyed);
    EXPECT_TRUE(exit.ticked);
    store_u32(c, info + 36, text("By position"));
    EXPECT_EQ(call("SetMenuItemInfoA", {handle, 4, 1, info}), 1u);
    EXPECT_EQ(file_item(handle, 4).label, "Schlie\xC3\x9F" "en");

    // Popups and separators carry no command id.
    call("EnableMenuItem", {handle, 0, 1});
    EXPECT_FALSE(menu(handle)[0].greyed);
    // Other menus and handles change nothing.
    EXPECT_EQ(call("EnableMenuItem", {0x999, 101, 1}), 0u);
    call("DestroyMenu", {handle});
    EXPECT_FALSE(win32().menus.contains(handle));
}

TEST_F(Resources, AcceleratorsTranslateOnlyPlainVirtualKeys) {
    store_u32(c, 0x21004, kWindowProc);
    call("RegisterClassA", {0x21000});
    const uint32_t window = call("CreateWindowExA", {0, 0, 0, 0, 0, 0, 640, 480, 0, 0, 0, 0});
    // Creating the window already sent a message; without this the list at the end would hold more
    // than the two commands.
    calls().clear();
    EXPECT_EQ(call("LoadAcceleratorsA", {0x1000000, 1}), 68u);
    ASSERT_EQ(win32().accelerators.size(), 6u);
    EXPECT_EQ(win32().accelerators[0], (AccelEntry{0x01, 0x70, 200}));

    const uint32_t msg = 0x22000;
    auto translate = [&](uint32_t message, uint32_t key) {
        store_u32(c, msg + 4, message);
        store_u32(c, msg + 8, key);
        return call("TranslateAcceleratorA", {window, 68, msg});
    };
    EXPECT_EQ(translate(0x100, 0x70), 1u);  // F1: the first entry wins
    EXPECT_EQ(translate(0x104, 0x70), 1u);
    EXPECT_EQ(translate(0x101, 0x70), 0u);       // a key-up
    EXPECT_EQ(translate(0x100, 'O'), 0u);        // with Control
    EXPECT_EQ(translate(0x100, 0x71), 0u);       // with Shift
    EXPECT_EQ(translate(0x100, 0x72), 0u);       // with Alt
    EXPECT_EQ(translate(0x100, 'a'), 0u);        // a character entry
    // Only the two hits reach the window, as WM_COMMAND with 1 in the high word of wparam, the
    // mark of an accelerator, and command 200 in the low one.
    EXPECT_THAT(calls(), ElementsAre(ProcedureCall{kWindowProc, window, 0x111, 0x10000 + 200, 0},
                                     ProcedureCall{kWindowProc, window, 0x111, 0x10000 + 200, 0}));
}

// A synthetic image: PE header at 0x40, one resource of type 4 and id 1 at
// the data RVA given, size given.
std::vector<uint8_t> image_with_resource(uint32_t data_rva, uint32_t size) {
    std::vector<uint8_t> b(0x200, 0);
    auto put32 = [&](uint32_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    auto put16 = [&](uint32_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put32(0x3C, 0x40);
    // Signature 4, file header 20, 96 bytes of optional header and two 8-byte directory entries
    // come first: 4 + 20 + 96 + 16 = 0x88.
    put32(0x40 + 0x88, 0x100);  // the resource directory
    const uint32_t root = 0x100;
    // Three directories of one ID entry each, then the data entry.
    for (uint32_t level = 0; level < 3; ++level) {
        const uint32_t dir = root + 0x20 * level;
        put16(dir + 14, 1);
        put32(dir + 16, level == 0 ? 4 : level == 1 ? 1 : 0x409);
        // The high bit marks an offset to another directory, counted from the root: 0x20, then
        // 0x40. The last level points without it at the data entry, 0x60.
        put32(dir + 20, level < 2 ? (0x80000000u | (0x20 * (level + 1))) : 0x60);
    }
    put32(root + 0x60, data_rva);
    put32(root + 0x64, size);
    return b;
}

TEST(ResourceLookup, AddressesAndSizesStayInsideTheGuestWindow) {
    auto found = find_resource_in(image_with_resource(0x180, 16), 0x400000, RT_MENU, 1);
    EXPECT_EQ(found, (ResourceSpan{0x400180, 16}));
    // A size past the top of the 4 GiB is cut there; an address there is
    // no resource.
    found = find_resource_in(image_with_resource(0x180, 0xFFFFFFFFu), 0xFFFF0000u, RT_MENU, 1);
    // 0xFFFF0180 + 0xFE80 is exactly 2^32. With an RVA of 0x10000 the address itself would wrap to
    // 0, so that lookup finds nothing.
    EXPECT_EQ(found, (ResourceSpan{0xFFFF0180u, 0xFE80u}));
    EXPECT_EQ(find_resource_in(image_with_resource(0x10000, 4), 0xFFFF0000u, RT_MENU, 1), std::nullopt);
    // Directories that leave the bytes end the lookup.
    auto cut = image_with_resource(0x180, 16);
    // The third directory starts at 0x140 and its entry at 0x150, so the lookup gets through type
    // and id and fails at the language.
    cut.resize(0x150);
    EXPECT_EQ(find_resource_in(cut, 0x400000, RT_MENU, 1), std::nullopt);
    EXPECT_EQ(find_resource_in(image_with_resource(0x180, 16), 0x400000, RT_DIALOG, 1), std::nullopt);
}

std::vector<uint8_t> utf16(std::string_view ascii) {
    std::vector<uint8_t> out;
    for (char ch : ascii) out.insert(out.end(), {static_cast<uint8_t>(ch), 0});
    out.insert(out.end(), {0, 0});
    return out;
}

TEST(MenuTemplates, NestingStopsAtTheDepthLimit) {
    std::vector<uint8_t> bytes;
    // Each popup is the last of its level and holds the next; a popup has no id word, so its text
    // follows the flags at once.
    for (unsigned k = 0; k < 200; ++k) {
        bytes.insert(bytes.end(), {0x10 | 0x80, 0});  // MF_POPUP | MF_END
        auto label = utf16("p");
        bytes.insert(bytes.end(), label.begin(), label.end());
    }
    ResourceReader reader(bytes, 0);
    auto nodes = parse_menu_template(reader);
    unsigned depth = 0;
    for (const std::vector<MenuNode>* level = &nodes; !level->empty(); level = &level->front().children) ++depth;
    EXPECT_EQ(depth, MAX_MENU_DEPTH);
}

TEST(MenuTemplates, AnItemCutByTheEndKeepsWhatLiesInside) {
    std::vector<uint8_t> bytes = {0x80, 0, 7, 0};  // MF_END, id 7
    auto label = utf16("Quit");
    bytes.insert(bytes.end(), label.begin(), label.end() - 4);  // "Qui" without its NUL
    ResourceReader reader(bytes, 0);
    auto nodes = parse_menu_template(reader);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].label, "Qui");
    EXPECT_TRUE(reader.overrun());
}

TEST(ResourceReaders, ReadsPastTheEndGiveZeroAndAlignCountsFromTheGuestAddress) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    ResourceReader r(bytes, 0x1002);
    r.u16();
    // Position 2 lies at guest 0x1004, so nothing is skipped; aligned by position the reader would
    // move on to 4.
    r.align4();  // 0x1004 is aligned
    EXPECT_EQ(r.position(), 2u);
    EXPECT_EQ(r.u32(), 0x06050403u);
    EXPECT_FALSE(r.overrun());
    EXPECT_EQ(r.u16(), 0u);
    EXPECT_TRUE(r.overrun());

    // An entry takes 8 bytes; the 3 left over begin a second one that is dropped.
    const std::vector<uint8_t> short_table = {1, 0, 0x70, 0, 5, 0, 0, 0, 1, 0, 0x71};
    EXPECT_THAT(parse_accelerators(short_table), ElementsAre(AccelEntry{1, 0x70, 5}));
}

}  // namespace
