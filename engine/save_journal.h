// The undo journal of a save. Before the first directory table of a save is written, the
// original bytes of every table about to be written go to a journal file off the volume, with
// a checksum of each sector of the new bytes, and the file is flushed to its disk; the journal
// is removed once the new tables have been written, flushed and read back. A journal that is
// still there when a volume is opened belongs to a save that was cut off (power loss,
// unplugged device, killed process): rolling it back writes the original bytes again, so the
// volume is as it was before that save. Rolling back can itself be cut off and run again.
//
// A journal is named after the identity of its volume (volume_identity.h), so it is found
// wherever the volume shows up. Journals live in a private folder of the effective user
// (platform/state_folder.h); they are made there with O_EXCL|O_NOFOLLOW and read only when
// they are regular files of that user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table_write.h"
#include "engine/volume_identity.h"

class BlockDevice;
class PrivateFolder;

// One table of a journal: where it lies, its original bytes and how to know its new ones.
struct JournalTable {
    std::string folder;               // the folder's name, or the volume's for the root
    std::vector<TableExtent> extents; // in table order, whole sectors
    // TableDigest of each sector of the new bytes, in table order.
    std::vector<uint64_t> newSectorSums;
    // A journal of the earlier format has no sector sums, only the FNV-1a (Checksum64) of all
    // the new bytes.
    uint64_t newChecksum = 0;
    std::vector<uint8_t> original;
};

enum class JournalState {
    Complete,   // sealed: the save may have written any of its tables, in part or whole
    Incomplete, // ends before its closing record: cut off while it was written, before any
                // table was touched
    Damaged,    // a checksum fails or a record makes no sense: it can't be trusted
    Empty,      // empty, or cut off within its header: a save cut off right after making it
    Foreign,    // not a journal of this program
    Unreadable, // not read: a link, not a regular file, someone else's, too large, I/O error
};

// A journal as read back from its file.
struct PendingJournal {
    std::string name; // the file's name in its folder
    std::string file; // its whole path
    JournalState state = JournalState::Unreadable;
    std::string problem; // what is wrong when the state is Damaged, Foreign or Unreadable
    int version = 0;     // 1: the earlier format (identity of the whole boot sector), 2: now
    std::string path;    // where the volume was when it was saved (symbolic links resolved)
    std::string label;   // the volume label then (empty in the earlier format)
    int64_t time = 0;    // when it was written, seconds since 1970 (0 in the earlier format)
    VolumeIdentity identity;
    uint32_t sectorSize = 0; // the unit of the sector sums
    std::vector<JournalTable> tables;
};

// The largest journal written or read: 1 GiB of tables in one save.
constexpr uint64_t kMaxJournalBytes = 1ull << 30;

// The path a journal records for the volume at path: symbolic links resolved.
std::string JournalPath(const std::string& path);
// The name of the journal of a volume in its folder: its identity key and ".journal".
std::string JournalNameFor(const VolumeIdentity& identity);
// The name the earlier format gave the journal of the volume at path (resolved) with this
// serial, size and boot sector.
std::string EarlierJournalName(const std::string& path, uint32_t serial, uint64_t bytes,
                               const uint8_t* boot);
// The name of the journal in folder that belongs to the volume at path (its boot sector,
// identity and resolved path): the one named by its identity, else one of the earlier format
// written at that path. Empty when there is none. Any file at that name counts, even one that
// can't be read: it blocks saving until it is dealt with.
std::string FindJournal(const PrivateFolder& folder, const std::string& path, const uint8_t* boot,
                        const VolumeIdentity& identity);
// Reads the journal name in folder, never following a link, never more than kMaxJournalBytes.
// The result's state says what it is.
PendingJournal ReadJournal(PrivateFolder& folder, const std::string& name);
// Every journal file in folder, read.
std::vector<PendingJournal> ReadAllJournals(PrivateFolder& folder);
// Journals in folder saved at path that belong to another volume (another stick that was at
// the same place): they are never applied to this one.
std::vector<std::string> ForeignJournals(PrivateFolder& folder, const std::string& path,
                                         const VolumeIdentity& identity);
// A name from a journal or a volume for a message: in quotes, control characters as \xHH.
std::string QuoteName(const std::string& name);

// Writes a journal: Begin, AddTable for each table, then Seal, before the first table write.
class SaveJournal {
public:
    SaveJournal();
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Makes the journal file of the volume in folder (made if missing, and private). path is
    // where the volume is (recorded as JournalPath gives it), label its label; sectorSize the
    // unit of the sector sums.
    bool Begin(const std::string& folder, const std::string& path, const std::string& label,
               const VolumeIdentity& identity, uint32_t sectorSize);
    // One table: its extents (whole sectors), its original bytes and its new bytes.
    bool AddTable(const std::string& folderName, const std::vector<TableExtent>& extents,
                  const uint8_t* original, const uint8_t* replacement);
    // Writes the closing record and flushes the file and its folder to their disk.
    bool Seal();
    // Reads the sealed journal back from its file (the originals, for a put-back).
    bool ReadBack(PendingJournal& journal);
    // Deletes the file (the save is complete, or was undone) and flushes the folder.
    bool Remove();
    // The journal file's whole path.
    std::string File() const;
    // The cause of the last failure, a sentence ending in a period.
    const std::string& ErrorText() const { return errorText; }

private:
    bool Put(const void* bytes, size_t length);
    bool Fail(const std::string& text);

    std::unique_ptr<PrivateFolder> folder;
    std::string name;
    int fd = -1;
    uint32_t sectorSize = 0;
    uint64_t written = 0;
    std::vector<uint64_t> sums; // the header's and each table record's, for the closing record
    std::string errorText;
};

// What a roll-back did.
struct RollBackOutcome {
    std::vector<std::string> restored;  // folders written back as they were
    std::vector<std::string> unchanged; // folders the save had not touched (nothing written)
    std::vector<std::string> changed;   // folders left alone: they changed after the cut-off
    uint64_t bytes = 0;                 // bytes written back
};

// Puts a sealed journal's tables back, each only where every sector of it still holds either
// its original bytes or the bytes the save wrote; a table holding anything else changed after
// the save was cut off and is left as it is (outcome.changed). Writes, flushes the device and
// reads the written tables back. False (error says why) when a write, the flush or the
// read-back fails. The journal file is left to the caller.
bool RollBackJournal(BlockDevice& device, const PendingJournal& journal, RollBackOutcome& outcome,
                     std::string& error);
// For a journal cut off before its closing record: true when every table it holds in whole
// still has its original bytes on the device (the save never got to write). Otherwise false,
// with the first folder that does not in folder.
bool UntouchedByJournal(BlockDevice& device, const PendingJournal& journal, std::string& folder);
