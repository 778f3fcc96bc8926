/*
 * Converts between calendar readings and 100-nanosecond counts from 1601 through a day count
 * relative to 1970. DaysFromCivil and CivilFromDays do the Gregorian arithmetic in 400-year eras,
 * and the 1601 offset is added or taken away around them. Validation rejects years before 1601 and
 * impossible days before any arithmetic. LocalFileTimeNow builds a count from the local calendar
 * fields plus the clock's sub-second part.
 */
#include "platform/file_time.h"

#include <ctime>

namespace {

// Days between 1601-01-01 and 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (negative before).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March so the leap day ends the year: January and February belong to
    // the year before.
    year -= month <= 2;
    // Floor division for negative years too, so era -1 covers years -400 to -1.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of the March-based year: March gives (0 + 2) / 5 = 0, April (153 + 2) / 5 = 31, January
    // (month index 10) 306.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 yields 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 0000-03-01, the start of the March-based years.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // The March-based index 0 to 11 becomes 1 to 12: indexes 10 and 11 are January and February.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

bool IsValidCalendarTime(const CalendarTime& time) {
    if (time.year < 1601 || time.month < 1 || time.month > 12)
        return false;
    if (time.day < 1 || time.day > DaysInMonth(time.year, time.month))
        return false;
    return time.hour < 24 && time.minute < 60 && time.second < 60;
}

bool CalendarToFileTime(const CalendarTime& time, uint64_t& fileTime) {
    if (!IsValidCalendarTime(time))
        return false;
    // Example: 1601-01-01 gives DaysFromCivil -134774, so days is 0 and the count 0.
    const int64_t days = DaysFromCivil(time.year, time.month, time.day) + kDaysFrom1601To1970;
    const int64_t seconds =
        days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
    // Years from 1601 on keep seconds non-negative, so the unsigned cast is exact.
    fileTime = static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond;
    return true;
}

bool FileTimeToCalendar(uint64_t fileTime, CalendarTime& time) {
    // Counts up to INT64_MAX keep seconds within int64_t; the largest lands in year 30828, within
    // uint16_t.
    if (fileTime > 0x7FFFFFFFFFFFFFFFull)
        return false;
    const int64_t seconds = static_cast<int64_t>(fileTime / kFileTimeTicksPerSecond);
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t secondOfDay = seconds % kSecondsPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // Days since 1601 become days since 1970 for CivilFromDays.
    CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    time.hour = static_cast<uint16_t>(secondOfDay / 3600);
    time.minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    time.second = static_cast<uint16_t>(secondOfDay % 60);
    return true;
}

bool LocalFileTimeNow(uint64_t& fileTime) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    tm local{};
    if (!localtime_r(&now.tv_sec, &local))
        return false;
    CalendarTime time;
    time.year = static_cast<uint16_t>(local.tm_year + 1900);
    time.month = static_cast<uint16_t>(local.tm_mon + 1);
    time.day = static_cast<uint16_t>(local.tm_mday);
    time.hour = static_cast<uint16_t>(local.tm_hour);
    time.minute = static_cast<uint16_t>(local.tm_min);
    // A leap second (tm_sec 60) counts as the last second of its minute.
    time.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    uint64_t seconds = 0;
    if (!CalendarToFileTime(time, seconds))
        return false;
    // Adds the sub-second ticks, 0 to 9,999,999, that the calendar fields left out.
    fileTime = seconds + static_cast<uint64_t>(now.tv_nsec) / 100;
    return true;
}
