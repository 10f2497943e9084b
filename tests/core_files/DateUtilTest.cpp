// Clock and local-date helpers under fixed time zones.

#include "DateUtil.h"
#include "ZoneGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

using testenv::ZoneGuard;

// Breaks a time down in whatever local zone the active ZoneGuard leaves in effect. The tests read
// tm_hour and other fields from it to check that a time falls at local midnight.
std::tm localOf(time_t t)
{
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

} // namespace

// Shanghai has no daylight saving (UTC+8); Berlin has.
TEST(DateUtil, DayBoundariesInAZoneWithoutDaylightSaving)
{
    ZoneGuard zone("Asia/Shanghai");
    // 2024-01-31 00:00:00 +08:00
    const time_t midnight = 1706630400;
    // dateToTime maps a yyyymmdd number to that day's local midnight, and timeToDate maps any
    // second of the day back to the number.
    EXPECT_EQ(dateToTime(20240131), midnight);
    EXPECT_EQ(timeToDate(midnight), 20240131);
    EXPECT_EQ(timeToDate(midnight - 1), 20240130) << "23:59:59 belongs to the day before";
    // 86399 seconds is 23:59:59, the last second of the day; adding 86400 reaches the next
    // midnight.
    EXPECT_EQ(timeToDate(midnight + 86399), 20240131);
    EXPECT_EQ(timeToDate(midnight + 86400), 20240201);
    EXPECT_EQ(formatTime(midnight, "%Y%m%d"), "20240131");
    // 3723 seconds is 1 h + 2 min + 3 s, giving 01:02:03.
    EXPECT_EQ(formatTime(midnight + 3723, "%Y-%m-%d %H:%M:%S"), "2024-01-31 01:02:03");
    EXPECT_EQ(formatTime(midnight + 3723, L"%H:%M:%S"), L"01:02:03");
    EXPECT_EQ(formatTime(midnight, ""), "");
    EXPECT_EQ(formatTime(midnight, L""), L"");
}

// Fault: a date taken as standard time put summer midnights at 01:00.
TEST(DateUtil, MidnightStaysMidnightInSummer)
{
    ZoneGuard zone("Europe/Berlin");
    const struct
    {
        int date;
        time_t midnight;
    } cases[] = {
        {20240115, 1705273200}, // CET, +01:00
        {20240715, 1720994400}, // CEST, +02:00
        {20240331, 1711839600}, // the day the clocks go forward
        {20241027, 1729980000}, // the day they go back
    };
    for (const auto& c : cases) {
        // On 20240331 midnight is still CET, and on 20241027 it is still CEST, because the clock
        // change comes later that day. Checking tm_hour against 0 confirms local midnight,
        // independent of the table's epoch values.
        const time_t t = dateToTime(c.date);
        EXPECT_EQ(t, c.midnight) << c.date;
        const std::tm tm = localOf(t);
        EXPECT_EQ(tm.tm_hour, 0) << c.date;
        EXPECT_EQ(timeToDate(t), c.date) << c.date;
    }
}

TEST(DateUtil, DateNumberFields)
{
    ZoneGuard zone("Asia/Shanghai");
    // Four year digits and two month digits are taken first, and the remainder is the day.
    // Out-of-range fields roll over: 2024 is a leap year, so February 30 becomes March 1.
    EXPECT_EQ(timeToDate(dateToTime(2024013)), 20240103) << "seven digits: the last is the day";
    EXPECT_EQ(timeToDate(dateToTime(20241301)), 20250101) << "month 13 is January of the next year";
    EXPECT_EQ(timeToDate(dateToTime(20240230)), 20240301);
    EXPECT_EQ(timeToDate(dateToTime(2024013199)), 20240131) << "digits after the eighth are ignored";
    // Four and six digits throw std::invalid_argument, but five digits throw std::out_of_range.
    EXPECT_THROW(dateToTime(2024), std::invalid_argument);
    EXPECT_THROW(dateToTime(202401), std::invalid_argument);
    EXPECT_THROW(dateToTime(20240), std::out_of_range);
}

TEST(DateUtil, TodayAndNow)
{
    for (const char* zone : {"Asia/Shanghai", "Europe/Berlin", "America/Los_Angeles", "UTC"}) {
        ZoneGuard guard(zone);
        const long long now = getCurrentTime();
        const time_t today = getTodayStartTime();
        EXPECT_LE(today, now) << zone;
        // The lower bound allows a 25-hour day, as on the day the clocks go back.
        EXPECT_GT(today, now - 86400 - 3600) << zone;
        const std::tm tm = localOf(today);
        EXPECT_EQ(tm.tm_hour, 0) << zone;
        EXPECT_EQ(tm.tm_min, 0) << zone;
        EXPECT_EQ(tm.tm_sec, 0) << zone;
        EXPECT_EQ(timeToDate(today), timeToDate(time_t(now))) << zone;
        EXPECT_EQ(formatCurrentTime("%Y").size(), 4u);
        EXPECT_EQ(formatCurrentTime(L"%Y%m%d"), std::to_wstring(timeToDate(time_t(getCurrentTime()))));
    }
    // getCurrentTime must count seconds since the epoch, as std::time does.
    EXPECT_NEAR(double(getCurrentTime()), double(std::time(nullptr)), 2.0);
}
