// The program's numbered texts, exactly as the user sees them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Ids of the numbered texts. Keep them in step with the table in strings.cpp.
enum StringId : uint32_t {
    IDS_TOOLTIP_PLAYLIST = 106,
    IDS_TYPE_FILE = 129,
    IDS_TYPE_FOLDER = 130,
    IDS_TYPE_VOLUME = 131,
    IDS_TYPE_OTHER = 132,
    IDS_COLUMN_TYPE = 133,
    IDS_COLUMN_SHORT_NAME = 134,
    IDS_COLUMN_LONG_NAME = 135,
    IDS_COLUMN_NUMBER = 137,
    IDS_LIST_COUNTS = 138,
    IDS_KIND_BACKUP = 300,
    IDS_KIND_RESTORE = 301,
    IDS_KIND_UPDATE = 302,
    IDS_TOOLTIP_OPEN = 32773,
    IDS_TOOLTIP_CLOSE = 32774,
    IDS_TOOLTIP_SORT = 32777,
    IDS_TOOLTIP_SAVE = 32778,
    IDS_TOOLTIP_RESUME_ALL = 32810,
    IDS_TOOLTIP_SUSPEND_ALL = 32811,
    IDS_TOOLTIP_ABORT_ALL = 32812,
    IDS_APP_TITLE = 57344,
    IDS_ABOUT_DESCRIPTION = 61204,
    IDS_ABOUT_VERSION = 61205,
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
    IDS_DISK_WITH_SIZE = 61227,
    IDS_DISK = 61228,
    IDS_VOLUME_WITH_LABEL = 61229,
    IDS_VOLUME_NO_LABEL = 61230,
    IDS_NAME_WITH_DETAIL = 61231,
    IDS_PARTITION_ANALYSIS = 61232,
    IDS_VOLUME_ANALYSIS = 61233,
    IDS_CANT_DISMOUNT = 61234,
    IDS_NEW_VERSION = 61235,
    IDS_UPDATE_FAILED = 61236,
    IDS_CONFIRM_MBR_RESTORE = 61238,
    IDS_CANT_CREATE_BACKUP = 61240,
    IDS_CANT_OPEN_DISK = 61241,
    IDS_CANT_OPEN_BACKUP = 61242,
    IDS_SEEK_ERROR_BACKUP = 61243,
    IDS_SEEK_ERROR_MBR = 61244,
    IDS_MBR_RESTORE_DONE = 61245,
    IDS_MBR_RESTORE_FAILED = 61246,
    IDS_MBR_BACKUP_DONE = 61247,
    IDS_BYTE_COUNT = 61248,
    IDS_WAITING_FOR_LOCK = 61250,
    IDS_SECTOR_BACKUP = 61254,
    IDS_SECTOR_RESTORE = 61255,
    IDS_TASKS_NOT_FINISHED = 61256,
    IDS_PHASE_CONNECTION = 61257,
    IDS_PHASE_OPENING = 61258,
    IDS_PHASE_SENDING = 61259,
    IDS_PHASE_RECEIVING = 61260,
    IDS_PHASE_WAITING = 61261,
};

// The text of a numbered string; an empty text for an unknown id.
const char* LoadString(uint32_t id);

// printf-style formatting of a numbered text (the table uses the C++ forms of the
// conversions: %lld/%llu for 64-bit values, %s for single-byte text). Texts with %1..%9
// inserts are formatted with FormatInserts instead.
std::string FormatString(uint32_t id, ...);

// printf-style formatting of any text.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Message-formatter style: replaces %1..%9 (each optionally followed by !printf-format!, which
// only tells how the caller formatted the insert) with the given inserts, in order.
std::string FormatInserts(const std::string& text, std::initializer_list<std::string> inserts);
