// The date and time fields of a FAT directory entry, and the date-time values they decode to.
//
// A time field holds hours in bits 15-11, minutes in bits 10-5 and seconds / 2 in bits 4-0; a
// date field holds year - 1980 in bits 15-9, the month in bits 8-5 and the day in bits 4-0. The
// creation time has a third field, 0-199 units of 10 ms, whose whole seconds (0 or 1) complete
// the two-second resolution of the time field.
#pragma once

#include <cstdint>
#include <string>

constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;

// A point in time to the second, with a valid/invalid status. A time-of-day value leaves the
// date part at 0; a date value has the time 00:00:00.
struct DateTime {
    bool valid = false;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;

    static DateTime Date(int year, int month, int day);
    static DateTime Time(int hour, int minute, int second);

    // Field-wise equality (an invalid value equals only an identical invalid value).
    bool operator==(const DateTime& other) const = default;
    // Chronological order of valid values; an invalid value is earlier than every valid one.
    bool IsEarlierThan(const DateTime& other) const;
    // "YYYY-MM-DD HH:MM:SS" (for test output and diagnostics); "invalid" when not valid.
    std::string ToString() const;
};

// True when year/month/day name a real calendar day (any year).
bool IsCalendarDate(int year, int month, int day);

// A date field: invalid when the month or day is out of range (a field of 0 is invalid).
DateTime DecodeDosDate(uint16_t field);
// A time field, plus the whole seconds of a creation time's 10-ms field (tenMs / 100). A
// 10-ms field above 199 is not a FAT value and adds nothing. Invalid when the hour, minute or
// second is out of range.
DateTime DecodeDosTime(uint16_t field, uint8_t tenMs = 0);

// The date field of a valid date from 1980-01-01 to 2107-12-31; false (field unchanged)
// otherwise.
bool EncodeDosDate(const DateTime& date, uint16_t& field);
// The time field of a valid time of day, to two-second resolution, and the creation
// 10-ms field that keeps an odd second (100 when odd, 0 when even); false (nothing changed)
// for an invalid time.
bool EncodeDosTime(const DateTime& time, uint16_t& field, uint8_t& tenMs);
