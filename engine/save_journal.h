// The undo journal of a save. Before the first directory table of a save is written, the
// original bytes of every table about to be written go to a journal file off the volume, and
// the file is flushed to its disk; the journal is removed once the new tables have been
// written, flushed and read back. A journal that is still there when a volume is opened
// belongs to a save that was cut off (power loss, unplugged device, killed process): rolling it
// back writes the original bytes again, so the volume is as it was before that save. Rolling
// back can itself be cut off and run again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/table_write.h"
#include "engine/volume_identity.h"

class BlockDevice;

// One table of a journal: where it lies, its original bytes and the checksum of the new ones.
struct JournalTable {
    std::string folder;
    std::vector<TableExtent> extents;
    uint64_t newChecksum = 0;
    std::vector<uint8_t> original;
};

// A journal as read back from its file.
struct PendingJournal {
    std::string file;
    std::string path; // where the volume was when it was saved (symbolic links resolved)
    VolumeIdentity identity;
    std::vector<JournalTable> tables;
    // False when the file ends before its closing record: the journal was being written when
    // the save was cut off, so no table had been written yet.
    bool complete = false;
};

// The journal file a save of this volume writes in folder.
std::string JournalFileFor(const std::string& folder, const std::string& path,
                           const VolumeIdentity& identity);
// Reads a journal file. False (error says why) when it cannot be read or is no journal.
bool ReadJournal(const std::string& file, PendingJournal& journal, std::string& error);
// Journal files in folder that name the same path but another volume (another stick that was
// at the same place): they are never applied to this one.
std::vector<std::string> ForeignJournals(const std::string& folder, const std::string& path,
                                         const VolumeIdentity& identity);
// The path a journal records for the volume at path: symbolic links resolved.
std::string JournalPath(const std::string& path);

// Writes a journal: Begin, AddTable for each table, then Seal, before the first table write.
class SaveJournal {
public:
    SaveJournal() = default;
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    bool Begin(const std::string& folder, const std::string& path, const VolumeIdentity& identity);
    bool AddTable(const std::string& folderName, const std::vector<TableExtent>& extents,
                  const uint8_t* original, uint64_t newChecksum);
    // Writes the closing record and flushes the file and its folder to their disk.
    bool Seal();
    // Deletes the file (the save is complete, or was undone) and flushes the folder.
    bool Remove();
    const std::string& File() const { return file; }
    // The cause of the last failure (system text).
    const std::string& ErrorText() const { return errorText; }

private:
    bool Put(const void* bytes, size_t length);
    bool Fail();

    std::string folder;
    std::string file;
    int fd = -1;
    uint64_t hash = 0;
    uint32_t tables = 0;
    std::string errorText;
};

// Writes a journal's original bytes back over their tables, flushes the device and reads them
// back; removes the journal file when every table reads back as it was. Nothing is written
// for an incomplete journal (none of its tables had been touched); its file is removed.
// False (error says why) on failure; the journal file is then kept.
bool RollBackJournal(BlockDevice& device, const PendingJournal& journal, std::string& error);
