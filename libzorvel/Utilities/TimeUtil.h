// Date and time operations on 64-bit calendar times (seconds since 1970 UTC); local
// times follow the process's time zone. Next to them, the framework's strptime.
#pragma once

#include <ctime>
#include <string>

class CTimeUtil
{
public:
    // "Mon" 1 ... "Sat" 6, "Sun" 7, matched exactly; anything else 0.
    static unsigned char DayStringToDayNumber(const char* day);
    // The GBK day-of-week character of 0 (Sunday) to 6; empty for larger numbers.
    static const std::string DayNumberToDayString(unsigned char day);
    // "Jan" 1 ... "Dec" 12, matched exactly; anything else 0.
    static unsigned char MonthStringToMonthNumber(const char* month);

    // No calendar arithmetic: a year is 365 days and a month 30.
    static long long AddTime(long long time, int years, int months, int days, int hours, int minutes, int seconds);
    // Whole days from the first time to the second, truncated toward zero.
    static long long diff_days(long long from, long long to);

    // Today's local midnight.
    static long long get_current_date();
    static long long Get_current_time();
    // Today's local date with the time of day cleared; not normalised again.
    static struct tm get_current_date_as_tm();
    // The local midnight of a day; out-of-range values are normalised as mktime does.
    static long long Get_date(int year, int month, int day);
    // Milliseconds of wall time since the process started.
    static long long Get_process_time();
};

// The framework's own strptime, kept in a namespace so that it never takes the place of the
// C library's function of the same name. Parses text under a format with the conversions
// %% %a %A %b %B %h %d %e %H %M %S %m %Y %y %n %t; clears the broken-down time first and
// returns the position after the parsed text, or null.
namespace libzorvel
{
char* strptime(const char* text, const char* format, struct tm* time);
}
