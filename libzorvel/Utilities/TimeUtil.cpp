#include "libzorvel/Utilities/TimeUtil.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

#include "platform/base/Clock.h"

namespace
{
const char* const day_abbreviations[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const day_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const month_abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Sunday to Saturday.
const char* const gbk_day_characters[] = {"\xC8\xD5", "\xD2\xBB", "\xB6\xFE", "\xC8\xFD",
                                          "\xCB\xC4", "\xCE\xE5", "\xC1\xF9"};

constexpr long long seconds_per_day = 86400;

// Index of the name in the table, matched exactly, or -1.
int exact_index(const char* text, const char* const* names, int count)
{
    if (!text)
        return -1;
    for (int i = 0; i < count; ++i)
        if (strcmp(text, names[i]) == 0)
            return i;
    return -1;
}

tm local_now()
{
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    return local;
}
}

unsigned char CTimeUtil::DayStringToDayNumber(const char* day)
{
    int index = exact_index(day, day_abbreviations, 7);
    if (index < 0)
        return 0;
    return static_cast<unsigned char>(index == 0 ? 7 : index);
}

const std::string CTimeUtil::DayNumberToDayString(unsigned char day)
{
    return day < 7 ? gbk_day_characters[day] : "";
}

unsigned char CTimeUtil::MonthStringToMonthNumber(const char* month)
{
    return static_cast<unsigned char>(exact_index(month, month_abbreviations, 12) + 1);
}

long long CTimeUtil::AddTime(long long time, int years, int months, int days, int hours, int minutes, int seconds)
{
    // Products in 64 bits: the same sums as 32-bit ones within their range, and no wrap
    // beyond it.
    return time + years * 31536000LL + months * 2592000LL + days * seconds_per_day + hours * 3600LL +
           minutes * 60LL + seconds;
}

long long CTimeUtil::diff_days(long long from, long long to)
{
    return (to - from) / seconds_per_day;
}

long long CTimeUtil::get_current_date()
{
    tm today = local_now();
    return Get_date(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
}

long long CTimeUtil::Get_current_time()
{
    return static_cast<long long>(time(nullptr));
}

struct tm CTimeUtil::get_current_date_as_tm()
{
    tm today = local_now();
    today.tm_hour = today.tm_min = today.tm_sec = 0;
    return today;
}

long long CTimeUtil::Get_date(int year, int month, int day)
{
    tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    // Let mktime find whether midnight of that day is summer time: a fixed standard-time
    // flag would put a summer midnight at 01:00.
    date.tm_isdst = -1;
    return static_cast<long long>(mktime(&date));
}

long long CTimeUtil::Get_process_time()
{
    return static_cast<long long>(Crt_clock());
}

namespace
{
// Reads all consecutive digits at text (at least one) and checks the value against the
// range; the position after the digits, or null. Long runs of digits stop growing the
// value once it is out of every range.
const char* read_number(const char* text, int low, int high, int& value)
{
    if (!isdigit(static_cast<unsigned char>(*text)))
        return nullptr;
    long long number = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text)
        if (number <= INT_MAX)
            number = number * 10 + (*text - '0');
    if (number < low || number > high)
        return nullptr;
    value = static_cast<int>(number);
    return text;
}

// The first entry whose full name, or else its abbreviation, starts the text, ignoring
// letter case; the position after the name that matched, or null.
const char* read_name(const char* text, const char* const* names, const char* const* abbreviations, int count,
                      int& index)
{
    for (int i = 0; i < count; ++i)
    {
        for (const char* name : {names[i], abbreviations[i]})
        {
            size_t length = strlen(name);
            if (strncasecmp(text, name, length) == 0)
            {
                index = i;
                return text + length;
            }
        }
    }
    return nullptr;
}
}

char* libzorvel::strptime(const char* text, const char* format, struct tm* time)
{
    if (!text || !format || !time)
        return nullptr;
    memset(time, 0, sizeof *time);
    for (; *format; ++format)
    {
        if (!*text)
            return nullptr;
        if (*format != '%')
        {
            if (*text != *format)
                return nullptr;
            ++text;
            continue;
        }
        int value = 0;
        switch (*++format)
        {
        case '%':
            if (*text != '%')
                return nullptr;
            ++text;
            break;
        case 'a':
        case 'A':
            text = read_name(text, day_names, day_abbreviations, 7, time->tm_wday);
            break;
        case 'b':
        case 'B':
        case 'h':
            text = read_name(text, month_names, month_abbreviations, 12, time->tm_mon);
            break;
        case 'd':
        case 'e':
            text = read_number(text, 1, 31, time->tm_mday);
            break;
        case 'H':
            text = read_number(text, 0, 23, time->tm_hour);
            break;
        case 'M':
            text = read_number(text, 0, 59, time->tm_min);
            break;
        case 'S':
            text = read_number(text, 0, 60, time->tm_sec);
            break;
        case 'm':
            if ((text = read_number(text, 1, 12, value)))
                time->tm_mon = value - 1;
            break;
        case 'Y':
            if ((text = read_number(text, 1900, 9999, value)))
                time->tm_year = value - 1900;
            break;
        case 'y':
            if ((text = read_number(text, 0, 99, value)))
                time->tm_year = value <= 68 ? value + 100 : value;
            break;
        case 'n':
        case 't':
            while (isspace(static_cast<unsigned char>(*text)))
                ++text;
            break;
        default:  // an unknown conversion, or '%' at the end of the format
            return nullptr;
        }
        if (!text)
            return nullptr;
    }
    return const_cast<char*>(text);
}
