/*
 * Maps each file-system kind to its display name; any other value, Unknown included, falls to the
 * default "Unknown".
 */
#include "engine/fs_type.h"

const char* GetFsTypeName(FsType type) {
    switch (type) {
    case FsType::Fat12:
        return "FAT-12";
    case FsType::Fat16:
        return "FAT-16";
    case FsType::Fat32:
        return "FAT-32";
    case FsType::Ntfs:
        return "NTFS";
    case FsType::Cdfs:
        return "CDFS";
    case FsType::Exfat:
        return "exFAT";
    default:
        return "Unknown";
    }
}
