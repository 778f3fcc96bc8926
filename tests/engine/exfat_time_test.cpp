// exFAT timestamp decoding: the DOS halves, the 10-ms field and the UTC offset byte.
#include "engine/exfat_time.h"

#include <gtest/gtest.h>

namespace {

struct StampCase {
    const char* what;
    uint32_t timestamp;
    uint8_t tenMs;
    uint8_t utcOffset;
    const char* shown; // date and time to the second, or "invalid" parts
    int milliseconds;
    const char* offset;
};

// 2024-03-05 10:15:30 as DOS fields: date 0x5865, time 0x51EF.
constexpr uint32_t kStamp = 0x586551EFu;

const StampCase kCases[] = {
    {"even second, no 10-ms part", kStamp, 0, 0x80, "2024-03-05 10:15:30", 0, "UTC+00:00"},
    {"odd second from the 10-ms field", kStamp, 100, 0x80, "2024-03-05 10:15:31", 0, "UTC+00:00"},
    {"10-ms part below the second", kStamp, 45, 0x80, "2024-03-05 10:15:30", 450, "UTC+00:00"},
    {"both: 1.99 s", kStamp, 199, 0x80, "2024-03-05 10:15:31", 990, "UTC+00:00"},
    {"a 10-ms field above 199 adds nothing", kStamp, 200, 0x80, "2024-03-05 10:15:30", 0,
     "UTC+00:00"},
    {"positive offset, +05:30", kStamp, 0, 0x80 | 22, "2024-03-05 10:15:30", 0, "UTC+05:30"},
    {"negative offset, -03:00 (-12 steps)", kStamp, 0, 0x80 | 0x74, "2024-03-05 10:15:30", 0,
     "UTC-03:00"},
    {"most negative, -16:00", kStamp, 0, 0x80 | 0x40, "2024-03-05 10:15:30", 0, "UTC-16:00"},
    {"most positive, +15:45", kStamp, 0, 0x80 | 0x3F, "2024-03-05 10:15:30", 0, "UTC+15:45"},
    {"offset not valid: its bits are ignored", kStamp, 0, 0x16, "2024-03-05 10:15:30", 0,
     "no UTC offset"},
};

std::string Shown(const ExfatStamp& stamp) {
    if (!stamp.date.valid || !stamp.time.valid)
        return "invalid";
    DateTime both = stamp.date;
    both.hour = stamp.time.hour;
    both.minute = stamp.time.minute;
    both.second = stamp.time.second;
    return both.ToString();
}

TEST(ExfatTimeTest, DecodesDateTimeTenMsAndOffset) {
    for (const StampCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ExfatStamp stamp = DecodeExfatTimestamp(c.timestamp, c.tenMs, c.utcOffset);
        EXPECT_EQ(Shown(stamp), c.shown);
        EXPECT_EQ(stamp.extra.milliseconds, c.milliseconds);
        EXPECT_EQ(FormatUtcOffset(stamp.extra), c.offset);
    }
}

TEST(ExfatTimeTest, ADateOrTimeOutOfRangeIsInvalid) {
    // A zero date (month 0), a time of 24:00:00 and one of 23:59:60.
    EXPECT_FALSE(DecodeExfatTimestamp(0x000051EFu, 0, 0x80).date.valid);
    EXPECT_FALSE(DecodeExfatTimestamp(0x5865C000u, 0, 0x80).time.valid);
    EXPECT_FALSE(DecodeExfatTimestamp(0x5865BF7Eu, 0, 0x80).time.valid);
    // 23:59:58 and the 10-ms field's extra second is still the same day.
    EXPECT_EQ(DecodeExfatTimestamp(0x5865BF7Du, 100, 0x80).time.second, 59);
}

} // namespace
