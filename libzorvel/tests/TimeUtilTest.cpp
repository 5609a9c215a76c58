/*
 * Checks the calendar helpers of CTimeUtil and the framework's own strptime against fixed values.
 * Tests of local dates share a fixture that first puts the process in Berlin time, so that
 * midnights and clock changes have known results; the others work on plain numbers, text or clock
 * readings. The parser is checked mainly through a table whose rows give a format, a text, the
 * expected end and the expected fields.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/TimeUtil.h"

TEST(TimeUtil, DayAndMonthNamesMatchExactly)
{
    // Each text goes through both lookups, and 0 means "no such name". Only the exact three-letter
    // spelling counts, so "May" is month 5 and no day, while "MAY" and "Mo" are neither.
    struct SCase
    {
        const char* text;
        int day;
        int month;
    } cases[] = {
        {"Mon", 1, 0}, {"Wed", 3, 0}, {"Sat", 6, 0}, {"Sun", 7, 0}, {"wed", 0, 0},
        {"Wednesday", 0, 0}, {"Mo", 0, 0}, {"", 0, 0}, {"May", 0, 5}, {"MAY", 0, 0},
        {"Jan", 0, 1}, {"Dec", 0, 12}, {"December", 0, 0}, {nullptr, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(CTimeUtil::DayStringToDayNumber(c.text), c.day);
        EXPECT_EQ(CTimeUtil::MonthStringToMonthNumber(c.text), c.month);
    }
}

TEST(TimeUtil, DayNumbersGiveTheGbkDayCharacter)
{
    EXPECT_EQ(CTimeUtil::DayNumberToDayString(0), "\xC8\xD5");
    EXPECT_EQ(CTimeUtil::DayNumberToDayString(3), "\xC8\xFD");
    EXPECT_EQ(CTimeUtil::DayNumberToDayString(6), "\xC1\xF9");
    // 7 is what the name lookup gives for "Sun", but here the valid numbers end at 6 and anything
    // above gives an empty string.
    EXPECT_EQ(CTimeUtil::DayNumberToDayString(7), "");
    EXPECT_EQ(CTimeUtil::DayNumberToDayString(255), "");
}

TEST(TimeUtil, SpansUseFixedYearAndMonthLengths)
{
    const long long t = 1309948259;  // 2011-07-06 10:30:59 UTC
    // A month is 30 days (30 * 86400 = 2592000) and a year 365 days (31536000), whatever the
    // calendar says, so 68 years add 68 * 31536000 = 2144448000.
    EXPECT_EQ(CTimeUtil::AddTime(t, 0, 1, 0, 0, 0, 0), t + 2592000);
    EXPECT_EQ(CTimeUtil::AddTime(t, 68, 0, 0, 0, 0, 0), t + 2144448000LL);
    EXPECT_EQ(CTimeUtil::AddTime(t, 1, 1, 1, 1, 1, 1), t + 31536000 + 2592000 + 86400 + 3600 + 60 + 1);
    EXPECT_EQ(CTimeUtil::AddTime(t, 0, 0, -1, 0, 0, -1), t - 86401);
    // Beyond the 32-bit range of one product the sum still does not wrap.
    EXPECT_EQ(CTimeUtil::AddTime(0, 100, 0, 0, 0, 0, 0), 3153600000LL);

    EXPECT_EQ(CTimeUtil::diff_days(0, 86399), 0);
    EXPECT_EQ(CTimeUtil::diff_days(0, 86400), 1);
    // The result is second minus first in whole days, cut towards zero: -86401 / 86400 gives -1,
    // where rounding down would give -2.
    EXPECT_EQ(CTimeUtil::diff_days(0, -86401), -1);
    EXPECT_EQ(CTimeUtil::diff_days(86400 * 10, 0), -10);
}

namespace
{
class TimeUtilBerlin : public testing::Test
{
protected:
    void SetUp() override
    {
        // The zone belongs to the whole process and stays set after the test. The tzset call is
        // needed because localtime_r need not look at TZ again by itself.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }

    static tm Local(long long time)
    {
        time_t when = static_cast<time_t>(time);
        tm local;
        localtime_r(&when, &local);
        return local;
    }
};
}

TEST_F(TimeUtilBerlin, DatesAreLocalMidnightsInSummerAndWinter)
{
    // The months lie on both sides of the clock changes, so a fixed offset from UTC would miss
    // midnight in some of them.
    for (int month : {1, 3, 7, 10, 12})
    {
        SCOPED_TRACE(month);
        tm local = Local(CTimeUtil::Get_date(2011, month, 6));
        // A tm counts years from 1900 and months from 0: 2011 is 111 and July is 6.
        EXPECT_EQ(local.tm_year, 111);
        EXPECT_EQ(local.tm_mon, month - 1);
        EXPECT_EQ(local.tm_mday, 6);
        EXPECT_EQ(local.tm_hour, 0);
        EXPECT_EQ(local.tm_min, 0);
    }
    EXPECT_EQ(CTimeUtil::Get_date(2011, 7, 6), 1309903200);  // 2011-07-05 22:00 UTC
    // A day past the end of its month carries over instead of being refused: February 2024 has 29
    // days, so its 30th is 1 March.
    EXPECT_EQ(CTimeUtil::Get_date(2024, 2, 30), CTimeUtil::Get_date(2024, 3, 1));
}

TEST_F(TimeUtilBerlin, DaysAcrossTheClockChangesLastTheirLocalLength)
{
    // Clocks go forward in the night to 31 March 2024 and back in the night to 27 October.
    EXPECT_EQ(CTimeUtil::Get_date(2024, 3, 31) - CTimeUtil::Get_date(2024, 3, 30), 86400);
    // The local day of 31 March has 23 hours, 23 * 3600 = 82800; that of 27 October has 25, which
    // makes 90000.
    EXPECT_EQ(CTimeUtil::Get_date(2024, 4, 1) - CTimeUtil::Get_date(2024, 3, 31), 82800);
    EXPECT_EQ(CTimeUtil::Get_date(2024, 10, 28) - CTimeUtil::Get_date(2024, 10, 27), 90000);
    // Whole days truncate: the short day counts as none.
    EXPECT_EQ(CTimeUtil::diff_days(CTimeUtil::Get_date(2024, 3, 31), CTimeUtil::Get_date(2024, 4, 1)), 0);
}

TEST_F(TimeUtilBerlin, TodayIsTheLocalMidnightOfNow)
{
    // Asked again when the day turns between the readings.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        tm before = Local(time(nullptr));
        long long midnight = CTimeUtil::get_current_date();
        tm as_tm = CTimeUtil::get_current_date_as_tm();
        long long now = CTimeUtil::Get_current_time();
        tm after = Local(time(nullptr));
        // The readings in between belong to one day only if the day is the same before and after
        // them.
        if (before.tm_mday != after.tm_mday)
            continue;
        tm local = Local(midnight);
        EXPECT_EQ(local.tm_mday, before.tm_mday);
        EXPECT_EQ(local.tm_mon, before.tm_mon);
        EXPECT_EQ(local.tm_hour, 0);
        EXPECT_EQ(local.tm_min, 0);
        EXPECT_EQ(local.tm_sec, 0);
        EXPECT_EQ(as_tm.tm_mday, before.tm_mday);
        EXPECT_EQ(as_tm.tm_wday, before.tm_wday);
        // None of the three can be negative, so a sum of 0 means that each is 0.
        EXPECT_EQ(as_tm.tm_hour + as_tm.tm_min + as_tm.tm_sec, 0);
        EXPECT_LE(midnight, now);
        // 90000 seconds are 25 hours, the longest local day, so the bound holds on the October day
        // too.
        EXPECT_LT(now - midnight, 90000);
        EXPECT_LE(std::abs(now - static_cast<long long>(time(nullptr))), 1);
        return;
    }
    FAIL() << "the day kept turning";
}

// The process clock counts wall time: it advances while the thread waits and uses no CPU.
TEST(TimeUtil, ProcessTimeCountsWallTimeInMilliseconds)
{
    // Nothing sets this event, so the wait below runs its full time. Only the lower bound is
    // checked, as a busy machine may wake the thread late.
    libzorvel::CEvent never(false);
    long long start = CTimeUtil::Get_process_time();
    never.Wait_plain(50);
    EXPECT_GE(CTimeUtil::Get_process_time() - start, 50);
}

namespace
{
// Rows that expect a refusal stop at end = -1; the fields keep their zeros and are not compared.
struct SParse
{
    const char* format;
    const char* text;
    int end;  // offset of the answer in text; -1 for null
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
};

// Two-digit years up to 68 fall in the 2000s and from 69 in the 1900s. A number takes its whole
// run of digits, so "100" fails for %y instead of being read as 10. Names match in short or full
// form in any case. %n and %t accept any white space or none, but a plain blank in the format
// stands for exactly one, so "5  7" fails. Second 60 is allowed, minute 60 is not.
const SParse parse_cases[] = {
    {"%Y-%m-%d %H:%M:%S", "2011-07-06 12:30:59", 19, 111, 6, 6, 12, 30, 59, 0},
    {"%d %B %Y", "6 July 2011", 11, 111, 6, 6, 0, 0, 0, 0},
    {"%d %B %Y", "6 Jul 2011", 10, 111, 6, 6, 0, 0, 0, 0},
    {"%d %h %Y", "6 jUNE 2011", 11, 111, 5, 6, 0, 0, 0, 0},
    {"%a, %d", "Wednesday, 06", 13, 0, 0, 6, 0, 0, 0, 3},
    {"%a, %d", "wed, 6", 6, 0, 0, 6, 0, 0, 0, 3},
    {"%A %e", "SUN 31", 6, 0, 0, 31, 0, 0, 0, 0},
    {"%y", "68", 2, 168, 0, 0, 0, 0, 0, 0},
    {"%y", "69", 2, 69, 0, 0, 0, 0, 0, 0},
    {"%y", "00", 2, 100, 0, 0, 0, 0, 0, 0},
    {"%S", "60", 2, 0, 0, 0, 0, 0, 60, 0},
    {"%Y", "2011abc", 4, 111, 0, 0, 0, 0, 0, 0},
    {"%%%d", "%5", 2, 0, 0, 5, 0, 0, 0, 0},
    {"%b%n%d", "Jul6", 4, 0, 6, 6, 0, 0, 0, 0},
    {"%d%t%H", "5 \t\n7", 5, 0, 0, 5, 7, 0, 0, 0},
    {"", "abc", 0, 0, 0, 0, 0, 0, 0, 0},
    {"%H", "24", -1},
    {"%H:%M", "12", -1},
    {"%M", "60", -1},
    {"%d", "0", -1},
    {"%d", "32", -1},
    {"%m", "13", -1},
    {"%m", "0", -1},
    {"%Y", "1899", -1},
    {"%Y", "10000", -1},
    {"%y", "100", -1},
    {"%d", "-5", -1},
    {"%d", " 5", -1},
    {"%d", "99999999999999999999999", -1},
    {"%d %H", "5  7", -1},
    {"T%H", "t12", -1},
    {"%a", "Wxd", -1},
    {"%b", "Ju", -1},
    {"%Y", "", -1},
    {"%Q", "x", -1},
    {"%d%", "5x", -1},
};
}

TEST(Strptime, ParsesItsConversionsAndRefusesEverythingElse)
{
    for (const SParse& c : parse_cases)
    {
        SCOPED_TRACE(std::string(c.format) + " | " + c.text);
        tm parsed;
        // The filling makes an untouched field visible: on success, fields without a conversion
        // must read 0, so the parser has to clear them itself.
        memset(&parsed, 0x55, sizeof parsed);
        char* end = libzorvel::strptime(c.text, c.format, &parsed);
        if (c.end < 0)
        {
            EXPECT_EQ(end, nullptr);
            continue;
        }
        ASSERT_EQ(end, c.text + c.end);
        EXPECT_EQ(parsed.tm_year, c.year);
        EXPECT_EQ(parsed.tm_mon, c.month);
        EXPECT_EQ(parsed.tm_mday, c.day);
        EXPECT_EQ(parsed.tm_hour, c.hour);
        EXPECT_EQ(parsed.tm_min, c.minute);
        EXPECT_EQ(parsed.tm_sec, c.second);
        EXPECT_EQ(parsed.tm_wday, c.weekday);
        // The day of the year stays 0 even when the date is known; it is not worked out from the
        // other fields.
        EXPECT_EQ(parsed.tm_yday, 0);
        EXPECT_EQ(parsed.tm_isdst, 0);
    }
}

TEST(Strptime, FailureKeepsWhatTheEarlierConversionsStored)
{
    // Left uninitialised on purpose of the check below: the 0 in tm_mday can only come from the
    // parser, which clears the struct before converting.
    tm parsed;
    EXPECT_EQ(libzorvel::strptime("2011-07-xx", "%Y-%m-%d", &parsed), nullptr);
    EXPECT_EQ(parsed.tm_year, 111);
    EXPECT_EQ(parsed.tm_mon, 6);
    EXPECT_EQ(parsed.tm_mday, 0);

    EXPECT_EQ(libzorvel::strptime(nullptr, "%d", &parsed), nullptr);
    EXPECT_EQ(libzorvel::strptime("5", nullptr, &parsed), nullptr);
    EXPECT_EQ(libzorvel::strptime("5", "%d", nullptr), nullptr);
}

// The framework's parser lives beside the C library's, which keeps its full set.
TEST(Strptime, LeavesTheCLibraryFunctionInPlace)
{
    tm parsed{};
    const char* text = "2011-07-06";
    EXPECT_EQ(::strptime(text, "%F", &parsed), text + 10);
    EXPECT_EQ(parsed.tm_mday, 6);
    EXPECT_EQ(libzorvel::strptime(text, "%F", &parsed), nullptr);
}
