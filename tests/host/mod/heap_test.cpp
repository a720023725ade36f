// The guest heap: 16-byte rounding behind a 16-byte header, a bump pointer
// from 0x20000000, last-freed-first reuse of blocks of one rounded size, and
// the stop at 0x60000000.
#include <string>

#include <gtest/gtest.h>

#include "cpu/guest_fixture.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "sys/stop_message.h"

namespace {

class GuestHeap : public GuestMemoryTest {
protected:
    GuestHeap() { c.host.reset(new Host(".")); }
    uint32_t rounded_size(uint32_t block) { return load_u32(c, block - 16); }

    std::string stop_of_alloc(uint32_t size) {
        return stop_message([&] { guest_alloc(c, size); });
    }
};

TEST_F(GuestHeap, RoundsToSixteenBehindAHeader) {
    struct Case {
        uint32_t size, rounded;
    };
    const Case cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
    uint32_t expected_block = 0x20000010;
    for (const Case& k : cases) {
        const uint32_t b = guest_alloc(c, k.size);
        EXPECT_EQ(b, expected_block) << k.size;
        EXPECT_EQ(rounded_size(b), k.rounded) << k.size;
        EXPECT_EQ(guest_block_requested_size(c, b), k.size);
        expected_block = b + k.rounded + 16;
    }
    EXPECT_EQ(c.host->heap_top, expected_block - 16);
}

TEST_F(GuestHeap, ReusesTheLastFreedBlockOfTheSameSize) {
    const uint32_t x = guest_alloc(c, 32), y = guest_alloc(c, 20), z = guest_alloc(c, 40);
    store_u32(c, y, 0xFEEDF00D);
    guest_free(c, x);
    guest_free(c, y);
    guest_free(c, 0);  // nothing happens
    guest_free(c, z);  // a 48-byte block, on another list

    const uint32_t top = c.host->heap_top;
    EXPECT_NE(guest_alloc(c, 33), x) << "33 bytes round to 48: a 32-byte block doesn't serve";
    EXPECT_EQ(c.host->heap_top, top) << "the freed 48-byte block served it";
    const uint32_t first = guest_alloc(c, 17);
    EXPECT_EQ(first, y);
    EXPECT_EQ(guest_block_requested_size(c, first), 17u);
    EXPECT_EQ(load_u32(c, first), 0xFEEDF00Du) << "memory isn't cleared";
    EXPECT_EQ(guest_alloc(c, 32), x);
    EXPECT_EQ(rounded_size(x), 32u);
    EXPECT_EQ(c.host->heap_top, top);
    EXPECT_GT(guest_alloc(c, 32), top) << "the list is empty again";
}

TEST_F(GuestHeap, StopsWhenABlockWouldReachTheEnd) {
    // A block that would end exactly at 0x60000000 doesn't fit.
    c.host->heap_top = GUEST_HEAP_END - 32;
    EXPECT_EQ(stop_of_alloc(16), "the game's heap is full");
    c.host->heap_top = GUEST_HEAP_END - 48;
    EXPECT_EQ(guest_alloc(c, 16), GUEST_HEAP_END - 32);

    // Sizes near 2^32 must not wrap round to small blocks.
    c.host->heap_top = GUEST_HEAP_START;
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF1u, 0xFFFFFFF0u, 0x40000000u, 0x3FFFFFF0u}) {
        EXPECT_EQ(stop_of_alloc(size), "the game's heap is full") << size;
        EXPECT_EQ(c.host->heap_top, GUEST_HEAP_START);
    }
    EXPECT_EQ(guest_alloc(c, 0x3FFFFFD0u), GUEST_HEAP_START + 16) << "the largest block that fits";
}

}  // namespace
