/*
 * Gathers small platform and formatting helpers: error text from errno, byte counts in 1024-based
 * units, the packed program version and its shown form, the build's language id, and the
 * executable's folder read from /proc/self/exe.
 */
#include "engine/utilities.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

std::string GetSystemErrorText(int code) {
    if (code == 0)
        return {};
    char text[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* message = strerror_r(code, text, sizeof text);
    // A null result and the "Unknown error" text of an unmapped code both give empty text.
    if (!message || std::strncmp(message, "Unknown error", 13) == 0)
        return {};
    return message;
}

const char* GetSizeUnitName(double power) {
    static const char* const names[] = {"Byte", "KB", "MB", "GB", "TB", "PB",
                                        "EB",   "ZB", "YB", "XB", "VB", ""};
    int index = 0;
    // Counts how often the value divides by 1024 while staying at least 1. So 1 gives "Byte", 1024
    // gives "KB" and 1048576 gives "MB".
    while (power / 1024.0 >= 1.0) {
        power /= 1024.0;
        ++index;
    }
    return index < static_cast<int>(sizeof names / sizeof names[0]) ? names[index] : nullptr;
}

// The divisor climbs to the first power of 1024 above bytes and then steps back one. So 1536 gives
// divisor 1024, value 1.5 and "1.50 KB"; 512 gives divisor 1 and "512 Bytes"; exactly 1 gives "1
// Byte" without the plural s.
int FormatByteSize(char* destination, size_t size, double bytes) {
    double divisor = 1024.0;
    while (bytes >= divisor && std::isfinite(divisor))
        divisor *= 1024.0;
    divisor /= 1024.0;
    double value = bytes / divisor;
    const char* unit = GetSizeUnitName(divisor);
    if (!unit)
        unit = "";
    char text[128];
    int length;
    if (value != std::floor(value))
        length = std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    else if (std::fabs(bytes) >= 1024.0 || std::fabs(bytes) == 1.0)
        length = std::snprintf(text, sizeof text, "%.0f %s", value, unit);
    else
        length = std::snprintf(text, sizeof text, "%.0f %ss", value, unit);
    if (length < 0)
        length = 0;
    size_t count = static_cast<size_t>(length);
    if (count >= size) {
        if (destination && size)
            std::memcpy(destination, text, size);
        return static_cast<int>(size);
    }
    if (destination) {
        std::memcpy(destination, text, count);
        destination[count] = '\0';
    }
    return length;
}

std::string FormatByteSize(double bytes) {
    char text[128];
    int n = FormatByteSize(text, sizeof text, bytes);
    return std::string(text, static_cast<size_t>(n));
}

uint32_t PackProgramVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
    // Version 1.2.3 packs to 65536 + 200 + 30 + 0 = 65766, which FormatProgramVersion shows as
    // "1.230".
    return (major << 16) + minor * 100 + build * 10 + revision;
}

uint32_t GetProgramVersion() {
#ifndef RAVELIN_VERSION_MAJOR
#define RAVELIN_VERSION_MAJOR 0
#define RAVELIN_VERSION_MINOR 0
#define RAVELIN_VERSION_PATCH 0
#endif
    // File version major.minor.build.revision with build = patch and revision 0.
    return PackProgramVersion(RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR, RAVELIN_VERSION_PATCH,
                              0);
}

uint16_t GetProgramLanguage() {
#ifndef RAVELIN_LANGUAGE
#define RAVELIN_LANGUAGE 0
#endif
    return static_cast<uint16_t>(RAVELIN_LANGUAGE);
}

std::string GetProgramFolder() {
    char path[PATH_MAX] = {};
    // readlink writes no terminator, so it is given one byte less than the buffer. A failure or an
    // empty result gives an empty folder.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string text(path, static_cast<size_t>(n));
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

std::string FormatProgramVersion(uint32_t packed) {
    return std::to_string(static_cast<uint16_t>(packed >> 16)) + "." +
           std::to_string(static_cast<uint16_t>(packed & 0xFFFF));
}
