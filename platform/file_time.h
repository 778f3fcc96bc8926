// Times as 64-bit counts of 100-nanosecond intervals since 1 January 1601, in local time
// (the local calendar reading counted as if it were universal time). The update schedule and
// the "UpdateLastTimestamp" setting share this time base.
#pragma once

#include <cstdint>

struct CalendarTime {
    uint16_t year = 0;
    uint16_t month = 0;  // 1..12
    uint16_t day = 0;    // 1..31
    uint16_t hour = 0;   // 0..23
    uint16_t minute = 0; // 0..59
    uint16_t second = 0; // 0..59
};

inline constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;
inline constexpr uint64_t kFileTimeTicksPerHour = 3600 * kFileTimeTicksPerSecond;

// True for an existing date from 1601 on, with hour 0-23 and minute and second 0-59.
bool IsValidCalendarTime(const CalendarTime& time);

// The count of a calendar time (zero milliseconds); false for an invalid time.
bool CalendarToFileTime(const CalendarTime& time, uint64_t& fileTime);

// The calendar time of a count, milliseconds dropped; false above 0x7FFFFFFFFFFFFFFF.
bool FileTimeToCalendar(uint64_t fileTime, CalendarTime& time);

// The current local time as a count; false when the clock cannot be read.
bool LocalFileTimeNow(uint64_t& fileTime);
