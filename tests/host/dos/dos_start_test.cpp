// The DOS world dos_start builds: program segment prefix, command tail,
// environment, selectors, and the handler behind vectors the game didn't set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/dos/dos.h"
#include "host/machine_fixture.h"
#include "host/video/window.h"

namespace {

class DosStartTest : public MachineTest {
protected:
    // The 0xEE fill covers 0x5000 to 0x52FF, the prefix and the start of the environment, so a
    // zero read back later was written by dos_start and wasn't just clear memory.
    void start(std::string_view arguments, std::string_view program = "C:\\SK.EXE") {
        std::memset(c.mem + DOS_PSP, 0xEE, 0x300);
        dos_start(c, 0x1234560, program, arguments);
    }
    DosState& dos() { return *c.host->dos; }
};

TEST_F(DosStartTest, CommandTail) {
    struct Case {
        std::string arguments;
        uint8_t length;
        std::string tail;
    };
    const std::string long_arguments(200, 'a');
    // The length counts the space put before the arguments, so "X" gives 2, but an empty command
    // line gets no space and stays 0. 125 characters and the space make 126, and 200 characters
    // are cut to the same 125. The last case turns five bytes of UTF-8 into three characters, plus
    // the space.
    const Case cases[] = {
        {"", 0, ""},
        {"X", 2, " X"},
        {"-nocd english", 14, " -nocd english"},
        {std::string(125, 'b'), 126, " " + std::string(125, 'b')},
        {long_arguments, 126, " " + long_arguments.substr(0, 125)},
        {"\xC3\xA9t\xC3\xA9", 4, " \xE9t\xE9"},  // one byte per character
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments);
        start(k.arguments);
        EXPECT_EQ(load_u8(c, 0x5080), k.length);
        EXPECT_EQ(guest_bytes(0x5081, k.tail.size()), k.tail);
        // The length leaves out the carriage return. At length 126 it lands on 0x5081 + 126 =
        // 0x50FF, so one more character would push it out of the prefix.
        EXPECT_EQ(load_u8(c, 0x5081 + k.tail.size()), 0x0D);
        if (k.length == 126) {
            EXPECT_EQ(load_u8(c, 0x50FF), 0x0D) << "the last byte of the PSP";
        }
    }
}

TEST_F(DosStartTest, ProgramSegmentPrefix) {
    start("X");
    EXPECT_EQ(load_u8(c, 0x5000), 0xCD);
    EXPECT_EQ(load_u8(c, 0x5001), 0x20);
    EXPECT_EQ(load_u16(c, 0x502C), 0x002C) << "the environment's selector";
    for (uint32_t a = 0x5002; a < 0x5080; ++a)
        if (a != 0x502C && a != 0x502D) {
            ASSERT_EQ(load_u8(c, a), 0) << std::hex << a;
        }
    // For "X" the tail ends with the carriage return at 0x5083, so the zeros start at 0x5084.
    for (uint32_t a = 0x5084; a < 0x5100; ++a) ASSERT_EQ(load_u8(c, a), 0) << std::hex << a;
}

TEST_F(DosStartTest, EnvironmentBlock) {
    start("", "C:\\SK_3DFX.EXE");
    // The explicit lengths keep the embedded zeros, which would otherwise end the string. The
    // variables take 23, 9 and 12 bytes, then come an empty string and the word 1: 47 bytes, which
    // puts the program's path at 0x522F.
    const std::string expected = std::string("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0DOS4G=QUIET\0\0\x01\0", 47) +
                                 std::string("C:\\SK_3DFX.EXE\0", 15);
    EXPECT_EQ(guest_bytes(0x5200, expected.size()), expected);
    EXPECT_EQ(load_u8(c, 0x5216), 0);
    EXPECT_EQ(load_u8(c, 0x5217), 'P');
    EXPECT_EQ(load_u8(c, 0x5220), 'D');
    EXPECT_EQ(load_u16(c, 0x522D), 1);
    EXPECT_EQ(load_u8(c, 0x522F), 'C');
}

TEST_F(DosStartTest, SelectorsStackAndTransferArea) {
    start("");
    EXPECT_EQ(c.selectors[SEG_ES], 0x24);
    EXPECT_EQ(c.segment_base[SEG_ES], 0x5000u);
    for (SegmentIndex s : {SEG_CS, SEG_SS, SEG_DS, SEG_FS}) {
        EXPECT_EQ(c.selectors[s], 0x2B);
        EXPECT_EQ(c.segment_base[s], 0u);
    }
    EXPECT_EQ(c.selectors[SEG_GS], 0);
    EXPECT_EQ(c.esp, 0x1234560u);
    EXPECT_EQ(selector_base(c, load_u16(c, 0x502C)), 0x5200u) << "a game can load PSP:2Ch as a selector";
    EXPECT_EQ(dos().dta, 0x5080u);
    EXPECT_TRUE(c.host->machine_tick);
}

TEST_F(DosStartTest, PreviousHandlerIsAnInterruptReturn) {
    start("");
    ASSERT_GE(dos().previous_handler, IMPORT_SLOT_BASE);
    // The handler's address is a slot index above IMPORT_SLOT_BASE; the check before this keeps
    // the unsigned subtraction from wrapping.
    const ImportSlot& slot = c.imports.at(dos().previous_handler - IMPORT_SLOT_BASE);
    EXPECT_EQ(slot.name, "dos!previous_handler");
    struct Case {
        uint32_t eflags;
        uint8_t cf, zf, sf, df, of, parity;
    };
    // 0x0CC5 sets carry, parity, zero, sign, direction and overflow; 0x0202 sets none of them. The
    // parity flag is kept as a byte whose bits are counted: 0 has an even count and means set, 1
    // means clear.
    for (const Case& k : {Case{0x0C45 | 0x80, 1, 1, 1, 1, 1, 0}, Case{0x0202, 0, 0, 0, 0, 0, 1}}) {
        // An interrupt frame is EIP, CS and EFLAGS, so the return must pop 12 bytes.
        c.esp = 0x90000;
        store_u32(c, 0x90000, 0x1234);
        store_u32(c, 0x90004, 0x2B);
        store_u32(c, 0x90008, k.eflags);
        dispatch_guest_call(c, dos().previous_handler);
        EXPECT_EQ(c.next_eip, 0x1234u);
        EXPECT_EQ(c.esp, 0x9000Cu);
        EXPECT_EQ(c.cf, k.cf);
        EXPECT_EQ(c.zf, k.zf);
        EXPECT_EQ(c.sf, k.sf);
        EXPECT_EQ(c.df, k.df);
        EXPECT_EQ(c.of, k.of);
        EXPECT_EQ(c.parity_byte, k.parity);
    }
    // Starting again must find the existing slot by its name and not add a second.
    dos_start(c, 0x100, "C:\\SK.EXE", "");
    EXPECT_EQ(std::count_if(c.imports.begin(), c.imports.end(),
                            [](const ImportSlot& s) { return s.name == "dos!previous_handler"; }),
              1)
        << "one slot of that name";
}

TEST_F(DosStartTest, AnOpenWindowIsKept) {
    GameWindow* window = new GameWindow();
    c.host->window.reset(window);
    start("");
    EXPECT_EQ(c.host->window.get(), window);
}

}  // namespace
