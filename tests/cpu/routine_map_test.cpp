// The routine map against a standard map: many rows, replaced addresses and
// lookups of addresses that have no routine.
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/routine_map.h"

namespace {

// Distinct routines to tell rows apart.
template <int N>
void routine(GuestContext&) {}
const GuestRoutine ROUTINES[] = {routine<0>, routine<1>, routine<2>, routine<3>,
                                 routine<4>, routine<5>, routine<6>, routine<7>};

TEST(RoutineMap, EmptyMapFindsNothing) {
    RoutineMap map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(0), nullptr);
    GuestRoutine r = ROUTINES[0];
    EXPECT_TRUE(map.find_first(0, r));
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(map.find(0x1000000), nullptr);
    map.reserve(100);
    EXPECT_EQ(map.find(0x1000000), nullptr);
}

TEST(RoutineMap, AgreesWithAStandardMapOverManyRows) {
    std::mt19937 rng(37);
    for (bool reserved : {false, true}) {
        RoutineMap map;
        std::unordered_map<uint32_t, GuestRoutine> expected;
        if (reserved) map.reserve(20000);
        for (int i = 0; i < 20000; ++i) {
            // Rows as edition tables hold them, clustered in 16 MiB windows,
            // plus a few anywhere (0 and the top included).
            uint32_t a = 0x1000000u * (1 + rng() % 5) + (rng() % 0x150000);
            if (i % 100 == 0) a = uint32_t(rng());
            if (i == 1) a = 0;
            if (i == 2) a = 0xFFFFFFFFu;
            const GuestRoutine r = ROUTINES[rng() % 8];
            map.insert(a, r);
            expected[a] = r;  // a later row replaces an earlier one
        }
        EXPECT_EQ(map.size(), expected.size());
        // The first probe, where it decides, decides as the search does;
        // most rows are found there.
        std::size_t first = 0;
        auto agree = [&](uint32_t a) {
            GuestRoutine r = nullptr;
            if (!map.find_first(a, r)) return;
            ++first;
            ASSERT_EQ(r, map.find(a)) << a;
        };
        for (const auto& [a, r] : expected) {
            ASSERT_EQ(map.find(a), r) << a;
            agree(a);
        }
        EXPECT_GT(first, expected.size() / 2);
        for (int i = 0; i < 20000; ++i) {
            const uint32_t a = uint32_t(rng());
            for (uint32_t probe : {a, a + 1}) {
                if (!expected.contains(probe)) {
                    ASSERT_EQ(map.find(probe), nullptr) << probe;
                }
                agree(probe);
            }
        }
    }
}

// A compiled program's routines begin 16 bytes apart or a few times that;
// at such rows the map's clusters stay short, so that the computed calls
// of nearly every routine find it at the dispatch's first probe rather than
// in the search behind it.
TEST(RoutineMap, ACompiledProgramsRowsAreMostlyFoundAtTheFirstProbe) {
    for (unsigned rows : {100u, 300u, 486u, 1000u, 3000u, 10000u}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            std::mt19937 rng(seed);
            RoutineMap map;
            std::vector<uint32_t> addresses;
            uint32_t a = 0x1000000u;
            for (unsigned i = 0; i < rows; ++i) {
                addresses.push_back(a);
                a += 16 * (1 + rng() % 24);
            }
            map.reserve(rows);
            for (uint32_t x : addresses) map.insert(x, ROUTINES[x % 8]);
            std::size_t first = 0;
            for (uint32_t x : addresses) {
                GuestRoutine r = nullptr;
                if (map.find_first(x, r)) {
                    ASSERT_EQ(r, ROUTINES[x % 8]) << x;
                    ++first;
                }
            }
            EXPECT_GE(first * 100, rows * 85u) << rows << " rows, seed " << seed;
        }
    }
}

TEST(RoutineMap, ALaterRowReplacesAnEarlierOne) {
    RoutineMap map;
    map.insert(0x1000010, ROUTINES[1]);
    map.insert(0x1000020, ROUTINES[2]);
    map.insert(0x1000010, ROUTINES[3]);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find(0x1000010), ROUTINES[3]);
    EXPECT_EQ(map.find(0x1000020), ROUTINES[2]);
}

}  // namespace
