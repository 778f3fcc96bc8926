// One logical directory entry: a short (8.3) entry slot with its long-name slots. An entry
// never copies its slots; it points into its folder's table, so every change to a name is a
// change to the table bytes that the next save writes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fat_layout.h"
#include "engine/slot_run.h"
#include "engine/utf8.h"

class Directory;

enum class EntryKind : uint8_t {
    None = 0, // an entry that has been destroyed
    File = 1,
    Folder = 2, // always a Directory
    Volume = 4,
    Dot = 8, // "." and ".."
    // An in-use slot of no kind the program shows as such (a label outside the root, volume
    // and directory bits together): never sorted, but kept, with its long name, in table order
    // right after the dot entries, so a rebuild loses no file or folder.
    Other = 16,
};

class DirEntry {
public:
    // Flag bits.
    enum Flag : uint8_t {
        HasDotEntries = 0x01,
        HasVolumeLabel = 0x02,
        Root = 0x04,
        HasLongName = 0x08,
        PlaylistItem = 0x10,
        Renumber = 0x20,
        Fragmented = 0x40,
        ClustersCounted = 0x80,
    };

    // Entries of this class (not folders, which are larger) come from a pool of equal blocks
    // (engine/block_pool.h).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    DirEntry() = default;
    DirEntry(const DirEntry&) = delete;
    DirEntry& operator=(const DirEntry&) = delete;
    virtual ~DirEntry();

    // Rebuilds shortName, longName and the HasLongName flag from the slots.
    void AssembleNames();
    // Copies the 11 name bytes over the short entry and gives every long-name slot the new
    // checksum. False when the entry has no slots or stands in an exFAT table (no short names
    // there). Changes the table in memory only.
    bool WriteShortName(const uint8_t name[11]);

    // The short entry slot (slots[0]), or nullptr.
    uint8_t* ShortEntry() const { return slots.empty() ? nullptr : slots[0]; }
    // Number of slots the entry occupies (short entry plus long-name slots).
    uint32_t SlotCount() const { return static_cast<uint32_t>(slots.size()); }
    bool IsFolder() const { return kind == EntryKind::Folder; }
    bool HasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    // "File", "Folder", "Volume" or "Other" (the numbered type texts).
    const char* GetTypeText() const;

    Directory* parent = nullptr;
    // The short entry first, then the long-name slots by ascending sequence number (on exFAT:
    // the entry set in table order). The three small fields after it share its last word: an
    // entry is then 104 bytes, a heap block of 112 instead of 128, and a volume holds one
    // entry per file.
    [[no_unique_address]] SlotRun slots;
    uint16_t depth = 0;
    EntryKind kind = EntryKind::None;
    uint8_t flags = 0;
    std::string longName;
    std::string shortName;
    uint32_t chainLength = 0;
    uint32_t firstCluster = 0;

private:
    // shortName from the short entry's 11 bytes.
    void AssembleShortName(const uint8_t* entry);
};

// The long-name checksum of 11 short-name bytes (the rotate-right-and-add of the FAT format).
uint8_t LfnChecksum(const uint8_t name[11]);

// Splits a typed short name into base and extension after the checks of the 8.3 format;
// false (and nothing changed) when the name cannot be a short name or is not well-formed
// UTF-8. The results are in
// code page 437 bytes, upper-cased as the C locale does.
bool SplitShortName(const std::string& name, std::string& base, std::string& extension);

// Code page 437, the single-byte code page of short names: one byte to UTF-8, and UTF-8 to
// bytes (characters it cannot hold become '_').
std::string Cp437ToUtf8(const uint8_t* bytes, size_t count);
std::string Utf8ToCp437(const std::string& text);
