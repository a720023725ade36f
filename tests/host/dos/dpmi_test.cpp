// INT 31h: descriptors, conventional and extended memory, vectors, the
// frame-buffer mapping and real-mode interrupts.
#include <gtest/gtest.h>

#include <cstring>

#include "host/dos/dos.h"
#include "host/dos/dos_internal.h"
#include "host/machine_fixture.h"
#include "host/mod/heap.h"
#include "host/vga/vga.h"
#include "sys/fatal.h"

namespace {

constexpr uint32_t BUFFER = 0x70000;

class DpmiTest : public MachineTest {
protected:
    // The capture swallows whatever dos_start prints. It has to end here, because googletest
    // allows one stdout capture at a time and a test may start its own.
    void SetUp() override {
        MachineTest::SetUp();
        testing::internal::CaptureStdout();
        dos_start(c, 0x80000, "C:\\TEST.EXE", "");
        testing::internal::GetCapturedStdout();
    }
    DosState& dos() { return *c.host->dos; }
    // The values are in the order EAX, EBX, ECX, EDX, ESI, EDI. Results come back in c, so a test
    // must read them before its next call overwrites them.
    void dpmi(Registers r) { interrupt(0x31, r); }
    uint16_t ax() { return c.eax & 0xFFFF; }
    // DPMI passes 32-bit values as two 16-bit halves. The masks drop what the upper register
    // halves hold: 0x0012 and 0x3456 give 0x123456.
    uint32_t pair(uint32_t high, uint32_t low) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }
};

TEST_F(DpmiTest, DescriptorsAreAllocatedLowestFirst) {
    dpmi({0x0000, 0, 1});
    EXPECT_EQ(ax(), 0x80u);
    dpmi({0x0000, 0, 1});
    EXPECT_EQ(ax(), 0x88u);
    dpmi({0x0001, 0x80});
    dpmi({0x0000, 0, 1});
    EXPECT_EQ(ax(), 0x80u) << "a freed selector is taken again";
    dpmi({0x0003});
    EXPECT_EQ(ax(), 8u);

    dpmi({0x0007, 0x88, 0x0012, 0x3456});
    dpmi({0x0006, 0x88});
    EXPECT_EQ(pair(c.ecx, c.edx), 0x123456u);
    // The alias needs a descriptor of its own, and with 0x80 and 0x88 both in use the lowest free
    // one is 0x90.
    dpmi({0x000A, 0x88});
    EXPECT_EQ(ax(), 0x90u);
    EXPECT_EQ(dos().selectors.at(0x90), 0x123456u) << "an alias has the same base";

    struct Case {
        uint16_t selector;
        uint32_t base;
    };
    // These weren't allocated through 0000h: the prefix, the environment, the flat selector and
    // the null selector. Asking for their base must succeed too, and null answers 0.
    for (const Case& k : {Case{0x24, 0x5000}, Case{0x2C, 0x5200}, Case{0x2B, 0}, Case{0, 0}}) {
        dpmi({0x0006, k.selector});
        EXPECT_EQ(c.cf, 0);
        EXPECT_EQ(pair(c.ecx, c.edx), k.base) << k.selector;
    }
}

// The game reaches the selectors after the first by adding the increment of
// 0003h, so several descriptors lie one after another, past any gap too
// small for them.
TEST_F(DpmiTest, SeveralDescriptorsFollowOneAnother) {
    // This takes 0x80, 0x88 and 0x90. Freeing the middle one leaves a gap of one, so the next pair
    // has to start at 0x98.
    dpmi({0x0000, 0, 3});
    EXPECT_EQ(ax(), 0x80u);
    dpmi({0x0001, 0x88});
    dpmi({0x0000, 0, 2});
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(ax(), 0x98u) << "the gap at 0x88 holds one selector, not two";
    EXPECT_TRUE(dos().selectors.contains(0x98));
    EXPECT_TRUE(dos().selectors.contains(0xA0));
    EXPECT_FALSE(dos().selectors.contains(0x88)) << "the gap stays free";
    dpmi({0x0000, 0, 1});
    EXPECT_EQ(ax(), 0x88u) << "one selector fits the gap";

    // No run long enough is left, though enough selectors are free in all.
    for (uint16_t s = 0xA8; s != 0; s += 8) {
        // Taking 0xA8, 0xB8 and so on up to 0xFFF8 leaves 0xB0, 0xC0 and the rest free, but no two
        // of them adjacent. A pair then fails with 8011h, while a single request still gets 0xB0.
        if (s % 16 == 8) dos().selectors[s] = 0;
        if (s == 0xFFF8) break;
    }
    dpmi({0x0000, 0, 2});
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 0x8011u);
    dpmi({0x0000, 0, 1});
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(ax(), 0xB0u);
}

TEST_F(DpmiTest, DescriptorsRunOutTheDpmiWay) {
    dpmi({0x0000, 0, 0xFFFF});
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 0x8011u);
    // The two entries are the ones present after dos_start. A request that can't be met in full
    // must not leave some of its selectors allocated.
    EXPECT_EQ(dos().selectors.size(), 2u) << "nothing was taken";
    // (0xFFF8 - 0x80) / 8 + 1 = 8176, so this exact fit uses up the range, and the alias after it
    // has no descriptor left to take.
    dpmi({0x0000, 0, 8176});
    EXPECT_EQ(c.cf, 0) << "every selector from 0x80 to 0xfff8";
    dpmi({0x000A, 0x24});
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 0x8011u);
}

TEST_F(DpmiTest, UnknownSelectorsAreFlatAndReportedOnce) {
    testing::internal::CaptureStdout();
    load_segment(c, SEG_FS, 0x1234);
    // The second load goes to another segment register, so the single line of output shows that
    // the report is kept per selector and not per register.
    load_segment(c, SEG_GS, 0x1234);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown selector 0x1234, taken as flat\n");
    EXPECT_EQ(c.segment_base[SEG_FS], 0u);
    // A base can be set for a selector that was never allocated, and later loads then use it in
    // place of the flat default.
    dpmi({0x0007, 0x1234, 0x0001, 0x0000});
    load_segment(c, SEG_GS, 0x1234);
    EXPECT_EQ(c.segment_base[SEG_GS], 0x10000u);
}

TEST_F(DpmiTest, ConventionalMemoryGrowsUpToTheVideoArea) {
    std::memset(c.mem + 0x10000, 0xEE, 0x2000);
    // Sizes are in paragraphs of 16 bytes, so 0x100 is 0x1000 bytes. The 0xEE fill is twice that
    // long, to show both that the block is cleared and where the clearing stops.
    dpmi({0x0100, 0x100});
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(ax(), 0x1000u);
    const uint16_t selector = c.edx & 0xFFFF;
    EXPECT_EQ(selector_base(c, selector), 0x10000u);
    EXPECT_EQ(load_u8(c, 0x10000), 0) << "cleared";
    EXPECT_EQ(load_u8(c, 0x10FFF), 0);
    EXPECT_EQ(load_u8(c, 0x11000), 0xEE) << "only the block";
    dpmi({0x0100, 0x100});
    EXPECT_EQ(ax(), 0x1100u);
    // The two blocks end at segment 0x1200 and the video area starts at 0xA000, which leaves
    // 0x8E00 paragraphs. The failed call takes nothing, so asking for exactly that many succeeds
    // next and leaves 0.
    dpmi({0x0100, 0x9000});
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(ax(), 8u);
    EXPECT_EQ(c.ebx & 0xFFFF, 0x8E00u) << "the largest block left";
    dpmi({0x0100, 0x8E00});
    EXPECT_EQ(c.cf, 0);
    dpmi({0x0100, 1});
    EXPECT_EQ(c.cf, 1);
    EXPECT_EQ(c.ebx & 0xFFFF, 0u);
}

TEST_F(DpmiTest, ExtendedMemoryIsZeroedAndAligned) {
    dpmi({0x0501, 0, 0x20});
    EXPECT_EQ(c.cf, 0);
    const uint32_t block = pair(c.ebx, c.ecx);
    EXPECT_EQ(pair(c.esi, c.edi), block) << "the address is the handle";
    EXPECT_EQ(block % 16, 0u);
    for (uint32_t i = 0; i < 0x20; ++i) EXPECT_EQ(load_u8(c, block + i), 0);

    // Bytes that differ from one another and from zero show that a resize copies the contents in
    // order.
    for (uint32_t i = 0; i < 0x20; ++i) store_u8(c, block + i, uint8_t(i + 1));
    dpmi({0x0503, 0, 0x10, pair(0, 0) /*unused*/, block >> 16, block & 0xFFFF});
    EXPECT_EQ(c.cf, 0);
    const uint32_t smaller = pair(c.ebx, c.ecx);
    EXPECT_NE(smaller, block);
    for (uint32_t i = 0; i < 0x10; ++i) EXPECT_EQ(load_u8(c, smaller + i), i + 1);
    // Only the 0x10 bytes of the shrunken block count as its contents now, so growing it must
    // carry over those and not the original 0x20.
    dpmi({0x0503, 0, 0x40, 0, smaller >> 16, smaller & 0xFFFF});
    const uint32_t larger = pair(c.ebx, c.ecx);
    for (uint32_t i = 0; i < 0x10; ++i) EXPECT_EQ(load_u8(c, larger + i), i + 1) << "the old block's size is kept";
    EXPECT_EQ(load_u8(c, block), 1) << "the old block stays";
}

TEST_F(DpmiTest, MemoryRequestsTooLargeFailInsteadOfWrapping) {
    struct Case {
        uint32_t size;
        bool fits;
    };
    // Rounding the first two up to 16 bytes would wrap past 32 bits to 0 and look like a tiny
    // request. 0x40000000 doesn't wrap but is 1 GB, more than there is. The last, 16 MB, shows
    // that large requests can still succeed.
    for (const Case& k : {Case{0xFFFFFFFF, false}, Case{0xFFFFFFF8, false}, Case{0x40000000, false},
                          Case{0x1000000, true}}) {
        SCOPED_TRACE(k.size);
        // A fatal error becomes an exception here, so running out of memory by that path would
        // fail the check below and not end the test program.
        FatalErrorsThrow throws;
        const uint32_t top = c.host->heap_top;
        EXPECT_NO_THROW(dpmi({0x0501, k.size >> 16, k.size & 0xFFFF}));
        EXPECT_EQ(c.cf, k.fits ? 0 : 1);
        if (!k.fits) {
            EXPECT_EQ(ax(), 0x8012u);
            EXPECT_EQ(c.host->heap_top, top) << "nothing was taken";
        }
    }
    // The handle 0x5000 is the address of the program segment prefix, which 0501h never returned.
    dpmi({0x0503, 0, 0x10, 0, 0x0000, 0x5000});
    EXPECT_EQ(c.cf, 1) << "not a block of ours";
    EXPECT_EQ(ax(), 0x8023u);
}

TEST_F(DpmiTest, VectorsInformationAndMapping) {
    dpmi({0x0204, 0x08});
    EXPECT_EQ(c.ecx & 0xFFFF, 0x2Bu);
    EXPECT_EQ(c.edx, dos().previous_handler);
    dpmi({0x0205, 0x08, 0x2B, 0x401234});
    dpmi({0x0204, 0x08});
    EXPECT_EQ(c.edx, 0x401234u);
    EXPECT_EQ(dos().vectors.at(8).offset, 0x401234u);

    // Filling the registers with ones shows which parts the call writes: CH is still 0xFF
    // afterwards, so only CL was set.
    dpmi({0x0400, 0xFFFF, 0xFFFF, 0xFFFF});
    EXPECT_EQ(ax(), 0x005Au);
    EXPECT_EQ(c.ebx & 0xFFFF, 5u);
    EXPECT_EQ(c.ecx & 0xFFFF, 0xFF04u) << "CL only";
    EXPECT_EQ(c.edx & 0xFFFF, 0x0870u);

    c.segment_base[SEG_ES] = 0;
    dpmi({0x0500, 0, 0, 0, 0, BUFFER});
    // The sizes agree with each other: 0x4000000 bytes are 0x4000 pages of the 0x1000 bytes that
    // 0604h reports below. Fields with no value to give hold 0xFFFFFFFF.
    EXPECT_EQ(load_u32(c, BUFFER), 0x4000000u);
    EXPECT_EQ(load_u32(c, BUFFER + 4), 0x4000u);
    EXPECT_EQ(load_u32(c, BUFFER + 8), 0x4000u);
    EXPECT_EQ(load_u32(c, BUFFER + 0x0C), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(c, BUFFER + 0x14), 0x4000u);
    EXPECT_EQ(load_u32(c, BUFFER + 0x2C), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(c, BUFFER + 0x30), 0u) << "48 bytes";

    dpmi({0x0604});
    EXPECT_EQ(pair(c.ebx, c.ecx), 0x1000u);
    // The physical address is in BX:CX. 0xE0000000 is moved to where the frame buffer lies in
    // guest memory, while 0xA0000 in the first megabyte maps to itself.
    dpmi({0x0800, 0xE000, 0x0000});
    EXPECT_EQ(pair(c.ebx, c.ecx), lfb_address(c, LFB_PHYSICAL));
    dpmi({0x0800, 0x000A, 0x0000});
    EXPECT_EQ(pair(c.ebx, c.ecx), 0xA0000u);
    dpmi({0x0900});
    EXPECT_EQ(c.eax & 0xFF, 1u);
}

TEST_F(DpmiTest, RealModeVideoBiosBuildsRealModePointers) {
    // The call structure at ES:EDI; the buffer at real-mode ES:DI.
    const uint32_t rm = 0x7000;
    std::memset(c.mem + rm, 0, 0x32);
    store_u32(c, rm + 0x1C, 0x4F00);
    store_u16(c, rm + 0x22, 0x0900);  // ES
    store_u32(c, rm + 0x00, 0x0010);  // DI
    store_u16(c, rm + 0x20, 0x0001);  // carry set on the way in
    c.segment_base[SEG_ES] = 0;
    dpmi({0x0300, 0x10, 0, 0, 0, rm});
    EXPECT_EQ(c.cf, 0);
    EXPECT_EQ(load_u32(c, rm + 0x1C) & 0xFFFF, 0x004Fu);
    EXPECT_EQ(load_u16(c, rm + 0x20) & 1, 0) << "carry cleared";
    const uint32_t block = 0x9000 + 0x10;
    EXPECT_EQ(guest_bytes(block, 4), "VESA");
    // The pointer is 0900:0110, linear 0x9110, which is 0x100 past the start of the block. A
    // linear address in this field would be useless to a real-mode caller.
    EXPECT_EQ(load_u32(c, block + 6), 0x09000110u) << "OEM string as segment:offset";
    EXPECT_EQ(load_u32(c, block + 14), 0x09000130u);

    // A palette block through real mode is at ES:DX.
    store_u32(c, rm + 0x1C, 0x1012);
    store_u32(c, rm + 0x10, 3);       // BX: first entry
    store_u32(c, rm + 0x18, 1);       // CX: one entry
    store_u32(c, rm + 0x14, 0x0040);  // DX
    // DI gives 0x9080 and DX gives 0x9040, where the colour is, so reading through the wrong
    // register would load other bytes into entry 3.
    store_u32(c, rm + 0x00, 0x0080);  // DI, not the buffer
    const uint8_t colour[3] = {10, 20, 30};
    std::memcpy(c.mem + 0x9040, colour, 3);
    dpmi({0x0300, 0x10, 0, 0, 0, rm});
    EXPECT_EQ(c.host->vga->dac[3], (std::array<uint8_t, 3>{10, 20, 30}));
}

TEST_F(DpmiTest, DoubleByteTableLeavesTheCommandTailAlone) {
    // 125 characters fill the tail up to the carriage return at 0x50FF, so anything written in the
    // upper half of the prefix would change the 128 bytes saved next.
    dos_start(c, 0x80000, "C:\\TEST.EXE", std::string(125, 'x'));
    const std::string tail = guest_bytes(0x5080, 128);
    const uint32_t rm = 0x7000;
    std::memset(c.mem + rm, 0, 0x32);
    store_u32(c, rm + 0x1C, 0x6300);
    c.segment_base[SEG_ES] = 0;
    dpmi({0x0300, 0x21, 0, 0, 0, rm});
    EXPECT_EQ(c.cf, 0);
    // The table comes back as real-mode DS:SI, the segment at 0x24 and the offset at 0x04 of the
    // call structure.
    const uint32_t table = load_u16(c, rm + 0x24) * 16u + (load_u32(c, rm + 0x04) & 0xFFFF);
    EXPECT_EQ(load_u16(c, table), 0) << "an empty table";
    // Both bytes of the table must lie wholly above or wholly below the tail.
    EXPECT_TRUE(table >= 0x5100 || table + 2 <= 0x5080);
    EXPECT_EQ(guest_bytes(0x5080, 128), tail);
}

TEST_F(DpmiTest, UnsupportedFunctionsStop) {
    FatalErrorsThrow throws;
    const uint32_t rm = 0x7000;
    std::memset(c.mem + rm, 0, 0x32);
    store_u32(c, rm + 0x1C, 0x0003);
    store_u32(c, rm + 0x10, 0x1111);
    c.segment_base[SEG_ES] = 0;
    try {
        // The message must show the registers from the call structure, not those of the INT 31h
        // call itself, whose BX is 0x33. CX and DX print as 0000 because the structure was
        // cleared.
        dpmi({0x0300, 0x33, 0, 0, 0, rm});
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "the runtime doesn't have real-mode int 33h with ax=0003 bx=1111 cx=0000 dx=0000 yet");
    }
    try {
        dpmi({0x0E00});
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "the runtime doesn't have int 31h with ah=0e (ax=0e00) yet");
    }
}

}  // namespace
