// The 4 GiB guest window: one reservation, zero on first touch anywhere in
// it, mirrored below and above so that a host offset in [-2 GiB, 6 GiB)
// lands on the guest byte at the offset modulo 4 GiB, with a guard behind
// the upper mirror.
#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "cpu/guest_fixture.h"
#include "support/test_system.h"
#include "sys/guest_memory.h"

namespace {

using GuestWindowMemory = GuestMemoryTest;

std::vector<uint32_t> addresses_across_the_window() {
    std::vector<uint32_t> v = {0,          0x46C,      0x5000,     0x5080,     0x5200,     0x1000000,
                               0x5FFFFFF,  0x20000000, 0x5FFFFFFF, 0x60000000, 0x6FC00000, 0x6FFFFF00,
                               0x7FFD0000, 0x80000000, 0xEFFFFFFF, 0xF0000000, 0xFFFF0000, 0xFFFFFFFF};
    std::mt19937 rng(41);
    for (int i = 0; i < 500; ++i) v.push_back(uint32_t(rng()));
    return v;
}

TEST(GuestWindow, IsReservedOnce) {
    uint8_t* base = reserve_guest_memory();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reserve_guest_memory(), base);
    EXPECT_EQ(GUEST_MEMORY_BASE.load(), base);
}

// In a fresh process whose address space can't hold the window.
TEST(GuestWindowDeathTest, AFailedReservationStopsWithTheSystemsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_system::take_away_address_space();
            reserve_guest_memory();
        },
        testing::ExitedWithCode(1), "couldn't reserve the game's memory: .+");
}

TEST_F(GuestWindowMemory, EveryAddressReadsZeroFirstAndKeepsWhatIsWritten) {
    const std::vector<uint32_t> addresses = addresses_across_the_window();
    for (uint32_t a : addresses) ASSERT_EQ(load_u8(c, a), 0) << a;
    for (uint32_t a : addresses) store_u8(c, a, uint8_t(a * 7 + 1));
    for (uint32_t a : addresses) ASSERT_EQ(load_u8(c, a), uint8_t(a * 7 + 1)) << a;
    c.mem = clear_guest_memory();
    for (uint32_t a : addresses) ASSERT_EQ(load_u8(c, a), 0) << a;
}

// Host offsets of guest address A besides A itself: A - 4 GiB in the lower
// mirror, A + 4 GiB in the upper one, where they exist.
std::vector<int64_t> mirror_offsets(uint32_t a) {
    std::vector<int64_t> v;
    if (a >= GUEST_WINDOW_SIZE - GUEST_MIRROR_SIZE) v.push_back(int64_t(a) - int64_t(GUEST_WINDOW_SIZE));
    if (a < GUEST_MIRROR_SIZE + GUEST_WINDOW_GUARD) v.push_back(int64_t(a) + int64_t(GUEST_WINDOW_SIZE));
    return v;
}

const uint32_t MIRRORED[] = {0,          1,          0x46C,      0x5000,     0x7FFFFFFF, 0x80000000,
                             0x8000FFFF, 0x80010000, 0x9ABCDEF0, 0xF0000000, 0xFFFEFFFF, 0xFFFFFFFF};

TEST_F(GuestWindowMemory, TheMirrorsShowTheSameBytesBothWays) {
    for (uint32_t a : MIRRORED) {
        ASSERT_FALSE(mirror_offsets(a).empty()) << a;
        store_u8(c, a, uint8_t(a * 3 + 7));
        for (int64_t offset : mirror_offsets(a)) {
            EXPECT_EQ(c.mem[offset], uint8_t(a * 3 + 7)) << a << " at " << offset;
            EXPECT_EQ(load_u8(c, FlatAddress{offset}), uint8_t(a * 3 + 7)) << a << " at " << offset;
        }
    }
    c.mem = clear_guest_memory();
    for (uint32_t a : MIRRORED) {
        // A first touch through a mirror, seen through the window and the
        // other mirror.
        const std::vector<int64_t> offsets = mirror_offsets(a);
        for (int64_t offset : offsets) ASSERT_EQ(c.mem[offset], 0) << a << " at " << offset;
        store_u8(c, FlatAddress{offsets[0]}, uint8_t(a + 1));
        EXPECT_EQ(load_u8(c, a), uint8_t(a + 1)) << a;
        for (int64_t offset : offsets) EXPECT_EQ(c.mem[offset], uint8_t(a + 1)) << a << " at " << offset;
    }
}

TEST_F(GuestWindowMemory, ClearingEmptiesEveryView) {
    for (uint32_t a : MIRRORED) {
        store_u8(c, a, 0x5A);
        for (int64_t offset : mirror_offsets(a)) store_u8(c, FlatAddress{offset}, 0xA5);
    }
    c.mem = clear_guest_memory();
    for (uint32_t a : MIRRORED) {
        EXPECT_EQ(load_u8(c, a), 0) << a;
        for (int64_t offset : mirror_offsets(a)) EXPECT_EQ(c.mem[offset], 0) << a << " at " << offset;
    }
}

// The processor wraps a multi-byte access at the top of the 4 GiB: its upper
// bytes are guest address 0 onwards, whichever way the address is formed.
TEST_F(GuestWindowMemory, AnAccessStraddlingTheTopGoesOnAtAddressZero) {
    for (uint32_t a = 0; a < 8; ++a) store_u8(c, a, uint8_t(0x10 + a));
    for (uint32_t a = 0xFFFFFFF8u; a != 0; ++a) store_u8(c, a, uint8_t(0xF0 + (a & 7)));
    for (uint32_t a = 0x7FFFFFFCu; a != 0x80000004u; ++a) store_u8(c, a, uint8_t(a * 5));
    struct Case {
        uint32_t address;
        int64_t offset;  // the same address formed with the displacement in 64 bits
    };
    const Case cases[] = {{0xFFFFFFFEu, 0xFFFFFFFE}, {0xFFFFFFFEu, -2},          {0xFFFFFFFCu, -4},
                          {0xFFFFFFFFu, 0xFFFFFFFF}, {0x7FFFFFFEu, 0x17FFFFFFE}, {0x7FFFFFFEu, 0x7FFFFFFE},
                          {0x80000000u, -0x80000000ll}};
    for (const Case& k : cases) {
        uint32_t expected = 0;
        for (int i = 3; i >= 0; --i) expected = (expected << 8) | load_u8(c, uint32_t(k.address + i));
        EXPECT_EQ(load_u32(c, k.address), expected) << k.address;
        EXPECT_EQ(load_u32(c, FlatAddress{k.offset}), expected) << k.offset;
    }
    EXPECT_EQ(load_u32(c, 0xFFFFFFFEu), 0x1110F7F6u);
    store_u32(c, FlatAddress{-1}, 0xA1B2C3D4u);
    EXPECT_EQ(load_u8(c, 0xFFFFFFFFu), 0xD4);
    EXPECT_EQ(load_u8(c, 0), 0xC3);
    EXPECT_EQ(load_u8(c, 2), 0xA1);
    store_u64(c, 0xFFFFFFFCu, 0x1122334455667788ull);
    EXPECT_EQ(load_u32(c, 0), 0x11223344u);
    // The widest access at the upper mirror's last offset stays inside.
    store_f64(c, FlatAddress{int64_t(GUEST_WINDOW_SIZE + GUEST_MIRROR_SIZE - 1)}, 1.5);
    EXPECT_EQ(load_f64(c, 0x7FFFFFFFu), 1.5);
    EXPECT_GE(GUEST_WINDOW_GUARD, 16u);
}

TEST_F(GuestWindowMemory, CommittedBlocksAreTheWindowsTouchedOnes) {
    // Wine lets a view of a reserved section be read and written without a
    // commit: no first touch commits anything there.
    if (test_system::under_wine()) GTEST_SKIP() << "Wine shows no first touch of the guest's memory";
    EXPECT_TRUE(committed_guest_blocks().empty());
    const uint32_t touched[] = {0x5000, 0x80000000, 0xFFFFFFFF};
    for (uint32_t a : touched) store_u8(c, a, 1);
    EXPECT_EQ(committed_guest_blocks(), (std::vector<uint32_t>{0, 0x8000, 0xFFFF}));
    c.mem = clear_guest_memory();
    EXPECT_TRUE(committed_guest_blocks().empty());
}

// A death test's child (a fork, where the style is "fast") writes guest
// memory of its own: none of it reaches the parent's, though the memory is
// one shared mapping seen three times.
TEST_F(GuestWindowMemory, AChildsWritesStayItsOwn) {
    GTEST_FLAG_SET(death_test_style, "fast");
    store_u32(c, 0x5000, 0x11111111u);
    EXPECT_EXIT(
        {
            store_u32(c, 0x5000, 0x22222222u);
            store_u32(c, 0x90000000u, 0x33333333u);
            std::exit(load_u32(c, 0x5000) == 0x22222222u ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(load_u32(c, 0x5000), 0x11111111u);
    EXPECT_EQ(load_u32(c, 0x90000000u), 0u);
    EXPECT_EQ(load_u32(c, FlatAddress{0x90000000ll - int64_t(GUEST_WINDOW_SIZE)}), 0u);
}

// Other threads take address space and start threads of their own while the
// window is cleared again and again: no clear may lose the window to them.
TEST_F(GuestWindowMemory, ClearsWhileOtherThreadsTakeAddressSpaceKeepTheWindow) {
    struct Takers {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Takers() {
            stop = true;
            for (std::thread& t : threads) t.join();
        }
    } takers;
    for (int i = 0; i < 4; ++i)
        takers.threads.emplace_back([&stop = takers.stop] {
            while (!stop.load()) {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (int b = 0; b < 8; ++b) blocks.emplace_back(new char[(b + 1) << 22]);
                std::thread([] {
                    std::error_code e;
                    (void)std::filesystem::exists(".", e);
                }).join();
            }
        });
    for (uint32_t round = 0; round < 300; ++round) {
        c.mem = clear_guest_memory();
        ASSERT_EQ(load_u32(c, 0x10000), 0u) << round;
        store_u32(c, 0x10000, round + 1);
        ASSERT_EQ(c.mem[0x10000 + int64_t(GUEST_WINDOW_SIZE)], uint8_t(round + 1)) << round;
    }
}

TEST(GuestWindow, HostRangesAreCutAtTheTop) {
    EXPECT_EQ(clamp_guest_range(0, 0x100000000ull), 0x100000000ull);
    EXPECT_EQ(clamp_guest_range(0xFFFFFFF0u, 0x100), 0x10u);
    EXPECT_EQ(clamp_guest_range(0xFFFFFFFFu, 0xFFFFFFFFFFull), 1u);
    EXPECT_EQ(clamp_guest_range(0x1000, 0x20), 0x20u);
}

}  // namespace
