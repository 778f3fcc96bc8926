// What the directory entries of selected rows say about their files (names, folder, sizes,
// clusters, dates, times, attributes), gathered into one record that the properties dialog
// edits, and the applying of the user's edits back onto the entries' slots in memory. Writing
// the changed tables to the disk is the caller's business (the next save).
#pragma once

#include "engine/dos_time.h"
#include "engine/exfat_time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DirEntry;

// The three states of a three-state check box: no entry has the attribute, every entry has
// it, some have it.
enum class TriState : int { Off = 0, On = 1, Mixed = 2 };

// The date and time fields the user edited (FileProperties::touched).
enum PropertyField : uint32_t {
    kFieldCreatedDate = 0x01,
    kFieldModifiedDate = 0x02,
    kFieldAccessedDate = 0x04,
    kFieldCreatedTime = 0x08,
    kFieldModifiedTime = 0x10,
};

struct FileProperties {
    DateTime createdTime;
    DateTime modifiedTime;
    DateTime accessedTime; // midnight on FAT, which keeps no access time
    DateTime createdDate;
    DateTime modifiedDate;
    DateTime accessedDate;
    uint64_t size = 0;
    uint64_t diskSize = 0;
    uint64_t clusters = 0;
    std::string shortName; // without a folder's trailing backslash
    std::string longName;  // likewise
    std::string path;      // the folder holding the entries, from the root
    bool multiple = false;
    TriState fragmented = TriState::Off;
    TriState readOnly = TriState::Off;
    TriState hidden = TriState::Off;
    TriState system = TriState::Off;
    TriState archive = TriState::Off;
    // PropertyField bits of the dates and times the user set, even to the value shown.
    uint32_t touched = 0;
    // exFAT entries: shown, never edited (a changed field would need a new set checksum).
    // Their times carry a 10-ms part and a UTC offset; with several entries, those of the
    // entry whose time is shown.
    bool exfat = false;
    ExfatStampExtra createdExtra;
    ExfatStampExtra modifiedExtra;
    ExfatStampExtra accessedExtra;

    bool operator==(const FileProperties& other) const = default;
};

// Walks a cluster chain from its first cluster: the number of clusters, and whether a link
// does not lead to the next cluster (Drive::GetChainLength).
using ChainWalker = std::function<uint32_t(uint32_t firstCluster, bool* fragmented)>;

// The entries a properties record describes, in gathering order.
struct PropertiesSelection {
    std::vector<DirEntry*> entries;
    bool dotSelected = false;    // a "." or ".." entry is among them
    bool volumeSelected = false; // the volume label is among them (its name is no file name)
};

// Gathers the record for the entries of the selected rows (null rows are skipped). Counts an
// entry's clusters once (then ClustersCounted and Fragmented are kept on the entry; a folder
// keeps the chainLength of its loaded table). Dates
// and times are the latest valid ones, starting from 1980-01-01 and 00:00:00. False when no
// entry was gathered.
bool GatherFileProperties(const std::vector<DirEntry*>& rows, uint32_t bytesPerCluster,
                          const ChainWalker& walk, PropertiesSelection& selection,
                          FileProperties& initial);

// Outcome of a short-name rename.
enum class RenameResult {
    Renamed,
    Unchanged,     // the entry already has this name
    Empty,         // nothing typed
    InvalidName,   // not an 8.3 name (a forbidden character, too long, a second dot)
    NameTaken,     // another entry of the same table has this short name
    NotRenameable, // a dot entry, the volume label, or an entry outside a table
};

// Renames an entry's short name from typed text: upper-cased and converted to the short-name
// code page; refused when invalid or when another entry of its table has the same 11 bytes.
// A first byte 0xE5 (the deleted-slot mark) is stored as 0x05, as FAT requires. The long
// name is kept; its slots get the new checksum.
RenameResult RenameShortName(DirEntry& entry, const std::string& typedName);
// Why a rename was refused, for the user; empty for Renamed and Unchanged.
std::string RenameRefusalText(RenameResult result, const std::string& typedName);

// What applying changed.
struct ApplyOutcome {
    RenameResult rename = RenameResult::Unchanged;
    std::vector<DirEntry*> changed; // entries whose slot bytes changed, in gathering order
};

// Applies the differences between result and initial to every gathered entry:
// - the short name (one entry, no dot entry among them);
// - each date and time the user touched or changed, and no other (a creation time keeps
//   its odd second in the 10-ms field); a date outside 1980-2107 is not written;
// - the attributes read-only, hidden, system and archive whose state changed to On or Off.
// Dot entries and the volume label keep their dates, times and attributes.
ApplyOutcome ApplyFileProperties(const PropertiesSelection& selection,
                                 const FileProperties& initial, const FileProperties& result);
