// Parsing, naming and repacking of directory tables built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/directory.h"
#include "engine/drive.h"
#include "engine/entry_order.h"
#include "engine/fat_table.h"
#include "support/slot_builder.h"

namespace {

void PutShort(Directory& d, uint32_t i, const char* name11, uint8_t attributes,
              uint32_t cluster = 0) {
    PutShortSlot(d.table.data() + i * kSlotSize, name11, attributes, cluster);
}

void PutLong(Directory& d, uint32_t i, uint8_t sequence, const std::u16string& text,
             uint8_t checksum) {
    PutLongSlot(d.table.data() + i * kSlotSize, sequence, text, checksum);
}

uint8_t Sum(const char* name11) {
    return NameChecksum(name11);
}

TEST(DirectoryTable, ParseCollectsLongNamesAndKinds) {
    Directory d;
    const char* song = "SONG~1  MP3";
    PutLong(d, 0, 0x42, u"ong.mp3", Sum(song));       // last slot first on disk
    PutLong(d, 1, 0x01, u"A very long s", Sum(song)); // all 13 characters used
    PutShort(d, 2, song, 0x20, 5);
    PutShort(d, 3, ".          ", 0x10); // a dot name out of its place: no dot entry
    d.table[4 * 32] = 0xE5;              // deleted
    PutShort(d, 5, "MUSIC      ", 0x10, 7);
    PutLong(d, 6, 0x41, u"orphan", 0x00); // wrong checksum for what follows
    PutShort(d, 7, "README  TXT", 0x00);
    PutShort(d, 8, "LABEL      ", 0x08);  // a label outside the root: kept, as Other
    PutShort(d, 10, "LATE       ", 0x00); // after the end mark in slot 9: no entry
    d.ParseTable();

    ASSERT_EQ(d.children.size(), 5u);
    EXPECT_EQ(d.endSlot, 9u);
    const DirEntry& first = *d.children[0];
    EXPECT_EQ(first.kind, EntryKind::File);
    EXPECT_EQ(first.slots.size(), 3u);
    EXPECT_EQ(first.longName, "A very long song.mp3");
    EXPECT_EQ(first.shortName, "SONG~1.MP3");
    EXPECT_EQ(first.firstCluster, 5u);
    EXPECT_TRUE(first.HasFlag(DirEntry::HasLongName));
    EXPECT_EQ(d.children[1]->kind, EntryKind::Other);
    EXPECT_EQ(d.children[2]->kind, EntryKind::Folder);
    EXPECT_EQ(d.children[2]->longName, "MUSIC\\");
    EXPECT_EQ(d.children[2]->depth, 1);
    EXPECT_EQ(d.children[3]->longName, "README.TXT");
    EXPECT_FALSE(d.children[3]->HasFlag(DirEntry::HasLongName));
    EXPECT_EQ(d.children[4]->kind, EntryKind::Other);
    EXPECT_EQ(d.fileCount, 2u);
    EXPECT_EQ(d.folderCount, 1u);
    EXPECT_EQ(d.otherCount, 2u);
    EXPECT_EQ(d.usedSlots, 7u);
    EXPECT_EQ(d.slotCount, 16u);
    EXPECT_FALSE(d.HasFlag(DirEntry::HasDotEntries));

    // A rebuild orders the entries before the end mark; from the mark on nothing moves.
    const std::vector<uint8_t> before = d.table;
    std::reverse(d.children.begin(), d.children.end());
    ASSERT_TRUE(d.RebuildTable(false));
    ASSERT_EQ(d.table.size(), 11u * 32); // up to LATE; zeros after it
    EXPECT_TRUE(std::equal(d.table.begin() + 9 * 32, d.table.end(), before.begin() + 9 * 32));
    EXPECT_EQ(0, std::memcmp(d.table.data(), "LABEL      ", 11));
    EXPECT_EQ(d.table[7 * 32], 0); // the slots freed before the mark are zeroed
    EXPECT_FALSE(d.HasFlag(DirEntry::HasVolumeLabel));
}

TEST(DirectoryTable, LoneSurrogateAndCodePage437) {
    Directory d;
    const char* name = "\x8E"
                       "BC     TXT"; // 0x8E is Ä in code page 437
    PutLong(d, 0, 0x41, std::u16string(u"x") + char16_t(0xD800) + u"y", Sum(name));
    PutShort(d, 1, name, 0x20);
    d.ParseTable();
    ASSERT_EQ(d.children.size(), 1u);
    EXPECT_EQ(d.children[0]->longName, "x\xEF\xBF\xBDy");
    EXPECT_EQ(d.children[0]->shortName, "\xC3\x84"
                                        "BC.TXT");
}

TEST(DirectoryTable, LongNamesAreDecodedAcrossTheirSlots) {
    // Slot texts by sequence number; a text shorter than 13 units ends with 0x0000, which ends
    // that slot's part only. Most names are narrowed as ASCII while they are read; the first
    // unit beyond ASCII, in any slot, has the whole name decoded again.
    struct Case {
        const char* what;
        std::vector<std::u16string> slots;
        uint8_t attributes;
        std::string longName;
    };
    const Case cases[] = {
        {"ASCII over two slots", {u"Track number ", u"one.mp3"}, 0x20, "Track number one.mp3"},
        {"beyond ASCII in the second slot",
         {u"Caf\u00e9 del Mar ", u"\u00e9t\u00e9.mp3"},
         0x20,
         "Caf\xC3\xA9 del Mar \xC3\xA9t\xC3\xA9.mp3"},
        {"beyond ASCII in the last unit", {u"abcdefghijkl\u00e9"}, 0x20, "abcdefghijkl\xC3\xA9"},
        {"a pair split over two slots",
         {std::u16string(u"Notes 1234 ") + char16_t(0xD83C), std::u16string(1, 0xDFB5) + u".mp3"},
         0x20,
         "Notes 1234 \xF0\x9F\x8E\xB5.mp3"},
        {"an end mark inside the first slot", {u"short", u"er.mp3"}, 0x20, "shorter.mp3"},
        {"a folder beyond ASCII", {u"M\u00fasica"}, 0x10, "M\xC3\xBAsica\\"},
        {"a folder in ASCII", {u"Music"}, 0x10, "Music\\"},
    };
    for (const Case& c : cases) {
        Directory d;
        const char* name = "NAME~1  MP3";
        const auto count = static_cast<uint32_t>(c.slots.size());
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t sequence = count - k; // the highest first on disk
            PutLong(d, k, static_cast<uint8_t>(sequence | (k == 0 ? 0x40 : 0)),
                    c.slots[sequence - 1], Sum(name));
        }
        PutShort(d, count, name, c.attributes, 9);
        d.ParseTable();
        ASSERT_EQ(d.children.size(), 1u) << c.what;
        EXPECT_EQ(d.children[0]->longName, c.longName) << c.what;
        EXPECT_TRUE(d.children[0]->HasFlag(DirEntry::HasLongName)) << c.what;
    }
}

TEST(DirectoryTable, ShortNamesLeaveOutTheirSpaces) {
    Directory d;
    PutShort(d, 0, "A B     T X", 0x20);
    PutShort(d, 1, "DOC        ", 0x20);
    PutShort(d, 2, "MY DIR  X  ", 0x10, 5);
    d.ParseTable();
    ASSERT_EQ(d.children.size(), 3u);
    EXPECT_EQ(d.children[0]->shortName, "AB.TX");
    EXPECT_EQ(d.children[1]->shortName, "DOC");
    EXPECT_EQ(d.children[2]->shortName, "MYDIRX\\");
}

TEST(DirectoryTable, RebuildPacksInChildOrderAndDropsTheRest) {
    Directory d;
    const char* a = "A          ";
    PutLong(d, 0, 0x42, u"t", Sum(a));
    PutLong(d, 1, 0x01, u"long name nex", Sum(a));
    PutShort(d, 2, a, 0x20);
    d.table[3 * 32] = 0xE5;
    PutShort(d, 4, "B          ", 0x20);
    d.ParseTable();
    ASSERT_EQ(d.children.size(), 2u);
    std::swap(d.children[0], d.children[1]);
    const std::vector<uint8_t> old = d.table;
    ASSERT_TRUE(d.RebuildTable(false));
    EXPECT_EQ(0, std::memcmp(d.table.data(), old.data() + 4 * 32, 32));      // B
    EXPECT_EQ(0, std::memcmp(d.table.data() + 32, old.data(), 32));          // A's 0x42 slot
    EXPECT_EQ(0, std::memcmp(d.table.data() + 64, old.data() + 32, 32));     // A's 0x01 slot
    EXPECT_EQ(0, std::memcmp(d.table.data() + 96, old.data() + 2 * 32, 32)); // A's short entry
    for (size_t i = 4 * 32; i < d.table.size(); ++i)
        ASSERT_EQ(d.table[i], 0) << "byte " << i;
    EXPECT_EQ(d.children[1]->slots[0], d.table.data() + 96);
    d.ParseTable();
    EXPECT_EQ(d.children[1]->longName, "long name next");
}

TEST(DirectoryTable, EveryInUseSlotSurvivesSortAndRebuild) {
    // Entries the program does not show as files or folders (volume and directory bits
    // together, a label outside the root) still hold clusters: a rebuild must keep them, with
    // their long names, right after the dot entries and in their table order.
    Directory d;
    PutShort(d, 0, ".          ", 0x10, 3);
    PutShort(d, 1, "..         ", 0x10, 0);
    PutShort(d, 2, "ZED     MP3", 0x20, 11);
    PutLong(d, 3, 0x41, u"odd one", Sum("ODD     X  "));
    PutShort(d, 4, "ODD     X  ", 0x18, 12);
    PutShort(d, 5, "ALPHA   MP3", 0x20, 13);
    PutShort(d, 6, "LABEL      ", 0x08);
    d.ParseTable();
    ASSERT_EQ(d.children.size(), 6u);
    SortOptions options;
    options.ascending = false;
    d.Sort(options);
    ASSERT_TRUE(d.RebuildTable(false));
    const char* expected[] = {".          ", "..         ", nullptr,      "ODD     X  ",
                              "LABEL      ", "ZED     MP3", "ALPHA   MP3"};
    for (uint32_t i = 0; i < 7; ++i) {
        const uint8_t* slot = d.table.data() + i * kSlotSize;
        if (!expected[i])
            EXPECT_EQ(slot[kDirAttributes], kAttrLongName) << "slot " << i;
        else
            EXPECT_EQ(0, std::memcmp(slot, expected[i], 11)) << "slot " << i;
    }
    d.ParseTable();
    EXPECT_EQ(d.usedSlots, 7u);
}

TEST(DirectoryTable, RebuildKeepsBytesAfterTheDeclaredSlots) {
    Directory d;
    d.ResizeTable(10, 512); // a root of 10 entries in one 512-byte sector
    PutShort(d, 0, "ONE        ", 0x20);
    PutShort(d, 1, "TWO        ", 0x20);
    std::memset(d.table.data() + 320, 0xAB, 192);
    d.ParseTable();
    std::swap(d.children[0], d.children[1]);
    ASSERT_TRUE(d.RebuildTable(false));
    EXPECT_EQ(d.table.size(), 512u);
    for (size_t i = 320; i < 512; ++i)
        ASSERT_EQ(d.table[i], 0xAB);
    EXPECT_EQ(d.children[0]->slots[0], d.table.data());
}

TEST(DirectoryTable, RecursiveRebuildReportsAFolderBelowThatCannotBeRebuilt) {
    Directory d;
    PutShort(d, 0, "SUB        ", 0x10, 9);
    d.ParseTable();
    ASSERT_EQ(d.children.size(), 1u);
    auto& sub = static_cast<Directory&>(*d.children[0]);
    PutShort(sub, 0, "ONE        ", 0x20);
    PutShort(sub, 1, "TWO        ", 0x20);
    sub.ParseTable();
    sub.capacity = 1; // two entries no longer fit
    const std::vector<uint8_t> subTable = sub.table;
    EXPECT_FALSE(d.RebuildTable(true));
    EXPECT_EQ(sub.table, subTable);
    EXPECT_EQ(d.children[0]->slots[0], d.table.data()); // the folder's own table is rebuilt
}

TEST(DirectoryTable, ShortNameChanges) {
    Directory d;
    const char* track = "TRACK   WMA";
    PutLong(d, 0, 0x41, u"Track.wma", Sum(track));
    PutShort(d, 1, track, 0x20);
    PutShort(d, 2, "OTHER   MP3", 0x20);
    d.ParseTable();
    DirEntry* entry = d.children[0].get();

    EXPECT_TRUE(d.SetShortName(entry, "", 41, true));
    EXPECT_EQ(entry->shortName, "00000042.WMA");
    EXPECT_EQ(entry->slots[1][13], Sum("00000042WMA"));
    EXPECT_EQ(entry->longName, "Track.wma"); // the long name stays attached

    EXPECT_FALSE(d.SetShortName(entry, "other.mp3", 0, false));    // duplicate
    EXPECT_FALSE(d.SetShortName(entry, "00000042.WMA", 0, false)); // its own name
    EXPECT_TRUE(d.SetShortName(entry, "new one.mp3", 0, false));
    EXPECT_EQ(entry->shortName, "NEWONE.MP3");

    EXPECT_TRUE(d.RemoveLongName(entry));
    entry->AssembleNames();
    EXPECT_EQ(entry->longName, "NEWONE.MP3");
    EXPECT_EQ(d.usedSlots, 2u);
    Directory other;
    EXPECT_FALSE(other.RemoveLongName(entry));
}

TEST(DirectoryTable, SplitShortName) {
    struct Case {
        const char* name;
        bool ok;
        const char* base;
        const char* extension;
    } cases[] = {
        {"song.mp3", true, "SONG", "MP3"},
        {"track 1.mp3", true, "TRACK 1", "MP3"},
        {"a.b.c", false, "", ""},
        {"123456789", false, "", ""},
        {"x.mpeg", false, "", ""},
        {".txt", false, "", ""},
        {"", false, "", ""},
        {"abcdefghijklm", false, "", ""},
        {"a+b", false, "", ""},
        {"é.txt", true, "\x82", "TXT"},
        {"日本", true, "__", ""},
        // Malformed UTF-8 is no typed name (it once became characters nobody typed).
        {"A\xF8\x80\x80.MP3", false, "", ""},
        {"\xED\xA0\x80.txt", false, "", ""},
        {"ab\xC3", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string base = "unchanged", extension;
        EXPECT_EQ(SplitShortName(c.name, base, extension), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(base, c.base) << c.name;
            EXPECT_EQ(extension, c.extension) << c.name;
        } else {
            EXPECT_EQ(base, "unchanged") << c.name;
        }
    }
}

TEST(DirectoryTable, FatChainsOnASmallFat) {
    // The decoders and chain rules on a FAT held in memory.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> links;
        uint32_t first;
        uint32_t length;
        bool fragmented;
    } cases[] = {
        {"Contiguous", {{5, 6}, {6, 7}, {7, 0xFFFF}}, 5, 3, false},
        {"Fragmented", {{5, 9}, {9, 0xFFF8}}, 5, 2, true},
        {"SecondLinkFree", {{5, 6}, {6, 0}}, 5, 1, false},
        {"Loop", {{5, 6}, {6, 5}}, 5, 100, false},
        {"OutOfRangeLinkEnds", {{5, 0x7000}}, 5, 1, false},
        {"FirstOutOfRange", {}, 200, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(512, 0);
        for (auto [from, to] : c.links)
            StoreLe16(bytes.data() + from * 2, static_cast<uint16_t>(to));
        FatTable fat;
        fat.Assign(FsType::Fat16, 100, bytes);
        bool fragmented = false;
        EXPECT_EQ(fat.GetChainLength(c.first, &fragmented), c.length) << c.name;
        if (c.length != 100) {
            EXPECT_EQ(fragmented, c.fragmented) << c.name;
        }
    }
}

TEST(DirectoryTable, FatEntryDecoders) {
    FatTable fat;
    uint32_t next = 0;
    fat.Assign(FsType::Fat12, 2, {0xCD, 0xAB, 0xCD, 0xAB});
    ASSERT_TRUE(fat.ReadEntry(1, next)); // offset 1: word 0xCDAB
    EXPECT_EQ(next, 0xCDAu);
    ASSERT_TRUE(fat.ReadEntry(0, next)); // offset 0: word 0xABCD
    EXPECT_EQ(next, 0xBCDu);
    EXPECT_FALSE(fat.ReadEntry(2, next)); // offset 3: the second byte is outside
    fat.Assign(FsType::Fat32, 2, {0, 0, 0, 0, 0x05, 0x00, 0x00, 0xF0});
    ASSERT_TRUE(fat.ReadEntry(1, next));
    EXPECT_EQ(next, 5u); // the top four bits are not part of the entry
    EXPECT_FALSE(fat.ReadEntry(2, next));
}

} // namespace
