// exFAT timestamps: a DOS date and time in one 32-bit field, a 10-ms field (creation and
// modification only) that adds 0-1990 ms to the two-second time, and a UTC offset byte whose
// bit 7 says whether bits 0-6 (a signed count of 15 minutes) are valid.
#pragma once

#include "engine/dos_time.h"

#include <cstdint>
#include <string>

// What an exFAT timestamp holds beyond a DOS date and time.
struct ExfatStampExtra {
    int milliseconds = 0;     // 0-990 in steps of 10: the part below the whole second
    bool offsetValid = false; // clear: the timestamp is local time of an unknown zone
    int offsetMinutes = 0;    // -960 to +945 in steps of 15

    bool operator==(const ExfatStampExtra& other) const = default;
};

struct ExfatStamp {
    DateTime date; // the date (time 00:00:00)
    DateTime time; // the time of day to the second, the 10-ms field's whole second included
    ExfatStampExtra extra;
};

// Decodes a timestamp field (DOS date in bits 31-16, DOS time in bits 15-0), its 10-ms field
// (0 for the access timestamp, which has none; a value above 199 is not exFAT's and adds
// nothing) and its UTC offset byte.
ExfatStamp DecodeExfatTimestamp(uint32_t timestamp, uint8_t tenMs, uint8_t utcOffset);

// "UTC+05:30", "UTC-03:00", "UTC+00:00"; "no UTC offset" when the offset is not valid.
std::string FormatUtcOffset(const ExfatStampExtra& extra);
