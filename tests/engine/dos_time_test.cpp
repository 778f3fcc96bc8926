// DOS date and time fields: known encodings both ways, the limits of the format, and the
// creation time's 10-ms field.

#include "engine/dos_time.h"

#include <gtest/gtest.h>

namespace {

struct DateCase {
    uint16_t field;
    int year, month, day;
};

// Field values worked out by hand from the bit layout (year-1980 <<9 | month <<5 | day).
constexpr DateCase kDates[] = {
    {0x0021, 1980, 1, 1},   // first day the format holds
    {0xFF9F, 2107, 12, 31}, // last day the format holds
    {0x5D90, 2026, 12, 16},
    {0x285D, 2000, 2, 29}, // leap day of a century leap year
};

TEST(DosTime, DatesRoundTrip) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(c.field);
        const DateTime decoded = DecodeDosDate(c.field);
        EXPECT_EQ(decoded, DateTime::Date(c.year, c.month, c.day)) << decoded.ToString();
        uint16_t field = 0;
        ASSERT_TRUE(EncodeDosDate(decoded, field));
        EXPECT_EQ(field, c.field);
    }
}

TEST(DosTime, FieldsThatAreNoDateDecodeInvalid) {
    // 0 (month 0, day 0), month 13, day 0, 1981-02-29, 1980-04-31.
    for (uint16_t field : {0x0000, 0x01A1, 0x0020, 0x025D, 0x009F}) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(DecodeDosDate(field).valid);
    }
}

TEST(DosTime, DatesOutsideTheFormatAreNotEncoded) {
    const DateTime refused[] = {
        DateTime::Date(1979, 12, 31), DateTime::Date(2108, 1, 1), DateTime::Date(2023, 2, 29),
        DateTime{}, // invalid
    };
    for (const DateTime& date : refused) {
        SCOPED_TRACE(date.ToString() + " " + std::to_string(date.year));
        uint16_t field = 0x1234;
        EXPECT_FALSE(EncodeDosDate(date, field));
        EXPECT_EQ(field, 0x1234) << "a refused date leaves the field alone";
    }
}

struct TimeCase {
    uint16_t field;
    uint8_t tenMs;
    int hour, minute, second; // decoded
    uint8_t encodedTenMs;     // what encoding the decoded time gives back
};

constexpr TimeCase kTimes[] = {
    {0x0000, 0, 0, 0, 0, 0},        {0xBF7D, 0, 23, 59, 58, 0}, // last two-second step of the day
    {0x51EF, 100, 10, 15, 31, 100}, // odd second kept by the 10-ms field
    {0x51EF, 199, 10, 15, 31, 100}, // 1.99 s: whole seconds only
    {0x51EF, 99, 10, 15, 30, 0},    // below one second adds nothing
    {0x6001, 0, 12, 0, 2, 0},
};

TEST(DosTime, TimesRoundTripWithTheTenMillisecondField) {
    for (const TimeCase& c : kTimes) {
        SCOPED_TRACE(std::to_string(c.field) + "/" + std::to_string(c.tenMs));
        const DateTime decoded = DecodeDosTime(c.field, c.tenMs);
        EXPECT_EQ(decoded, DateTime::Time(c.hour, c.minute, c.second)) << decoded.ToString();
        uint16_t field = 0;
        uint8_t tenMs = 77;
        ASSERT_TRUE(EncodeDosTime(decoded, field, tenMs));
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(tenMs, c.encodedTenMs);
    }
}

TEST(DosTime, OddSecondsWithoutTheExtraFieldLoseOneSecond) {
    uint16_t field = 0;
    uint8_t tenMs = 0;
    ASSERT_TRUE(EncodeDosTime(DateTime::Time(10, 15, 31), field, tenMs));
    EXPECT_EQ(DecodeDosTime(field), DateTime::Time(10, 15, 30));
    EXPECT_EQ(DecodeDosTime(field, tenMs), DateTime::Time(10, 15, 31));
}

TEST(DosTime, OutOfRangeTimesAreInvalid) {
    // hour 24, minute 60, seconds/2 = 30, and a 10-ms field beyond the format.
    EXPECT_FALSE(DecodeDosTime(24 << 11).valid);
    EXPECT_FALSE(DecodeDosTime(60 << 5).valid);
    EXPECT_FALSE(DecodeDosTime(30).valid);
    EXPECT_EQ(DecodeDosTime(0x51EF, 200), DateTime::Time(10, 15, 30));
    uint16_t field = 0x4321;
    uint8_t tenMs = 5;
    EXPECT_FALSE(EncodeDosTime(DateTime::Time(25, 0, 0), field, tenMs));
    EXPECT_EQ(field, 0x4321);
    EXPECT_EQ(tenMs, 5);
}

TEST(DosTime, LaterValuesCompareLaterAndInvalidComesFirst) {
    EXPECT_TRUE(DateTime::Date(1999, 12, 31).IsEarlierThan(DateTime::Date(2000, 1, 1)));
    EXPECT_FALSE(DateTime::Date(2000, 1, 1).IsEarlierThan(DateTime::Date(2000, 1, 1)));
    EXPECT_TRUE(DateTime::Time(9, 59, 59).IsEarlierThan(DateTime::Time(10, 0, 0)));
    EXPECT_TRUE(DateTime{}.IsEarlierThan(DateTime::Date(1980, 1, 1)));
}

} // namespace
