// The properties record: gathering from real entries, applying only what the user changed,
// renames (validity, uniqueness, the 0xE5 first byte), and the tables written back checked by
// fsck.fat and mdir.

#include "engine/drive.h"
#include "engine/file_properties.h"
#include "support/engine_helpers.h"
#include "support/slot_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace {

// Stores a 16-bit value little-endian into the loaded short entry: low byte at offset, high byte
// at offset + 1, the way FAT keeps its date and time words. Only the in-memory slot changes, so
// the value reaches the image only through a later save.
void PutWord(DirEntry& entry, int offset, uint16_t value) {
    entry.ShortEntry()[offset] = static_cast<uint8_t>(value);
    entry.ShortEntry()[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Packs a calendar date with EncodeDosDate. A refused date fails the calling test but the function
// still returns, with field as the encoder left it; it starts at 0.
uint16_t DateField(int year, int month, int day) {
    uint16_t field = 0;
    EXPECT_TRUE(EncodeDosDate(DateTime::Date(year, month, day), field));
    return field;
}

// A FAT-16 volume with 512-byte clusters and a label:
//   C.BIN (1500 bytes in clusters 2, 4, 5: fragmented), B.BIN, "My Track.mp3",
//   MUSIC\ with 01.MP3, 02.MP3, 03.MP3.
class FilePropertiesTest : public ::testing::Test {
protected:
    // Builds the image through FatImage and then loads it with Open, so every test starts from a
    // Drive that has read this same state from disk.
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        image = std::make_unique<FatImage>(temp.File("props.img"));
        ASSERT_TRUE(image->Format({16, 8192, 512, 1, 512, 2, "TUNES"})) << image->lastOutput;
        ASSERT_TRUE(image->WriteFile("/A.BIN", std::string(500, 'a')));
        ASSERT_TRUE(image->WriteFile("/B.BIN", std::string(500, 'b')));
        // Deleting A.BIN after B.BIN is written leaves a one-cluster hole ahead of B.BIN. C.BIN's
        // 1500 bytes need three 512-byte clusters, so it starts in that hole and continues past
        // B.BIN.
        ASSERT_TRUE(image->Delete("/A.BIN"));
        ASSERT_TRUE(image->WriteFile("/C.BIN", std::string(1500, 'c')));
        // The mixed-case name with a space needs a long name, so its short entry gets a generated
        // name, looked up later as MYTRAC~1.MP3.
        ASSERT_TRUE(image->WriteFile("/My Track.mp3", "la la"));
        ASSERT_TRUE(image->MakeDir("/MUSIC"));
        for (const char* name : {"/MUSIC/01.MP3", "/MUSIC/02.MP3", "/MUSIC/03.MP3"})
            ASSERT_TRUE(image->WriteFile(name, std::string(700, 'm')));
        Open();
    }

    // Replaces any earlier Drive with a fresh one read from the image, so in-memory edits that
    // were not saved are dropped. The looping tests call it once per case for that reason.
    void Open() {
        drive = std::make_unique<Drive>();
        ASSERT_TRUE(OpenImage(*drive, image->Path())) << drive->GetErrorText();
    }

    // Writes the tables and opens the volume again, as a later session would see it.
    void SaveAndReopen() {
        // Only the root and MUSIC tables are saved, which covers every entry these tests change.
        // Music() reads the loaded tree, so it is called before CloseDisk.
        ASSERT_TRUE(drive->SaveRootDirectory()) << drive->GetErrorText();
        ASSERT_TRUE(drive->SaveDirectory(Music())) << drive->GetErrorText();
        drive->CloseDisk();
        // fsck.fat must accept the written tables (status 0) before the volume is read again.
        const CommandResult fsck = image->Check();
        EXPECT_EQ(fsck.status, 0) << fsck.output;
        Open();
    }

    // Folders carry a trailing backslash in their shortName, hence MUSIC\\. The cast assumes the
    // entry found is a Directory, and a missing folder gives null.
    Directory* Music() { return static_cast<Directory*>(Find(drive->Root(), "MUSIC\\")); }

    // Linear, exact and case-sensitive match on shortName. It returns null when no child matches,
    // so callers assert before dereferencing.
    static DirEntry* Find(Directory* folder, const std::string& shortName) {
        for (auto& child : folder->children)
            if (child->shortName == shortName)
                return child.get();
        return nullptr;
    }

    // Always three pointers in name order; a missing track shows up as a null element, not a
    // shorter vector.
    std::vector<DirEntry*> Tracks() {
        return {Find(Music(), "01.MP3"), Find(Music(), "02.MP3"), Find(Music(), "03.MP3")};
    }

    // Wraps GetChainLength so every chain walk is counted in walks, letting a test check how often
    // GatherFileProperties asks for one.
    ChainWalker Walker() {
        return [this](uint32_t first, bool* fragmented) {
            ++walks;
            return drive->GetChainLength(first, fragmented);
        };
    }

    // Overwrites the fixture's selection and initial with the result; the cluster size comes from
    // the loaded geometry.
    bool Gather(const std::vector<DirEntry*>& rows) {
        return GatherFileProperties(rows, drive->Geometry().bytesPerCluster, Walker(), selection,
                                    initial);
    }

    TempDir temp;
    std::unique_ptr<FatImage> image;
    std::unique_ptr<Drive> drive;
    // Filled by every gather: the entries a later ApplyFileProperties works on, and the flags for
    // dot and volume entries.
    PropertiesSelection selection;
    FileProperties initial;
    // Counts calls made through Walker since SetUp; it is never reset within a test.
    int walks = 0;
};

TEST_F(FilePropertiesTest, OneFragmentedFileAndItsClustersCountedOnce) {
    DirEntry* c = Find(drive->Root(), "C.BIN");
    ASSERT_NE(c, nullptr);
    // The null row is skipped rather than refused: only c lands in selection.entries.
    ASSERT_TRUE(Gather({nullptr, c}));
    EXPECT_EQ(initial.size, 1500u);
    // 1500 bytes over 512-byte clusters needs 3 clusters, so the size on disk is 3 × 512 = 1536.
    EXPECT_EQ(initial.clusters, 3u);
    EXPECT_EQ(initial.diskSize, 1536u);
    EXPECT_EQ(initial.fragmented, TriState::On);
    EXPECT_EQ(initial.shortName, "C.BIN");
    EXPECT_EQ(initial.longName, "C.BIN");
    EXPECT_EQ(initial.path, image->Path() + "/");
    EXPECT_FALSE(initial.multiple);
    EXPECT_EQ(initial.archive, TriState::On); // mtools sets it on new files
    EXPECT_EQ(initial.readOnly, TriState::Off);
    // FAT keeps an access date but no access time, so the time part reads as midnight.
    EXPECT_EQ(initial.accessedTime, DateTime::Time(0, 0, 0));
    ASSERT_EQ(selection.entries, std::vector<DirEntry*>{c});

    // A second gather of the same entry must give a record equal to the first.
    FileProperties again;
    ASSERT_TRUE(
        GatherFileProperties({c}, drive->Geometry().bytesPerCluster, Walker(), selection, again));
    EXPECT_EQ(again, initial);
    EXPECT_EQ(walks, 1) << "the chain is walked once per loaded volume";

    // With no real entry left once nulls are dropped, gathering reports failure.
    EXPECT_FALSE(Gather({nullptr}));
    EXPECT_FALSE(Gather({}));
}

TEST_F(FilePropertiesTest, SeveralEntriesShowLatestValuesAndMixedStates) {
    std::vector<DirEntry*> tracks = Tracks();
    // Offset 16 is the creation date. The record shows 2005-06-07, the later of the two dated
    // entries.
    PutWord(*tracks[0], 16, DateField(2001, 1, 1));
    PutWord(*tracks[1], 16, DateField(2005, 6, 7));
    PutWord(*tracks[2], 16, 0); // no date: takes no part
    // Offset 18 is the access date; with every one zero, the record keeps its starting value.
    for (DirEntry* track : tracks)
        PutWord(*track, 18, 0);
    // Bit 0x01 of the attribute byte at offset 11 is read-only; setting it on two of three tracks
    // makes the state Mixed.
    tracks[0]->ShortEntry()[11] |= 0x01;
    tracks[1]->ShortEntry()[11] |= 0x01;
    ASSERT_TRUE(Gather(tracks));
    EXPECT_TRUE(initial.multiple);
    EXPECT_EQ(initial.createdDate, DateTime::Date(2005, 6, 7));
    EXPECT_EQ(initial.accessedDate, DateTime::Date(1980, 1, 1)) << "the starting value";
    EXPECT_EQ(initial.readOnly, TriState::Mixed);
    EXPECT_EQ(initial.hidden, TriState::Off);
    // Three 700-byte files give 2100 bytes. Each needs two 512-byte clusters, so the total is 6,
    // and none is split.
    EXPECT_EQ(initial.size, 2100u);
    EXPECT_EQ(initial.clusters, 6u);
    EXPECT_EQ(initial.fragmented, TriState::Off);
    EXPECT_EQ(initial.path, image->Path() + "/MUSIC\\");
    EXPECT_FALSE(selection.dotSelected);

    // A folder and a dot entry lose their backslash; a dot entry is noted. A folder keeps the
    // cluster count of its loaded table (saving relies on it), whatever a walk says.
    const uint32_t tableClusters = Music()->chainLength;
    ASSERT_GT(tableClusters, 0u);
    // The walker answers 99, so any use of it for the folder would show up as a changed count.
    ASSERT_TRUE(GatherFileProperties(
        {Music()}, drive->Geometry().bytesPerCluster, [](uint32_t, bool*) { return 99u; },
        selection, initial));
    EXPECT_EQ(Music()->chainLength, tableClusters);
    EXPECT_EQ(initial.clusters, tableClusters);
    EXPECT_EQ(initial.shortName, "MUSIC");
    EXPECT_EQ(initial.path, image->Path() + "/");
    ASSERT_TRUE(Gather({Find(Music(), "..\\")}));
    EXPECT_EQ(initial.shortName, "..");
    EXPECT_TRUE(selection.dotSelected);
}

// Three files, two read-only (and one with a reserved bit): what each result state does.
TEST_F(FilePropertiesTest, AttributeChangesFollowTheMasks) {
    // Each case sets readOnly and archive in the result; expected holds each track's attribute
    // byte afterwards.
    struct Case {
        const char* what;
        TriState readOnly, archive;
        std::array<uint8_t, 3> expected;
    };
    const Case cases[] = {
        {"left indeterminate", TriState::Mixed, TriState::On, {0x21, 0x61, 0x20}},
        {"checked", TriState::On, TriState::On, {0x21, 0x21, 0x21}},
        {"cleared", TriState::Off, TriState::On, {0x20, 0x20, 0x20}},
        {"archive cleared only", TriState::Mixed, TriState::Off, {0x01, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopening discards the previous case's in-memory edits, so each case starts from the
        // bytes on the image.
        Open();
        std::vector<DirEntry*> tracks = Tracks();
        // 0x21 is archive plus read-only, 0x61 adds the reserved 0x40 bit, and 0x20 is archive
        // alone. This gives readOnly Mixed and archive On for all three.
        const uint8_t start[3] = {0x21, 0x61, 0x20};
        for (int i = 0; i < 3; ++i)
            tracks[i]->ShortEntry()[11] = start[i];
        ASSERT_TRUE(Gather(tracks));
        ASSERT_EQ(initial.readOnly, TriState::Mixed);
        FileProperties result = initial;
        result.readOnly = c.readOnly;
        result.archive = c.archive;
        // In the first case the result equals the record, so no byte is touched and 0x61 keeps its
        // 0x40 bit. In the other cases an attribute changed, and each rewritten byte comes out
        // without 0x40, as the expected values show.
        ApplyFileProperties(selection, initial, result);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tracks[i]->ShortEntry()[11], c.expected[i]) << "track " << i;
    }
    // The directory bit of a folder stays when its attributes change.
    ASSERT_TRUE(Gather({Music()}));
    FileProperties result = initial;
    result.hidden = TriState::On;
    ApplyFileProperties(selection, initial, result);
    // The last case's Drive is still open here. MUSIC's byte keeps the directory bit 0x10, and
    // hidden (0x02) is added to it: 0x12.
    EXPECT_EQ(Music()->ShortEntry()[11], 0x12);
}

TEST_F(FilePropertiesTest, OnlyTheChangedDateIsWrittenIntoEachEntry) {
    std::vector<DirEntry*> tracks = Tracks();
    // Three different creation dates, of which the record shows only one; the test checks that
    // this shown value is not written over the others.
    const uint16_t created[3] = {DateField(2001, 1, 1), DateField(2002, 2, 2),
                                 DateField(2003, 3, 3)};
    for (int i = 0; i < 3; ++i)
        PutWord(*tracks[i], 16, created[i]);
    ASSERT_TRUE(Gather(tracks));
    std::vector<SlotBytes> before;
    for (DirEntry* track : tracks)
        before.push_back(SlotOf(*track));

    FileProperties result = initial;
    // Only the modification date differs from the record, so each entry should change in bytes 24
    // and 25 alone.
    result.modifiedDate = DateTime::Date(2024, 2, 29);
    const ApplyOutcome outcome = ApplyFileProperties(selection, initial, result);
    EXPECT_EQ(outcome.changed.size(), 3u);
    SaveAndReopen();

    tracks = Tracks();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SlotBytes after = SlotOf(*tracks[i]);
        // Everything else, including each entry's own creation date at 16–17, must read back
        // unchanged after the save and the fsck check.
        EXPECT_EQ(ChangedBytes(before[i], after), (std::vector<int>{24, 25}));
        EXPECT_EQ(after[16] | after[17] << 8, created[i]);
        EXPECT_EQ(after[24] | after[25] << 8, DateField(2024, 2, 29));
    }
}

TEST_F(FilePropertiesTest, CreationTimeKeepsItsOddSecond) {
    DirEntry* track = Tracks()[0];
    uint16_t field = 0;
    uint8_t tenMs = 0;
    // FAT time words count seconds in steps of two, so 31 s needs byte 13, the creation time's
    // fine part, to carry the odd second.
    ASSERT_TRUE(EncodeDosTime(DateTime::Time(10, 15, 31), field, tenMs));
    PutWord(*track, 14, field);
    track->ShortEntry()[13] = tenMs;
    // A modification time of its own: the fixture's is the clock's at its making, which near
    // midnight shares a byte with the time set below.
    ASSERT_TRUE(EncodeDosTime(DateTime::Time(8, 0, 0), field, tenMs));
    PutWord(*track, 22, field);
    ASSERT_TRUE(Gather({track}));
    EXPECT_EQ(initial.createdTime, DateTime::Time(10, 15, 31));
    const SlotBytes before = SlotOf(*track);

    // Unchanged: nothing is written.
    EXPECT_TRUE(ApplyFileProperties(selection, initial, initial).changed.empty());
    EXPECT_EQ(SlotOf(*track), before);

    // Touched but set to the shown value: written back exactly as it was.
    FileProperties result = initial;
    // touched marks the creation time as set by the user, so it is written even though its value
    // equals the record. The round trip through the encoder must give the same bytes, odd second
    // included.
    result.touched = kFieldCreatedTime;
    ApplyFileProperties(selection, initial, result);
    EXPECT_EQ(SlotOf(*track), before);

    // Only the modification time changes.
    result = initial;
    // The modification time has no fine byte, so 23:59:59 is stored in two-second steps and reads
    // back as 23:59:58.
    result.modifiedTime = DateTime::Time(23, 59, 59);
    ApplyFileProperties(selection, initial, result);
    EXPECT_EQ(ChangedBytes(before, SlotOf(*track)), (std::vector<int>{22, 23}));
    EXPECT_EQ(DecodeDosTime(track->ShortEntry()[22] | track->ShortEntry()[23] << 8),
              DateTime::Time(23, 59, 58));
}

TEST_F(FilePropertiesTest, DotEntriesAndTheVolumeLabelAreLeftAlone) {
    Directory* music = Music();
    DirEntry* dot = Find(music, ".\\");
    DirEntry* track = Tracks()[0];
    ASSERT_NE(dot, nullptr);
    const SlotBytes dotBefore = SlotOf(*dot);
    // A dot entry may be gathered alongside a track; on apply it is skipped and only the track is
    // written.
    ASSERT_TRUE(Gather({dot, track}));
    FileProperties result = initial;
    result.createdDate = DateTime::Date(2010, 10, 10);
    result.hidden = TriState::On;
    // With several entries selected, the short name in the result is ignored, as the check below
    // shows.
    result.shortName = "X";
    const ApplyOutcome outcome = ApplyFileProperties(selection, initial, result);
    EXPECT_EQ(SlotOf(*dot), dotBefore);
    EXPECT_EQ(outcome.changed, std::vector<DirEntry*>{track});
    EXPECT_EQ(track->shortName, "01.MP3") << "no rename with several entries";

    // The label is found by its Volume kind, not by name.
    DirEntry* label = nullptr;
    for (auto& child : drive->Root()->children)
        if (child->kind == EntryKind::Volume)
            label = child.get();
    ASSERT_NE(label, nullptr);
    const SlotBytes labelBefore = SlotOf(*label);
    ASSERT_TRUE(Gather({label}));
    EXPECT_TRUE(selection.volumeSelected);
    result = initial;
    result.shortName = "OTHER";
    result.archive = TriState::On;
    result.modifiedDate = DateTime::Date(2020, 1, 1);
    // The label refuses the rename. The attribute and date changes requested with it leave its
    // slot byte for byte as before.
    EXPECT_EQ(ApplyFileProperties(selection, initial, result).rename, RenameResult::NotRenameable);
    EXPECT_EQ(SlotOf(*label), labelBefore);
}

TEST_F(FilePropertiesTest, RenamesAreRefusedWithAReason) {
    struct Case {
        const char* typed;
        RenameResult expected;
        const char* shortName; // after the attempt
    };
    // Lower case is stored upper case. A name held by another entry is refused whatever its case,
    // and the entry's own name gives Unchanged. '*', a backslash, a base longer than eight
    // characters and a second dot are invalid.
    const Case cases[] = {
        {"notes.txt", RenameResult::Renamed, "NOTES.TXT"},
        {"B.BIN", RenameResult::NameTaken, "C.BIN"},
        {"b.bin", RenameResult::NameTaken, "C.BIN"},
        {"C.BIN", RenameResult::Unchanged, "C.BIN"},
        {"", RenameResult::Empty, "C.BIN"},
        {"a*b", RenameResult::InvalidName, "C.BIN"},
        {"SONGS\\", RenameResult::InvalidName, "C.BIN"},
        {"TOOLONGNAME.TXT", RenameResult::InvalidName, "C.BIN"},
        {"A.B.C", RenameResult::InvalidName, "C.BIN"},
        // 0x05 first is stored 0xE5's way: it would read back as a sigma.
        {"\x05X.BIN", RenameResult::InvalidName, "C.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh Drive per case, so a successful rename in one case does not carry into the next.
        Open();
        DirEntry* entry = Find(drive->Root(), "C.BIN");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(RenameShortName(*entry, c.typed), c.expected);
        EXPECT_EQ(entry->shortName, c.shortName);
        const bool refused =
            c.expected != RenameResult::Renamed && c.expected != RenameResult::Unchanged;
        // A refusal text exists exactly for the refused results; Renamed and Unchanged give an
        // empty one.
        EXPECT_EQ(RenameRefusalText(c.expected, c.typed).empty(), !refused);
    }
    Open();
    // A dot entry can never be renamed.
    EXPECT_EQ(RenameShortName(*Find(Music(), "..\\"), "UP"), RenameResult::NotRenameable);
}

TEST_F(FilePropertiesTest, RenameKeepsTheLongNameOnDisk) {
    // The generated short name of My Track.mp3; the rename targets this entry while its long name
    // stays.
    DirEntry* track = Find(drive->Root(), "MYTRAC~1.MP3");
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(Gather({track}));
    FileProperties result = initial;
    result.shortName = "TRACK.MP3";
    EXPECT_EQ(ApplyFileProperties(selection, initial, result).rename, RenameResult::Renamed);
    SaveAndReopen();
    EXPECT_NE(Find(drive->Root(), "TRACK.MP3"), nullptr);
    // mdir lists the 8.3 name in padded columns, so TRACK.MP3 appears as TRACK, spaces, MP3, next
    // to the kept long name.
    const CommandResult listing = RunCommand({"mdir", "-i", image->Path(), "::/"});
    EXPECT_NE(listing.output.find("TRACK    MP3"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("My Track.mp3"), std::string::npos) << listing.output;
    // The file's data is still reached through its long name.
    EXPECT_EQ(image->ReadFile("/My Track.mp3"), "la la");
}

// A name whose first character is code page 437's 0xE5 (sigma) must not turn the entry into
// a deleted slot.
TEST_F(FilePropertiesTest, FirstByteE5IsStoredAs05) {
    DirEntry* entry = Find(drive->Root(), "B.BIN");
    ASSERT_NE(entry, nullptr);
    // The typed name is UTF-8; the check below reads the raw first byte stored in the slot.
    ASSERT_EQ(RenameShortName(*entry, "\xCF\x83"
                                      "ONG.BIN"),
              RenameResult::Renamed);
    EXPECT_EQ(entry->ShortEntry()[0], 0x05);
    // The same name again is the entry's own (stored) name; another entry cannot take it.
    EXPECT_EQ(RenameShortName(*entry, "\xCF\x83"
                                      "ONG.BIN"),
              RenameResult::Unchanged);
    // Uniqueness is checked against the decoded name and without regard to case, so the lower-case
    // spelling still collides.
    EXPECT_EQ(RenameShortName(*Find(drive->Root(), "C.BIN"), "\xCF\x83"
                                                             "ong.bin"),
              RenameResult::NameTaken);
    // The child count before saving is compared after reopening, to show the renamed slot is still
    // read as a live entry.
    const size_t count = drive->Root()->children.size();
    SaveAndReopen();
    EXPECT_EQ(drive->Root()->children.size(), count) << "the entry survives the save";
    // mtools reads 0x05 back as 0xE5, which its default code page 850 shows as U+00D5.
    EXPECT_EQ(image->ReadFile("/\xC3\x95"
                              "ONG.BIN"),
              std::string(500, 'b'));
}

} // namespace
