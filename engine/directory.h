// One directory table and a node of the folder tree. A folder is an entry of its parent's
// table and at the same time the owner of its own table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dir_entry.h"

class ExfatUpcase;
struct SortOptions;

class Directory : public DirEntry {
public:
    // A new folder node: kind Folder, an empty list of children and a zeroed 16-slot table.
    Directory();
    ~Directory() override;

    // Rebuilds children from the raw table (never fails: what cannot be decoded is left out).
    void ParseTable();
    // Repacks table from the order of children (and, when recursive, every folder below).
    bool RebuildTable(bool recursive);
    // Deletes all children.
    void Clear();
    // Sum of the children's slot counts.
    uint32_t CountSlots() const;

    // Replaces an entry's short name by a typed one, or by a generated track number
    // ("%08u" of number + 1 and the old extension) when generate is set.
    bool SetShortName(DirEntry* entry, const std::string& typedName, uint32_t number,
                      bool generate);
    // The first child whose short entry holds these 11 name bytes, or nullptr.
    DirEntry* FindByShortName(const uint8_t name[11]) const;
    // Detaches the long-name slots of one of this folder's entries (the caller then runs
    // AssembleNames on it).
    bool RemoveLongName(DirEntry* entry);

    // Gives the table a new size: capacity slots, the bytes zeroed. bytes may be larger than
    // capacity * 32 (a FAT-12/16 root whose entries do not fill its last sector).
    void ResizeTable(uint32_t slots, size_t bytes);
    // Takes a table read from the device: capacity slots in bytes bytes. Only the part up to
    // the last slot that is not all zeros is kept; the rest is known to be zero.
    void AdoptTable(uint32_t slots, const uint8_t* bytes, size_t byteCount);
    // The whole table as it stands on the device after a save: the kept bytes, then zeros up
    // to TableBytes().
    std::vector<uint8_t> RawTable() const;
    // The first count bytes (at most TableBytes()) of that: in the table itself when it keeps
    // them all, else copied into spare and padded with zeros.
    const uint8_t* TableHead(size_t count, std::vector<uint8_t>& spare) const;
    // Bytes of the whole table on the device.
    size_t TableBytes() const { return tableBytes; }
    // The table as it stands on the device (as read, or as last saved and read back) is known
    // by the length of its kept bytes and their digest, not by a copy: a save reads the bytes
    // themselves back from the device when it needs them.
    size_t SavedBytes() const { return savedBytes; }
    // True when the kept bytes differ from the table as it stands on the device.
    bool TableChanged() const;
    // True when bytes (read from the device, count of them) are the table as it was read or
    // last saved: the kept bytes by their digest, then zeros.
    bool HoldsSavedTable(const uint8_t* bytes, size_t count) const;
    // The table in memory is now what the device holds.
    void MarkSaved();
    // The same, given TableDigest of the table as it stands (the save takes it while the
    // bytes are at hand for the write).
    void MarkSaved(uint64_t digest);
    // Why the table as read cannot be a directory table (empty when it can): the boot sector
    // put it over file data or a FAT. Such a table is never written.
    const std::string& TableProblem() const { return tableProblem; }
    void SetTableProblem(std::string problem) { tableProblem = std::move(problem); }

    // Sorts the entries (and with options.sortRecursive, every folder below) in the order of
    // options; shortOnly: by short name alone, this folder only (engine/entry_order.cpp). An
    // exFAT table, which has no short names, is always ordered by its long names.
    void Sort(const SortOptions& options, bool shortOnly = false);
    std::string GetDirectoryAnalysis() const;

    std::vector<std::unique_ptr<DirEntry>> children;
    // The table's bytes up to its last slot in use (or more); every byte after them up to
    // TableBytes() is zero. Every child's slots point into it.
    std::vector<uint8_t> table;
    uint32_t capacity = 0;
    uint32_t slotCount = 0;
    uint32_t usedSlots = 0;
    uint32_t fileCount = 0;
    uint32_t folderCount = 0;
    uint32_t otherCount = 0;
    // The slot of the table's first end mark (a slot whose first byte is 0): entries are read
    // only before it, and a rebuild keeps every byte from it on where it stands. At least
    // capacity when the table has none.
    uint32_t endSlot = UINT32_MAX;
    // Set on every table of an exFAT volume: the volume's up-case table, by which its names
    // compare. Such a table holds entry sets (engine/exfat_entry_set.h) and no short names.
    const ExfatUpcase* exfatUpcase = nullptr;
    bool IsExfat() const { return exfatUpcase != nullptr; }

private:
    // The first count bytes of the table as on the device, into out.
    void CopyHead(size_t count, std::vector<uint8_t>& out) const;

    size_t tableBytes = 0;
    size_t savedBytes = 0;
    uint64_t savedDigest = 0;
    std::string tableProblem;
};
