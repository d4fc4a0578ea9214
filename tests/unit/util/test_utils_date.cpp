// Date texts and the day-count date-time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "util/UtilsDate.h"

using Utils::DateTimeParts;

namespace {

// Sets only the six fields the tests compare; the time defaults to midnight so date-only cases
// stay short.
DateTimeParts Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    DateTimeParts p;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return p;
}

// Uses EXPECT rather than ASSERT so one wrong field still reports the others.
void ExpectParts(const DateTimeParts& p, int y, int mo, int d, int h, int mi, int s) {
    EXPECT_EQ(p.year, y);
    EXPECT_EQ(p.month, mo);
    EXPECT_EQ(p.day, d);
    EXPECT_EQ(p.hour, h);
    EXPECT_EQ(p.minute, mi);
    EXPECT_EQ(p.second, s);
}

}  // namespace

struct MonthCase {
    int month;
    const char* expected;
};

// Months 0, 13 and -1 all give an empty name between the dashes, so the month lookup has to check
// both ends of 1..12 and not wrap.
TEST(UtilsDate, ShortDateMonths) {
    const MonthCase kCases[] = {{12, "08-DEC-2026"}, {1, "08-JAN-2026"}, {5, "08-MAY-2026"},
                                {9, "08-SEP-2026"},  {0, "08--2026"},  // no month 0
                                {13, "08--2026"},                      // nor 13
                                {-1, "08--2026"}};                     // -1 must not pick December
    for (const MonthCase& c : kCases) EXPECT_EQ(Utils::ShortDate(Make(2026, c.month, 8)), c.expected) << c.month;
}

TEST(UtilsDate, ShortDatePadsDayAndYear) {
    // The day is padded to two digits and the year to four, so 987 becomes "0987".
    EXPECT_EQ(Utils::ShortDate(Make(987, 3, 31)), "31-MAR-0987");
    EXPECT_EQ(Utils::ShortDate(Make(2001, 2, 3)), "03-FEB-2001");
}

TEST(UtilsDate, TimeAndDateTimeTexts) {
    const DateTimeParts p = Make(2026, 12, 8, 7, 5, 9);
    EXPECT_EQ(Utils::TimeText(p, ':'), "07:05:09");
    EXPECT_EQ(Utils::TimeText(Make(2026, 1, 1, 23, 59, 58), '.'), "23.59.58");
    EXPECT_EQ(Utils::ShortDateTime(p, " ", ':'), "08-DEC-2026 07:05:09");
    EXPECT_EQ(Utils::ShortDateTime(p, " @ ", '.'), "08-DEC-2026 @ 07.05.09");
}

TEST(UtilsDate, LogStamp) {
    const DateTimeParts p = Make(2026, 3, 4, 13, 2, 1);
    // The order is day, month, year. The bool picks the full year over its last two digits: 2026
    // gives "26" and 2005 gives "05". The two chars separate the date fields and the time fields.
    EXPECT_EQ(Utils::LogStamp(p, false, '/', ':'), "04/03/26 13:02:01");
    EXPECT_EQ(Utils::LogStamp(p, true, '/', ':'), "04/03/2026 13:02:01");
    EXPECT_EQ(Utils::LogStamp(p, false, '.', '-'), "04.03.26 13-02-01");
    EXPECT_EQ(Utils::LogStamp(Make(2005, 11, 30, 0, 0, 0), false, '/', ':'), "30/11/05 00:00:00");
}

struct EncodeCase {
    int y, mo, d, h, mi, s;
    double expected;
};

// Day 0 is 1899-12-30 and the fraction is the part of the day, so 2026-12-08 18:00 is 46364 +
// 18/24 = 46364.75. 1900-03-01 is 2 + 31 + 28 = 61, with no Feb 29. For negative values the
// integer part is the day and the fraction's size is the time: 1899-12-29 06:00 is day -1 and
// 0.25, written -1.25 rather than -0.75.
TEST(UtilsDate, EncodeDecodeTable) {
    const EncodeCase kCases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},    {1899, 12, 31, 0, 0, 0, 1.0},
        {1900, 1, 1, 0, 0, 0, 2.0},      {1900, 3, 1, 0, 0, 0, 61.0},     // 1900 was no leap year
        {2000, 1, 1, 0, 0, 0, 36526.0},  {2000, 3, 1, 0, 0, 0, 36586.0},  // 2000 was one
        {1970, 1, 1, 0, 0, 0, 25569.0},  {2026, 12, 8, 18, 0, 0, 46364.75},
        {1899, 12, 30, 6, 0, 0, 0.25},   {1899, 12, 29, 6, 0, 0, -1.25},  // time runs forward before day 0
        {1800, 1, 1, 12, 0, 0, -36522.5}};
    for (const EncodeCase& c : kCases) {
        SCOPED_TRACE(c.expected);
        // The tolerance allows for fractions such as 0.75 of a day built from hours; decoding the
        // exact expected value checks the reverse direction.
        EXPECT_NEAR(Utils::EncodeDateTime(Make(c.y, c.mo, c.d, c.h, c.mi, c.s)), c.expected, 1e-9);
        ExpectParts(Utils::DecodeDateTime(c.expected), c.y, c.mo, c.d, c.h, c.mi, c.s);
    }
}

TEST(UtilsDate, DecodeRoundsToTheNearestSecond) {
    const double oneSecond = 1.0 / 86400.0;
    // 59.6 seconds rounds to 60, which carries into the minute and gives 00:01:00.
    ExpectParts(Utils::DecodeDateTime(36526.0 + 59.6 * oneSecond), 2000, 1, 1, 0, 1, 0);
    ExpectParts(Utils::DecodeDateTime(36526.0 - 0.2 * oneSecond), 2000, 1, 1, 0, 0, 0);  // carries into the next day
    ExpectParts(Utils::DecodeDateTime(36526.0 + 86399.0 * oneSecond), 2000, 1, 1, 23, 59, 59);
    // Day -1 with 86399.8 seconds rounds up to a full 86400 seconds, and that carry moves toward
    // day 0 and lands on 1899-12-30 midnight.
    ExpectParts(Utils::DecodeDateTime(-1.0 - 86399.8 * oneSecond), 1899, 12, 30, 0, 0, 0);
}

TEST(UtilsDate, RoundTripsEverySecondOfADayAndManyDays) {
    // The step of 7 seconds visits 12343 times of a leap day. Comparing total seconds below shows
    // an off-by-one rounding as a plain count.
    for (int sec = 0; sec < 86400; sec += 7) {
        const DateTimeParts p = Make(2024, 2, 29, sec / 3600, sec / 60 % 60, sec % 60);
        const DateTimeParts back = Utils::DecodeDateTime(Utils::EncodeDateTime(p));
        ASSERT_EQ(back.hour * 3600 + back.minute * 60 + back.second, sec);
        ASSERT_EQ(back.day, 29);
    }
    // The whole-day counts run from far before day 0 to far after it. Each must encode back
    // exactly and decode to a month in 1..12 and a day in 1..31.
    for (int day = -800000; day < 3000000; day += 997) {
        const DateTimeParts p = Utils::DecodeDateTime(day);
        ASSERT_DOUBLE_EQ(Utils::EncodeDateTime(p), day) << p.year << "-" << p.month << "-" << p.day;
        ASSERT_GE(p.month, 1);
        ASSERT_LE(p.month, 12);
        ASSERT_GE(p.day, 1);
        ASSERT_LE(p.day, 31);
    }
}

TEST(UtilsDate, EncodeCarriesAnOutOfRangeMonth) {
    // The month is normalised by whole years: month 13 of 2025 is January 2026, month 0 is the
    // December before, and month -11 of 2026 is January 2025.
    EXPECT_DOUBLE_EQ(Utils::EncodeDateTime(Make(2025, 13, 1)), Utils::EncodeDateTime(Make(2026, 1, 1)));
    EXPECT_DOUBLE_EQ(Utils::EncodeDateTime(Make(2026, 0, 1)), Utils::EncodeDateTime(Make(2025, 12, 1)));
    EXPECT_DOUBLE_EQ(Utils::EncodeDateTime(Make(2026, -11, 1)), Utils::EncodeDateTime(Make(2025, 1, 1)));
}

TEST(UtilsDate, DecodeOfUnusableValuesGivesDayZero) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e300, -1e300};
    // NaN, both infinities and values far beyond any date decode to day 0, 1899-12-30 00:00:00,
    // rather than to garbage fields.
    for (double v : bad) ExpectParts(Utils::DecodeDateTime(v), 1899, 12, 30, 0, 0, 0);
}
