/*
 * Splits the three fields of an exFAT timestamp into an ExfatStamp and prints its UTC offset as
 * text.
 */
#include "engine/exfat_time.h"

#include <cstdio>
#include <cstdlib>

ExfatStamp DecodeExfatTimestamp(uint32_t timestamp, uint8_t tenMs, uint8_t utcOffset) {
    ExfatStamp stamp;
    stamp.date = DecodeDosDate(static_cast<uint16_t>(timestamp >> 16));
    stamp.time = DecodeDosTime(static_cast<uint16_t>(timestamp), tenMs);
    // 150 gives 500 ms; its whole second is already in the time.
    if (tenMs <= 199)
        stamp.extra.milliseconds = (tenMs % 100) * 10;
    stamp.extra.offsetValid = (utcOffset & 0x80) != 0;
    if (stamp.extra.offsetValid) {
        // Bits 0-6 are a two's-complement count of 15-minute steps.
        const int steps = (utcOffset & 0x40) ? (utcOffset & 0x7F) - 0x80 : (utcOffset & 0x7F);
        stamp.extra.offsetMinutes = steps * 15;
    }
    return stamp;
}

std::string FormatUtcOffset(const ExfatStampExtra& extra) {
    if (!extra.offsetValid)
        return "no UTC offset";
    // Sign and magnitude are printed apart, so -90 prints UTC-01:30.
    const int minutes = std::abs(extra.offsetMinutes);
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", extra.offsetMinutes < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}
