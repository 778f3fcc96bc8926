// The program's numbered texts, exactly as the user sees them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Ids of the numbered texts. Keep them in step with the table in strings.cpp.
enum StringId : uint32_t {
    IDS_TYPE_FILE = 129,
    IDS_TYPE_FOLDER = 130,
    IDS_TYPE_VOLUME = 131,
    IDS_TYPE_OTHER = 132,
    IDS_LIST_COUNTS = 138,
    IDS_CANT_OPEN_DRIVE = 61208,
    IDS_CANT_LOCK = 61209,
    IDS_CANT_UNLOCK = 61210,
    IDS_CANT_LOAD_ROOT = 61213,
    IDS_CANT_SAVE_ROOT = 61214,
    IDS_CANT_LOAD_DIR = 61215,
    IDS_CANT_SAVE_DIR = 61216,
    IDS_CANT_GET_GEOMETRY = 61217,
    IDS_CANT_READ_BOOT = 61218,
    IDS_NTFS_UNSUPPORTED = 61219,
    IDS_UNKNOWN_FS = 61220,
    IDS_CANT_READ_FAT = 61221,
    IDS_OPEN_ERROR = 61222,
    IDS_FAT_FREE_ERROR = 61223,
    IDS_FAT_RESERVE_ERROR = 61224,
    IDS_FAT_COMMIT_ERROR = 61225,
    IDS_FAT_CACHE_READ_ERROR = 61226,
    IDS_PARTITION_ANALYSIS = 61232,
    IDS_VOLUME_ANALYSIS = 61233,
    IDS_CANT_DISMOUNT = 61234,
};

// The text of a numbered string; an empty text for an unknown id.
const char* LoadString(uint32_t id);

// printf-style formatting of a numbered text (the table uses the C++ forms of the
// conversions: %lld for a signed 64-bit value, %s for single-byte text).
std::string FormatString(uint32_t id, ...);

// printf-style formatting of any text.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Message-formatter style: replaces %1..%9 (each optionally followed by !printf-spec!, which
// only tells how the caller formatted the insert) with the given inserts, in order.
std::string FormatInserts(const std::string& text, std::initializer_list<std::string> inserts);
