#include "host/kernel32/kernel32_functions.h"

#include <ctime>

#include "kernel32_fixture.h"
#include "support/test_system.h"

namespace {

using kernel32::system_time_from_units;
using kernel32::SystemTime;

constexpr uint64_t kDay = 864'000'000'000ull;
constexpr uint64_t k1601To1970 = 116'444'736'000'000'000ull;

class Time : public Kernel32 {
protected:
    SystemTime record(uint32_t at) const {
        auto f = [&](unsigned i) { return load_u16(g.c, at + 2 * i); };
        return {f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)};
    }
};

TEST(Calendar, EveryDayFrom1970To9999AgreesWithTheSystemsCalendar) {
    const int64_t last_day = 2'932'896;  // 9999-12-31
    for (int64_t day = 0; day <= last_day; ++day) {
        const std::time_t seconds = day * 86400 + (day % 86400);  // a different time of day each day
        const std::tm tm = test_system::utc_time(seconds);
        const SystemTime t = system_time_from_units(uint64_t(seconds) * 10'000'000 + uint64_t(day % 10'000) * 1000);
        const SystemTime expected{uint16_t(tm.tm_year + 1900), uint16_t(tm.tm_mon + 1), uint16_t(tm.tm_wday),
                                  uint16_t(tm.tm_mday),        uint16_t(tm.tm_hour),    uint16_t(tm.tm_min),
                                  uint16_t(tm.tm_sec),         uint16_t(day % 10'000 / 10)};
        ASSERT_EQ(t, expected) << "day " << day;
    }
}

TEST_F(Time, FileTimes) {
    struct Case {
        uint64_t file_time;
        SystemTime time;
    } cases[] = {
        {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {k1601To1970 - 1, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {k1601To1970, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {k1601To1970 + kDay, {1970, 1, 5, 2, 0, 0, 0, 0}},
        {k1601To1970 + 11'000'000'000'000ull + 12'345'678, {1970, 1, 2, 13, 17, 33, 21, 234}},
        {k1601To1970 + 18'262 * kDay + 86'399'999'0000ull, {2020, 1, 3, 1, 23, 59, 59, 999}},
    };
    const uint32_t file_time = buffer(8), out = buffer(16), local = buffer(8);
    for (const Case& k : cases) {
        store_u64(g.c, file_time, k.file_time);
        EXPECT_EQ(call("FileTimeToSystemTime", {file_time, out}), 1u);
        EXPECT_EQ(record(out), k.time) << k.file_time;
        EXPECT_EQ(call("FileTimeToLocalFileTime", {file_time, local}), 1u);
        EXPECT_EQ(load_u64(g.c, local), k.file_time);
    }
}

TEST_F(Time, HostTimeIsUtcForBoth) {
    const uint32_t utc = buffer(16), local = buffer(16);
    const std::time_t before = std::time(nullptr);
    call("GetSystemTime", {utc});
    call("GetLocalTime", {local});
    const std::tm tm = test_system::utc_time(before);
    const SystemTime t = record(utc);
    EXPECT_EQ(t.year, tm.tm_year + 1900);
    EXPECT_EQ(t.day, tm.tm_mday);
    EXPECT_EQ(record(local).hour, t.hour);
    const uint32_t zone = buffer(180);
    guest_memset(g.c, zone, 180, 0xCC);
    EXPECT_EQ(call("GetTimeZoneInformation", {zone}), 0u);
    EXPECT_EQ(bytes_at(zone, 176), std::string(172, '\0') + "\xCC\xCC\xCC\xCC");
}

TEST_F(Time, SleepAndTheTick) {
    const uint32_t start = call("GetTickCount", {});
    const double idle = g.c.host->idle_seconds;
    EXPECT_EQ(call("Sleep", {30}), 0u);
    EXPECT_GE(call("GetTickCount", {}) - start, 30u);
    EXPECT_GE(g.c.host->idle_seconds - idle, 0.030);
}

}  // namespace
