// The kinds of file system the volume engine tells apart.
#pragma once

#include <cstdint>

enum class FsType : uint8_t {
    Unknown = 0,
    Fat12 = 1,
    Fat16 = 2,
    Fat32 = 3,
    Ntfs = 4,
    Cdfs = 5, // never detected; kept for its display name
    Exfat = 6,
};

// "Unknown", "FAT-12", "FAT-16", "FAT-32", "NTFS", "CDFS", "exFAT"; "Unknown" for any other
// value.
const char* GetFsTypeName(FsType type);
