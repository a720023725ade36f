// The 4 GiB guest window: one reservation, zero on first touch anywhere in
// it, and a guard behind its top for accesses that straddle it.
#include <random>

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
    clear_guest_memory();
    for (uint32_t a : addresses) ASSERT_EQ(load_u8(c, a), 0) << a;
}

TEST_F(GuestWindowMemory, AnAccessStraddlingTheTopStaysInsideTheReservation) {
    EXPECT_EQ(load_u64(c, 0xFFFFFFFCu), 0u);
    store_u64(c, 0xFFFFFFFCu, 0x1122334455667788ull);
    EXPECT_EQ(load_u64(c, 0xFFFFFFFCu), 0x1122334455667788ull);
    EXPECT_EQ(load_u32(c, 0xFFFFFFFCu), 0x55667788u);
    // The upper bytes land in the guard, not at guest address 0.
    EXPECT_EQ(load_u32(c, 0), 0u);
    store_f64(c, 0xFFFFFFFFu, 1.5);
    EXPECT_EQ(load_f64(c, 0xFFFFFFFFu), 1.5);
    EXPECT_GE(GUEST_WINDOW_GUARD, 16u);
}

TEST(GuestWindow, HostRangesAreCutAtTheTop) {
    EXPECT_EQ(clamp_guest_range(0, 0x100000000ull), 0x100000000ull);
    EXPECT_EQ(clamp_guest_range(0xFFFFFFF0u, 0x100), 0x10u);
    EXPECT_EQ(clamp_guest_range(0xFFFFFFFFu, 0xFFFFFFFFFFull), 1u);
    EXPECT_EQ(clamp_guest_range(0x1000, 0x20), 0x20u);
}

}  // namespace
