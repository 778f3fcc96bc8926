/*
 * Keeps the program's user-visible texts in a table built at compile time and keyed by numeric id.
 * Texts are found by binary search and formatted either printf-style or by filling numbered %1..%9
 * inserts. LoadString is the one lookup, and FormatString builds on it. FormatString and
 * FormatText both pass their variable arguments to FormatV, which measures the output first and
 * then writes it. The lookup depends on the table being sorted by id with no duplicates, and a
 * static_assert checks this when the program is built.
 */
#include "resources/strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace {

// Pairs an id with its text. The text is a string literal with static storage, so the pointer
// LoadString returns stays valid for the whole run.
struct StringEntry {
    uint32_t id;
    const char* text;
};

// Sorted by id.
constexpr StringEntry kStrings[] = {
    {IDS_TOOLTIP_PLAYLIST, "Playlist"},
    {IDS_TYPE_FILE, "File"},
    {IDS_TYPE_FOLDER, "Folder"},
    {IDS_TYPE_VOLUME, "Volume"},
    {IDS_TYPE_OTHER, "Other"},
    {IDS_COLUMN_TYPE, "Type"},
    {IDS_COLUMN_SHORT_NAME, "Short Name "},
    {IDS_COLUMN_LONG_NAME, "Long Name"},
    {IDS_COLUMN_NUMBER, "Nb."},
    {IDS_LIST_COUNTS, "%u File%s, %u Folder%s, %u Other%s, %u/%u namespace%s"},
    {IDS_KIND_BACKUP, "[ Backup ]"},
    {IDS_KIND_RESTORE, "[ Restore ]"},
    {IDS_KIND_UPDATE, "[ Update ]"},
    {IDS_TOOLTIP_OPEN, "Open a disk"},
    {IDS_TOOLTIP_CLOSE, "Close the disk"},
    {IDS_TOOLTIP_SORT, "Sort current folder"},
    {IDS_TOOLTIP_SAVE, "Save current folder"},
    {IDS_TOOLTIP_RESUME_ALL,
     "Resumes all tasks\n [Menu] List of suspended tasks, click to resume one"},
    {IDS_TOOLTIP_SUSPEND_ALL,
     "Suspend all tasks\n [Menu] List of active tasks, click to suspend one"},
    {IDS_TOOLTIP_ABORT_ALL, "Abort all tasks\n [Menu] List of tasks, click to abort one"},
    {IDS_APP_TITLE, "Ravelin"},
    {IDS_ABOUT_DESCRIPTION,
     "This program enables you to reorganise the content of the directory tables on a FAT "
     "drive, in order to help portable multimedia players to play their music tracks in the "
     "right order.\r\nIt works directly on the opened disk filesystem, so use it at your own "
     "risk. It's a good idea to make a backup of sensitive data before working on a "
     "disk.\r\n\r\nAlthough it was made for the I-Bead player, it should work well with other "
     "portable multimedia players having a FAT12, FAT16, FAT32 or exFAT formatted disk, such as "
     "the "
     "Lynx, Muro, your mobile phone flash card, ..."},
    {IDS_ABOUT_VERSION, "Ravelin v%1"},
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
    {IDS_DISK_WITH_SIZE, "Disk%lu (%s)"},
    {IDS_DISK, "Disk%lu"},
    {IDS_VOLUME_WITH_LABEL, "[%s] %s %s"},
    {IDS_VOLUME_NO_LABEL, "[%s] %s"},
    {IDS_NAME_WITH_DETAIL, "%s (%s)"},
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
    {IDS_NEW_VERSION, "A new version of Ravelin is available.\n\nYour version: "
                      "v%1!hu!.%2!hu!\nLatest version: v%3!hu!.%4!hu!\n\nDo you want to go to "
                      "the download page?"},
    {IDS_UPDATE_FAILED, "Can't tell the latest version of Ravelin.\n\nCode: %d\nCause: %s"},
    {IDS_CONFIRM_MBR_RESTORE,
     "WARNING: This will overwrite the first 512 bytes (sector 0) of\r\n%s,\r\nwhich contain "
     "critical data such as the partition table and disk boot code.\r\n\r\nIf you don't know "
     "exactly what you're doing stop NOW before any harm is done.\r\n\r\nAre you sure you "
     "want to overwrite the Master Boot Record of this disk\r\nwith the first 512 bytes of "
     "%s?"},
    {IDS_CANT_CREATE_BACKUP, "Can't create the backup file."},
    {IDS_CANT_OPEN_DISK, "Can't open the disk."},
    {IDS_CANT_OPEN_BACKUP, "Can't open the backup file."},
    {IDS_SEEK_ERROR_BACKUP, "Seek error, backup aborted."},
    {IDS_SEEK_ERROR_MBR, "Seek error, MBR not overwritten."},
    {IDS_MBR_RESTORE_DONE, "MBR restoration done."},
    {IDS_MBR_RESTORE_FAILED, "MBR restoration failed: Write error."},
    {IDS_MBR_BACKUP_DONE, "MBR backup done."},
    {IDS_BYTE_COUNT, "%llu byte(s)"},
    {IDS_WAITING_FOR_LOCK, "Waiting for disk lock"},
    {IDS_SECTOR_BACKUP, "Sector backup"},
    {IDS_SECTOR_RESTORE, "Sector restoration"},
    {IDS_TASKS_NOT_FINISHED,
     "WARNING: The following tasks are not yet finished:\n\n%1\n\n- To stop them and close "
     "Ravelin, click Ignore.\n- To wait for a while, click Retry.\n- To come back to Ravelin, "
     "click Abort."},
    {IDS_PHASE_CONNECTION, "Connection"},
    {IDS_PHASE_OPENING, "Opening"},
    {IDS_PHASE_SENDING, "Sending"},
    {IDS_PHASE_RECEIVING, "Receiving"},
    {IDS_PHASE_WAITING, "Waiting"},
};

// Requires strictly increasing ids. The >= test rejects entries out of order and repeated entries
// alike, so ids 131 followed by 131 return false.
constexpr bool IsSortedById() {
    for (size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
// A table out of order stops the build, instead of letting lower_bound miss an entry while the
// program runs.
static_assert(IsSortedById(), "the string table must be sorted by id, without duplicates");

// Formats in two passes. The first vsnprintf call, with a null buffer and size zero, returns the
// length the output needs; the string is then sized to that length and filled. args is copied for
// the first pass because using a va_list consumes it, and the second pass still needs the
// original.
std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length means a formatting error, and zero means an empty result; both return an
    // empty string.
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    // Passing size()+1 lets vsnprintf write its terminating null into the slot std::string keeps
    // past the end, so no character is cut off. For "%u Folder%s" with 3 and "s", length is 9 and
    // all of "3 Folders" is kept.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

} // namespace

// lower_bound returns the first entry whose id is not below the key, so equal ids must still be
// confirmed. An unknown id, whether it falls between entries or past the last one, yields an empty
// text rather than null, so the result can go straight into formatting.
const char* LoadString(uint32_t id) {
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, uint32_t key) { return e.id < key; });
    return (it != std::end(kStrings) && it->id == id) ? it->text : "";
}

// The arguments must match the conversions in the text found for id, and va_start names id because
// it is the last fixed parameter. An unknown id formats the empty text into an empty string.
std::string FormatString(uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    std::string text = FormatV(LoadString(id), args);
    va_end(args);
    return text;
}

// Works like FormatString but takes the format from the caller. The printf attribute in the header
// lets the compiler check the arguments against that format.
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

// Copies text, replacing each %N with the Nth insert. Only one digit is read, so %12 becomes
// insert 1 followed by a literal 2. %% becomes a single %, and any other % is copied unchanged.
// With no inserts, every marker is dropped.
std::string FormatInserts(const std::string& text, std::initializer_list<std::string> inserts) {
    const std::string* values = inserts.begin();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // The digit '1' maps to index 0, so %3 takes the third insert.
            size_t index = static_cast<size_t>(text[i + 1] - '1');
            i += 1;
            // Skip an optional !format! that follows the insert number.
            if (i + 1 < text.size() && text[i + 1] == '!') {
                // Searches for the closing ! from just after the opening one. If none is found, i
                // does not move, and the ! and everything after it are copied as ordinary text. In
                // "v%1!hu!.%2", i jumps to the second !, and the loop goes on at ".%2".
                size_t end = text.find('!', i + 2);
                if (end != std::string::npos)
                    i = end;
            }
            // An insert number beyond the given list adds nothing, so the marker simply disappears
            // from the output.
            if (index < inserts.size())
                out += values[index];
            continue;
        }
        // %% is collapsed here as printf does, so a literal percent in an insert-style text comes
        // out as a single %.
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}
