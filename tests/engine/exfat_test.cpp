// exFAT pieces that stand alone: the up-case table and the order of names it gives, the boot
// region checksum, the checks of entry sets, and the parse and rebuild of a table whose sets
// must move whole. Volumes made by mkfs.exfat are in tests/cli/exfat_sort_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/directory.h"
#include "engine/entry_order.h"
#include "engine/exfat_boot.h"
#include "engine/exfat_entry_set.h"
#include "engine/exfat_upcase.h"
#include "engine/file_properties.h"

namespace {

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i)
        Put16(bytes, 2 * i, words[i]);
    return bytes;
}

// A table that maps a-z to A-Z and every other unit to itself, compressed as mkfs.exfat does:
// identity runs, and U+FFFF's own mapping as the last word.
ExfatUpcase AsciiUpcase() {
    std::vector<uint16_t> words{0xFFFF, 0x61};
    for (uint16_t c = 'A'; c <= 'Z'; ++c)
        words.push_back(c);
    words.insert(words.end(), {0xFFFF, static_cast<uint16_t>(0xFFFF - 0x7B), 0xFFFF});
    ExfatUpcase upcase;
    const std::vector<uint8_t> bytes = Words(words);
    EXPECT_TRUE(upcase.Decode(bytes.data(), bytes.size()));
    return upcase;
}

TEST(ExfatUpcaseTest, DecodesRunsAndRefusesWhatIsNoTable) {
    ExfatUpcase upcase = AsciiUpcase();
    EXPECT_EQ(upcase.Upper(u'a'), u'A');
    EXPECT_EQ(upcase.Upper(u'z'), u'Z');
    EXPECT_EQ(upcase.Upper(u'{'), u'{');
    EXPECT_EQ(upcase.Upper(0xFFFF), 0xFFFF);
    const std::vector<uint8_t> odd{0x41, 0x00, 0x42};
    const std::vector<uint8_t> pastTheEnd = Words({0xFFFF, 0xFFFF, 0x41, 0x41, 0x41});
    for (const auto& bytes : {odd, pastTheEnd})
        EXPECT_FALSE(upcase.Decode(bytes.data(), bytes.size()));
    EXPECT_EQ(upcase.Upper(u'a'), u'A') << "a refused table leaves the one before";
}

TEST(ExfatUpcaseTest, OrdersNamesByUpCasedUtf16Units) {
    const ExfatUpcase upcase = AsciiUpcase();
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABD", -1},
        {"ABC", "abc", 0},
        {"a", "ab", -1},
        {"_x", "Zx", 1}, // '_' stands above the upper-case letters
        {"é", "É", 1},   // only what the table maps folds
        // UTF-16 units, not code points: U+FF5E stands above the surrogates of U+1F600.
        {"\xEF\xBD\x9E", "\xF0\x9F\x98\x80", 1},
    };
    for (const Case& c : cases) {
        const int order = upcase.Compare(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(upcase.Compare(c.b, c.a), -order) << c.a << " / " << c.b;
    }
}

TEST(ExfatBootTest, TheChecksumLeavesOutTheVolumeFlagsAndPercentInUse) {
    const uint32_t sector = 512;
    std::vector<uint8_t> region(12 * sector);
    for (size_t i = 0; i < 11 * sector; ++i)
        region[i] = static_cast<uint8_t>(i * 7);
    const uint32_t sum = ExfatBootChecksum(region.data(), sector);
    for (uint32_t at = 11 * sector; at < region.size(); at += 4)
        for (int k = 0; k < 4; ++k)
            region[at + k] = static_cast<uint8_t>(sum >> (8 * k));
    EXPECT_EQ(CheckExfatBootRegion(region.data(), sector), "");
    for (size_t at : {106, 107, 112})
        region[at] ^= 0xFF;
    EXPECT_EQ(CheckExfatBootRegion(region.data(), sector), "");
    region[200] ^= 0x01;
    EXPECT_NE(CheckExfatBootRegion(region.data(), sector).find("checksum"), std::string::npos);
}

// --- Tables built entry by entry ---

class TableBuilder {
public:
    // A File set: File, Stream Extension, File Name entries, then extra secondaries (each a
    // type code), with its checksum.
    TableBuilder& File(const std::u16string& name, bool folder = false,
                       std::vector<uint8_t> extra = {}, uint8_t fill = 0) {
        const size_t nameEntries = (name.size() + 14) / 15;
        const size_t first = bytes.size() / 32;
        Add(0x85, fill);
        bytes[first * 32 + 1] = static_cast<uint8_t>(1 + nameEntries + extra.size());
        bytes[first * 32 + 4] = folder ? 0x10 : 0x20;
        Add(0xC0, fill);
        bytes[(first + 1) * 32 + 1] = 0x01;
        bytes[(first + 1) * 32 + 3] = static_cast<uint8_t>(name.size());
        for (size_t k = 0; k < nameEntries; ++k) {
            Add(0xC1, 0);
            const size_t at = bytes.size() - 32;
            for (size_t c = 0; c < 15 && k * 15 + c < name.size(); ++c)
                Put16(bytes, at + 2 + 2 * c, name[k * 15 + c]);
        }
        for (uint8_t type : extra)
            Add(type, fill);
        const uint16_t sum = ExfatSetChecksum(bytes.data() + first * 32, bytes.size() / 32 - first);
        Put16(bytes, first * 32 + 2, sum);
        return *this;
    }
    TableBuilder& Entry(uint8_t type, uint8_t fill = 0) {
        Add(type, fill);
        return *this;
    }
    std::vector<uint8_t> Bytes(size_t slots) const {
        std::vector<uint8_t> out = bytes;
        out.resize(slots * 32, 0);
        return out;
    }
    std::vector<uint8_t> bytes;

private:
    void Add(uint8_t type, uint8_t fill) {
        bytes.resize(bytes.size() + 32, fill);
        bytes[bytes.size() - 32] = type;
    }
};

TEST(ExfatTableCheckTest, FindsTheDamagedSetOrNone) {
    struct Case {
        const char* label;
        std::vector<uint8_t> table;
        const char* problem; // empty: sound
    };
    std::vector<uint8_t> badChecksum = TableBuilder().File(u"song.mp3").Bytes(8);
    badChecksum[32 + 8] ^= 1;
    std::vector<uint8_t> noStream = TableBuilder().File(u"a").Bytes(8);
    noStream[32] = 0xC1;
    std::vector<uint8_t> shortName = TableBuilder().File(u"b").Bytes(8);
    shortName[32 + 3] = 20; // 20 characters need two name entries
    const Case cases[] = {
        {"sound sets, a deleted one and unused bytes after the end mark",
         TableBuilder()
             .Entry(0x83)
             .File(u"a")
             .Entry(0x05)
             .Entry(0x40)
             .Entry(0x41)
             .File(u"a name of more than fifteen characters", true, {0xE0, 0xE1}, 0x11)
             .Entry(0x00)
             .Entry(0x41) // not in use: left over
             .Bytes(16),
         ""},
        {"an entry in use after the end mark",
         TableBuilder().File(u"a").Entry(0x00).Entry(0x00).Entry(0x85).Bytes(8),
         "after the end of the table"},
        {"bad checksum", badChecksum, "bad set checksum"},
        {"secondary outside a set", TableBuilder().File(u"a").Entry(0xC1).Bytes(8),
         "outside any entry set"},
        {"unknown critical type", TableBuilder().Entry(0x84).Bytes(4), "critical type"},
        {"no stream extension", noStream, "Stream Extension"},
        {"name longer than its entries", shortName, "cannot hold"},
        {"count past the table", TableBuilder().File(u"a", false, {0xE0, 0xE0}).Bytes(4),
         "run past the end of the table"},
    };
    for (const Case& c : cases) {
        const std::string problem = CheckExfatTable(c.table.data(), c.table.size() / 32, 100);
        if (*c.problem)
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
        else
            EXPECT_EQ(problem, "") << c.label;
    }
}

// --- A folder of an exFAT volume in memory ---

class ExfatFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TableBuilder builder;
        builder.Entry(0x83)
            .Entry(0x81, 0x22)
            .Entry(0x82, 0x33)
            .File(u"b side.mp3", false, {0xE0}, 0x44)
            .Entry(0x05)
            .Entry(0x40)
            .Entry(0x41)
            .File(u"Albums", true, {}, 0x55)
            .File(u"a side with a name of several entries.mp3", false, {}, 0x66);
        // The bitmap and the up-case table start inside the cluster heap.
        Put16(builder.bytes, 32 + 20, 2);
        Put16(builder.bytes, 32 + 22, 0);
        Put16(builder.bytes, 64 + 20, 3);
        Put16(builder.bytes, 64 + 22, 0);
        original = builder.bytes;
        folder.exfatUpcase = &upcase;
        folder.flags = DirEntry::Root;
        const std::vector<uint8_t> table = builder.Bytes(64);
        folder.AdoptTable(64, table.data(), table.size());
        folder.ParseTable();
    }
    ExfatUpcase upcase = AsciiUpcase();
    Directory folder;
    std::vector<uint8_t> original;
};

TEST_F(ExfatFolderTest, ParsesSetsWithTheirBenignSecondariesAndNoShortNames) {
    ASSERT_EQ(folder.children.size(), 6u);
    const DirEntry& first = *folder.children[3];
    EXPECT_EQ(first.longName, "b side.mp3");
    EXPECT_EQ(first.shortName, "");
    EXPECT_EQ(first.SlotCount(), 4u) << "File, Stream Extension, File Name, vendor extension";
    EXPECT_EQ(folder.children[4]->longName, "Albums\\");
    EXPECT_TRUE(folder.children[4]->IsFolder());
    EXPECT_EQ(folder.children[5]->longName, "a side with a name of several entries.mp3");
    EXPECT_EQ(folder.fileCount, 2u);
    EXPECT_EQ(folder.folderCount, 1u);
    EXPECT_EQ(folder.otherCount, 3u);
}

TEST_F(ExfatFolderTest, SortingKeepsTheCriticalEntriesFirstAndMovesSetsWhole) {
    SortOptions options;
    options.names = NameSource::Short; // exFAT falls back to the long names
    options.folders = FolderPlacement::Last;
    folder.Sort(options);
    std::vector<std::string> names;
    for (const auto& child : folder.children)
        names.push_back(child->longName);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "[volume label]", "[allocation bitmap]", "[up-case table]",
                         "a side with a name of several entries.mp3", "b side.mp3", "Albums\\"}));
    ASSERT_TRUE(folder.RebuildTable(false));
    // The sets as they stood, in the new order; the deleted set is gone.
    auto set = [&](size_t from, size_t count) {
        return std::vector<uint8_t>(original.begin() + 32 * from,
                                    original.begin() + 32 * (from + count));
    };
    std::vector<uint8_t> expected;
    for (const auto& [from, count] : std::vector<std::pair<size_t, size_t>>{
             {0, 3}, {13, 5}, {3, 4}, {10, 3}}) // label..up-case, "a side", "b side", Albums
        for (uint8_t b : set(from, count))
            expected.push_back(b);
    EXPECT_TRUE(folder.table == expected);
    EXPECT_EQ(CheckExfatTable(folder.table.data(), folder.table.size() / 32, 100), "");
}

TEST_F(ExfatFolderTest, EntryCommandsLeaveExfatSetsAlone) {
    DirEntry* entry = folder.children[3].get();
    const std::vector<uint8_t> before = folder.table;
    EXPECT_FALSE(folder.SetShortName(entry, "SONG.MP3", 0, false));
    EXPECT_FALSE(folder.SetShortName(entry, "", 4, true));
    EXPECT_FALSE(folder.RemoveLongName(entry));
    EXPECT_EQ(RenameShortName(*entry, "SONG.MP3"), RenameResult::NotRenameable);
    PropertiesSelection selection;
    selection.entries = {entry};
    FileProperties initial, result;
    result.readOnly = TriState::On;
    result.touched = kFieldModifiedDate;
    result.modifiedDate = DateTime::Date(2001, 2, 3);
    EXPECT_TRUE(ApplyFileProperties(selection, initial, result).changed.empty());
    EXPECT_TRUE(folder.table == before);
    EXPECT_EQ(entry->SlotCount(), 4u);
}

TEST_F(ExfatFolderTest, PropertiesShowTheFieldsOfTheSet) {
    // The "b side" set was filled with 0x44: timestamps 0x44444444 (DOS date 0x4444 is
    // 2014-02-04, DOS time 0x4444 is 08:34:08). Its stream extension is set to 10,000 bytes in
    // one run of clusters (no FAT chain), so no chain is walked.
    uint8_t* stream = folder.children[3]->slots[1];
    stream[1] = 0x03;
    std::memset(stream + 24, 0, 8);
    stream[24] = 0x10; // 10,000 = 0x2710
    stream[25] = 0x27;
    PropertiesSelection selection;
    FileProperties record;
    const ChainWalker walk = [](uint32_t, bool*) -> uint32_t {
        ADD_FAILURE() << "a run of clusters has no chain to walk";
        return 0;
    };
    ASSERT_TRUE(GatherFileProperties({folder.children[3].get()}, 4096, walk, selection, record));
    EXPECT_EQ(record.size, 10000u);
    EXPECT_EQ(record.clusters, 3u);
    EXPECT_EQ(record.fragmented, TriState::Off);
    EXPECT_EQ(record.modifiedDate, DateTime::Date(2014, 2, 4));
    EXPECT_EQ(record.accessedDate, DateTime::Date(2014, 2, 4));
    EXPECT_EQ(record.modifiedTime, DateTime::Time(8, 34, 8));
    // exFAT keeps an access time; the 10-ms fields (0x44: 680 ms) and the offsets (0x44: the
    // valid bit clear) go with their times.
    EXPECT_EQ(record.accessedTime, DateTime::Time(8, 34, 8));
    EXPECT_TRUE(record.exfat);
    EXPECT_EQ(record.createdExtra, (ExfatStampExtra{680, false, 0}));
    EXPECT_EQ(record.modifiedExtra, (ExfatStampExtra{680, false, 0}));
    EXPECT_EQ(record.accessedExtra, (ExfatStampExtra{0, false, 0}));
    EXPECT_EQ(record.longName, "b side.mp3");
}

// Damaged tables of every kind: whatever the check lets through parses and rebuilds without
// reading or writing outside the table (run under the sanitizers), and keeps its sets whole.
TEST(ExfatTableCheckTest, MangledTablesAreRefusedOrParseWhole) {
    const std::vector<uint8_t> sound = TableBuilder()
                                           .Entry(0x83)
                                           .File(u"first", false, {0xE0})
                                           .Entry(0x05)
                                           .File(u"a name of more than fifteen characters", true)
                                           .File(u"x")
                                           .Bytes(18);
    ASSERT_EQ(CheckExfatTable(sound.data(), sound.size() / 32, 100), "");
    ExfatUpcase upcase;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 16; };
    size_t accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> table = sound;
        for (int flips = 1 + next() % 3; flips > 0; --flips)
            table[next() % table.size()] = static_cast<uint8_t>(next());
        if (!CheckExfatTable(table.data(), table.size() / 32, 100).empty())
            continue;
        ++accepted;
        Directory folder;
        folder.exfatUpcase = &upcase;
        folder.AdoptTable(static_cast<uint32_t>(table.size() / 32), table.data(), table.size());
        folder.ParseTable();
        std::reverse(folder.children.begin(), folder.children.end());
        ASSERT_TRUE(folder.RebuildTable(false));
        EXPECT_EQ(CheckExfatTable(folder.table.data(), folder.table.size() / 32, 100), "")
            << "round " << round;
    }
    EXPECT_GT(accepted, 0u);
}

} // namespace
