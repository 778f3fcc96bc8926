/*
 * Builds, checks, orders and prints date-time values, and converts them to and from the packed
 * 16-bit FAT date and time fields. DateTime::Date and DateTime::Time set the valid flag from the
 * range checks, and Decode and Encode use those same checks, so a packed field that decodes to an
 * impossible value comes back as invalid instead of being refused. Encoding also refuses years
 * outside the FAT range.
 */
#include "engine/dos_time.h"

#include <cstdio>
#include <tuple>

DateTime DateTime::Date(int year, int month, int day) {
    DateTime value;
    value.valid = IsCalendarDate(year, month, day);
    value.year = year;
    value.month = month;
    value.day = day;
    return value;
}

DateTime DateTime::Time(int hour, int minute, int second) {
    DateTime value;
    // Ranges are the ones a clock shows. Decoded seconds run up to 63, so 60 and above come out
    // invalid.
    value.valid =
        hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
    value.hour = hour;
    value.minute = minute;
    value.second = second;
    return value;
}

bool DateTime::IsEarlierThan(const DateTime& other) const {
    // When exactly one side is valid, this is earlier only if it is the invalid one. Two invalid
    // values are still compared field by field.
    if (valid != other.valid)
        return !valid;
    return std::tie(year, month, day, hour, minute, second) <
           std::tie(other.year, other.month, other.day, other.hour, other.minute, other.second);
}

std::string DateTime::ToString() const {
    if (!valid)
        return "invalid";
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

bool IsCalendarDate(int year, int month, int day) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    // A year is a leap year when divisible by 4 but not by 100, or when divisible by 400. So 2000
    // is one and 2100 is not, and 2100-02-29 is rejected.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

DateTime DecodeDosDate(uint16_t field) {
    // Year takes 7 bits, so the top is 1980 + 127 = 2107. For example, field 0x0021 decodes to
    // 1980-01-01, while a field of 0 gives month 0 and is invalid.
    return DateTime::Date(kDosFirstYear + (field >> 9), (field >> 5) & 0x0F, field & 0x1F);
}

DateTime DecodeDosTime(uint16_t field, uint8_t tenMs) {
    // A 10-ms count of 150 gives extra = 1, so a stored seconds value of 15 decodes to 31 seconds.
    const int extra = tenMs <= 199 ? tenMs / 100 : 0;
    return DateTime::Time(field >> 11, (field >> 5) & 0x3F, (field & 0x1F) * 2 + extra);
}

bool EncodeDosDate(const DateTime& date, uint16_t& field) {
    // The calendar check is repeated because a DateTime's fields can be set directly after Date()
    // has run.
    if (!date.valid || !IsCalendarDate(date.year, date.month, date.day) ||
        date.year < kDosFirstYear || date.year > kDosLastYear)
        return false;
    field =
        static_cast<uint16_t>(((date.year - kDosFirstYear) << 9) | (date.month << 5) | date.day);
    return true;
}

bool EncodeDosTime(const DateTime& time, uint16_t& field, uint8_t& tenMs) {
    // The range check is rebuilt from the fields, for the same reason as in EncodeDosDate.
    const DateTime check = DateTime::Time(time.hour, time.minute, time.second);
    if (!time.valid || !check.valid)
        return false;
    field = static_cast<uint16_t>((time.hour << 11) | (time.minute << 5) | (time.second / 2));
    // An odd second such as 31 stores 15 in the field and 100 in tenMs, which DecodeDosTime turns
    // back into 31.
    tenMs = time.second % 2 ? 100 : 0;
    return true;
}
