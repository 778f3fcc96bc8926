#include "resources/strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

struct StringEntry {
    uint32_t id;
    const char* text;
};

// Sorted by id.
constexpr StringEntry kStrings[] = {
    {IDS_TYPE_FILE, "File"},
    {IDS_TYPE_FOLDER, "Folder"},
    {IDS_TYPE_VOLUME, "Volume"},
    {IDS_TYPE_OTHER, "Other"},
    {IDS_LIST_COUNTS, "%u File%s, %u Folder%s, %u Other%s, %u/%u namespace%s"},
    {IDS_CANT_OPEN_DRIVE, "Can't open drive %s.\n\nCause: %s"},
    {IDS_CANT_LOCK, "Can't get exclusive lock on disk %s.\nSome files might be opened by another "
                    "process.\n\nCause: %s"},
    {IDS_CANT_UNLOCK, "Can't unlock disk %s.\n\nCause: %s"},
    {IDS_CANT_LOAD_ROOT, "Can't load root directory table.\n\nCause: %s"},
    {IDS_CANT_SAVE_ROOT, "Can't save root directory table.\n\nCause: %s"},
    {IDS_CANT_LOAD_DIR, "Can't load directory table for \\\"%s\\\".\n\nCause: %s"},
    {IDS_CANT_SAVE_DIR, "Can't save directory table for \\\"%s\\\".\n\nCause: %s"},
    {IDS_CANT_GET_GEOMETRY, "Can't get disk geometry for drive %s.\n\nCause: %s"},
    {IDS_CANT_READ_BOOT, "Can't read boot sector.\n\nCause: %s"},
    {IDS_NTFS_UNSUPPORTED, "NTFS is not supported."},
    {IDS_UNKNOWN_FS, "Unknown or unsupported file system."},
    {IDS_CANT_READ_FAT, "Can't read FAT.\n\nCause: %s"},
    {IDS_OPEN_ERROR, "Error while opening the disk.\n\nCause: %s"},
    {IDS_FAT_FREE_ERROR, "Dynamic FAT Access Failed:\nVirtualFree() error.\n%s\n"},
    {IDS_FAT_RESERVE_ERROR, "Dynamic FAT Access Failed:\nVirtualAlloc() could not reserve %lu "
                            "bytes for the FAT cache.\n%s"},
    {IDS_FAT_COMMIT_ERROR, "Dynamic FAT Access Failed:\nVirtualAlloc() could not allocate  %lu "
                           "bytes for the FAT cache.\n%s"},
    {IDS_FAT_CACHE_READ_ERROR, "Dynamic FAT Access Failed:\nCache read error.\n%s"},
    {IDS_PARTITION_ANALYSIS,
     "--[Partition information]--\r\nPartition type: %u\r\nPartition number: %lu\r\nPartition "
     "offset: %lld\r\nPartition length: %lld\r\nRecognized: %s\r\nHidden sectors: "
     "%lu\r\nBootable: %s\r\n\r\n"},
    {IDS_VOLUME_ANALYSIS,
     "--[ Volume Analysis ]--\r\nOEM Name: %.8s\r\nFAT Name: %.8s\r\nVolume Name: "
     "%.11s\r\nVolume Serial No: %08lX\r\nVolume Size: %u sectors\r\nGeometry: %u byte per "
     "sector, %u sector per cluster\r\nFile System: %s\r\nReserved: %u sectors\r\nFAT: %u "
     "sectors at offset %08x\r\nDynamic FAT access enabled: %s\r\nRoot Directory: %u entries at "
     "offset %08lx\r\nDATA: %u clusters at offset %08x\r\nDeepest directory: %s (%d "
     "levels).\r\nBiggest directory: %s (%d files or directories).\r\n"},
    {IDS_CANT_DISMOUNT, "Can't dismount disk %s.\n\nCause: %s"},
};

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

} // namespace

const char* LoadString(uint32_t id) {
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, uint32_t key) { return e.id < key; });
    return (it != std::end(kStrings) && it->id == id) ? it->text : "";
}

std::string FormatString(uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    std::string text = FormatV(LoadString(id), args);
    va_end(args);
    return text;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

std::string FormatInserts(const std::string& text, std::initializer_list<std::string> inserts) {
    std::vector<std::string> values(inserts);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            size_t index = static_cast<size_t>(text[i + 1] - '1');
            i += 1;
            // Skip an optional !spec! that follows the insert number.
            if (i + 1 < text.size() && text[i + 1] == '!') {
                size_t end = text.find('!', i + 2);
                if (end != std::string::npos)
                    i = end;
            }
            if (index < values.size())
                out += values[index];
            continue;
        }
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}
