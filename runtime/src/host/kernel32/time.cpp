// kernel32's clocks: sleeping, the tick count, the calendar time (always
// UTC: no time zone is known) and FILETIME conversions.
#include <chrono>

#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/services.h"

namespace kernel32 {
namespace {

constexpr uint64_t kUnitsPerDay = 864'000'000'000ull;
// 100-nanosecond units from 1601-01-01 (FILETIME's start) to 1970-01-01.
constexpr uint64_t kUnitsFrom1601To1970 = 116'444'736'000'000'000ull;

void store_system_time(GuestContext& c, uint32_t record, const SystemTime& t) {
    const uint16_t fields[] = {t.year, t.month, t.day_of_week, t.day, t.hour, t.minute, t.second, t.milliseconds};
    for (unsigned i = 0; i < 8; ++i) store_u16(c, record + 2 * i, fields[i]);
}

}  // namespace

SystemTime system_time_from_units(uint64_t units) {
    const uint64_t days = units / kUnitsPerDay;
    // The proleptic Gregorian date of a day count from 1970-01-01, counted
    // in 400-year eras from 0000-03-01 so that leap days end each year.
    const uint64_t z = days + 719'468;
    const uint64_t era = z / 146'097;
    const uint64_t day_of_era = z - era * 146'097;
    const uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint64_t month_from_march = (5 * day_of_year + 2) / 153;
    const uint64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const uint64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const uint64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return SystemTime{static_cast<uint16_t>(year),
                      static_cast<uint16_t>(month),
                      static_cast<uint16_t>((days + 4) % 7),  // 1970-01-01 was a Thursday
                      static_cast<uint16_t>(day),
                      static_cast<uint16_t>(units / 36'000'000'000ull % 24),
                      static_cast<uint16_t>(units / 600'000'000ull % 60),
                      static_cast<uint16_t>(units / 10'000'000ull % 60),
                      static_cast<uint16_t>(units / 10'000ull % 1000)};
}

// Sleep(milliseconds)
void Sleep(GuestContext& c) {
    idle_sleep(c, std::chrono::milliseconds(stack_arg(c, 1)));
    hle_return(c, 0, 1);
}

void GetTickCount(GuestContext& c) { hle_return(c, guest_tick_count(c)); }

// GetSystemTime and GetLocalTime(SYSTEMTIME): the host's time in UTC.
void get_host_time(GuestContext& c) {
    using Units = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    const int64_t units =
        std::chrono::duration_cast<Units>(std::chrono::system_clock::now().time_since_epoch()).count();
    store_system_time(c, stack_arg(c, 1), system_time_from_units(units > 0 ? static_cast<uint64_t>(units) : 0));
    hle_return(c, 0, 1);
}

// GetTimeZoneInformation(TIME_ZONE_INFORMATION): none known.
void GetTimeZoneInformation(GuestContext& c) {
    guest_memset(c, stack_arg(c, 1), 172, 0);
    hle_return(c, 0, 1);
}

// FileTimeToLocalFileTime(file time, local file time): local time is UTC.
void FileTimeToLocalFileTime(GuestContext& c) {
    store_u64(c, stack_arg(c, 2), load_u64(c, stack_arg(c, 1)));
    hle_return(c, 1, 2);
}

// FileTimeToSystemTime(file time, system time); times before 1970 count as
// 1970-01-01.
void FileTimeToSystemTime(GuestContext& c) {
    const uint64_t file_time = load_u64(c, stack_arg(c, 1));
    const uint64_t units = file_time > kUnitsFrom1601To1970 ? file_time - kUnitsFrom1601To1970 : 0;
    store_system_time(c, stack_arg(c, 2), system_time_from_units(units));
    hle_return(c, 1, 2);
}

}  // namespace kernel32
