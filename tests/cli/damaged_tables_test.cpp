// ravelin-cli sort on FAT volumes with one byte changed where a table or the FAT is subtly
// damaged: dot entries with odd attribute bits, a folder chain whose last link is free or
// bad, entries behind a folder's end mark, and a file cross-linked into a folder's table.
// A sort that may write leaves the volume clean for fsck.fat and mdir; one that may not is
// refused with the folder named and not a byte changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/drive.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A FAT-16 volume of 512-byte clusters (16 slots each), short names only:
//   /DIR   C.MP3 B.MP3 A.MP3                      (one cluster)
//   /LONG  F20.MP3 ... F01.MP3                      (two clusters)
//   /END   Z.MP3 A.MP3 Y.MP3 X.MP3 W.MP3, the last three empty
//   /SONG.MP3
class DamagedTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        setenv("XDG_STATE_HOME", temp.File("state").c_str(), 1);
        image = std::make_unique<FatImage>(temp.File("damaged.img"));
        ASSERT_TRUE(image->Format({16, 8192, 512, 1, 512, 2, ""})) << image->lastOutput;
        for (const char* folder : {"/DIR", "/LONG", "/END"})
            ASSERT_TRUE(image->MakeDir(folder)) << image->lastOutput;
        for (const char* name : {"C.MP3", "B.MP3", "A.MP3"})
            ASSERT_TRUE(image->WriteFile(std::string("/DIR/") + name, name));
        for (int i = 20; i >= 1; --i) {
            char name[16];
            std::snprintf(name, sizeof name, "/LONG/F%02d.MP3", i);
            ASSERT_TRUE(image->WriteFile(name, name));
        }
        ASSERT_TRUE(image->WriteFile("/END/Z.MP3", "z"));
        ASSERT_TRUE(image->WriteFile("/END/A.MP3", "a"));
        for (const char* name : {"Y.MP3", "X.MP3", "W.MP3"})
            ASSERT_TRUE(image->WriteFile(std::string("/END/") + name, ""));
        ASSERT_TRUE(image->WriteFile("/SONG.MP3", "la la la"));
        ASSERT_EQ(image->Check().status, 0);

        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image->Path())) << drive.GetErrorText();
        const VolumeGeometry& g = drive.Geometry();
        fatOffset = uint64_t{g.reservedSectors} * g.bytesPerSector;
        fatBytes = uint64_t{g.sectorsPerFat} * g.bytesPerSector;
        auto clusterOffset = [&](uint32_t c) { return g.ClusterOffset(c); };
        for (auto& child : drive.Root()->children) {
            if (child->longName == "SONG.MP3") {
                song.entry =
                    uint64_t{g.rootDirSector} * g.bytesPerSector +
                    static_cast<uint64_t>(child->ShortEntry() - drive.Root()->table.data());
                song.cluster = child->firstCluster;
            }
            if (child->kind != EntryKind::Folder)
                continue;
            Folder& folder = child->longName == "DIR\\"    ? dir
                             : child->longName == "LONG\\" ? longFolder
                                                           : end;
            auto* table = static_cast<Directory*>(child.get());
            folder.cluster = table->firstCluster;
            folder.table = clusterOffset(table->firstCluster);
            folder.chainLength = table->chainLength;
            for (auto& entry : table->children)
                folder.slots[entry->shortName] =
                    folder.table + static_cast<uint64_t>(entry->ShortEntry() - table->table.data());
        }
        ASSERT_EQ(longFolder.chainLength, 2u);
        uint32_t next = 0;
        ASSERT_TRUE(drive.ReadFatEntry(longFolder.cluster, next));
        longFolder.lastCluster = next;
        original = image->Bytes();
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    void PutByte(uint64_t offset, uint8_t value) {
        ASSERT_TRUE(image->WriteBytes(offset, &value, 1));
    }
    void Put16(uint64_t offset, uint16_t value) {
        PutByte(offset, static_cast<uint8_t>(value));
        PutByte(offset + 1, static_cast<uint8_t>(value >> 8));
    }
    // A cluster's entry in both copies of the FAT.
    void PutFat(uint32_t cluster, uint16_t value) {
        Put16(fatOffset + 2ull * cluster, value);
        Put16(fatOffset + fatBytes + 2ull * cluster, value);
    }
    void Reset() { ASSERT_TRUE(image->WriteBytes(0, original.data(), original.size())); }
    void ExpectClean(const std::string& when) {
        const CommandResult fsck = image->Check();
        EXPECT_EQ(fsck.status, 0) << when << ": " << fsck.output;
    }

    struct Folder {
        uint32_t cluster = 0, lastCluster = 0, chainLength = 0;
        uint64_t table = 0;                    // byte offset of its first cluster
        std::map<std::string, uint64_t> slots; // short entry offsets by short name
    };

    TempDir temp;
    std::unique_ptr<FatImage> image;
    std::vector<uint8_t> original;
    uint64_t fatOffset = 0, fatBytes = 0;
    Folder dir, longFolder, end;
    struct {
        uint64_t entry = 0;
        uint32_t cluster = 0;
    } song;
};

// fsck.fat takes "." and ".." by their place and name: attribute bits beyond the directory
// bit leave the volume clean, and a sort must keep both where they are. (A "." taken for an
// entry of another kind was moved after "..".)
TEST_F(DamagedTablesTest, DotEntriesStayFirstWhateverTheirAttributes) {
    for (uint8_t attributes : {0x18, 0x38, 0x3F}) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << int(attributes));
        Reset();
        PutByte(dir.table + 11, attributes);
        ExpectClean("before the sort");
        const std::vector<uint8_t> before = image->Bytes();

        const CommandResult sorted = Cli({"sort", image->Path()});
        ASSERT_EQ(sorted.status, 0) << sorted.output;
        ExpectClean("after the sort");
        EXPECT_EQ(image->ListNames("/DIR"), (std::vector<std::string>{"A.MP3", "B.MP3", "C.MP3"}));
        const std::vector<uint8_t> after = image->Bytes();
        EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(dir.table),
                               after.begin() + static_cast<std::ptrdiff_t>(dir.table + 64),
                               before.begin() + static_cast<std::ptrdiff_t>(dir.table)))
            << "the dot entries moved";
    }
}

// fsck.fat keeps a cluster whose FAT entry is free or bad as the chain's last ("Assuming
// EOF"); a table that reaches into it is damaged and never written, but the volume opens,
// lists every entry, and the other folders sort.
TEST_F(DamagedTablesTest, AFolderChainEndingInAFreeOrBadLinkIsNeverWritten) {
    for (const auto& [link, what] : {std::pair<uint16_t, const char*>{0x0000, "free"},
                                     std::pair<uint16_t, const char*>{0xFFF7, "bad"}}) {
        SCOPED_TRACE(what);
        Reset();
        PutFat(longFolder.lastCluster, link);
        const std::vector<uint8_t> damaged = image->Bytes();
        const std::string fsckBefore = image->Check().output;

        const CommandResult sorted = Cli({"sort", image->Path()});
        EXPECT_EQ(sorted.status, 1) << sorted.output;
        EXPECT_TRUE(Contains(sorted.output, "\"LONG\\") && Contains(sorted.output, "damaged") &&
                    Contains(sorted.output, std::string("marks that cluster ") + what))
            << sorted.output;
        EXPECT_TRUE(image->Bytes() == damaged) << "a refused sort wrote";

        const CommandResult listed = Cli({"list", image->Path(), "LONG"});
        EXPECT_EQ(listed.status, 0) << listed.output;
        EXPECT_TRUE(Contains(listed.output, "F01.MP3")) << "the last cluster's entries are lost";

        const CommandResult others = Cli({"sort", image->Path(), "--exclude", "LONG"});
        EXPECT_EQ(others.status, 0) << others.output;
        EXPECT_EQ(image->Check().output, fsckBefore) << "the save changed what fsck.fat finds";
        EXPECT_EQ(image->ListNames("/DIR"), (std::vector<std::string>{"A.MP3", "B.MP3", "C.MP3"}));
        const std::vector<uint8_t> after = image->Bytes();
        for (uint32_t c : {longFolder.cluster, longFolder.lastCluster}) {
            const uint64_t at = longFolder.table + (c - longFolder.cluster) * 512ull;
            EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(at),
                                   after.begin() + static_cast<std::ptrdiff_t>(at + 512),
                                   damaged.begin() + static_cast<std::ptrdiff_t>(at)))
                << "cluster " << c << " of LONG changed";
        }
    }
}

// Entries after a folder's first end mark are no entries for mtools or a player: a sort
// orders only what stands before it and leaves every byte from the mark on as it was.
TEST_F(DamagedTablesTest, EntriesBehindTheEndMarkStayWhereTheyAre) {
    const uint64_t mark = end.slots.at("Y.MP3");
    PutByte(mark, 0x00);
    ExpectClean("before the sort");
    ASSERT_EQ(image->ListNames("/END"), (std::vector<std::string>{"Z.MP3", "A.MP3"}));
    const std::vector<uint8_t> before = image->Bytes();

    const CommandResult sorted = Cli({"sort", image->Path()});
    ASSERT_EQ(sorted.status, 0) << sorted.output;
    ExpectClean("after the sort");
    EXPECT_EQ(image->ListNames("/END"), (std::vector<std::string>{"A.MP3", "Z.MP3"}));
    const std::vector<uint8_t> after = image->Bytes();
    const uint64_t clusterEnd = end.table + 512;
    EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(mark),
                           after.begin() + static_cast<std::ptrdiff_t>(clusterEnd),
                           before.begin() + static_cast<std::ptrdiff_t>(mark)))
        << "bytes behind the end mark changed";
}

// A file whose first cluster or FAT chain reaches into a folder's table shares its bytes:
// writing that table would overwrite the file, so the sort is refused naming both.
TEST_F(DamagedTablesTest, AFileCrossLinkedIntoATableRefusesTheSort) {
    struct Case {
        const char* name;
        bool firstCluster; // else the file's FAT link
    };
    for (const Case& c : {Case{"first cluster", true}, Case{"FAT link", false}}) {
        SCOPED_TRACE(c.name);
        Reset();
        if (c.firstCluster)
            Put16(song.entry + 26, static_cast<uint16_t>(dir.cluster));
        else
            PutFat(song.cluster, static_cast<uint16_t>(dir.cluster));
        const std::vector<uint8_t> damaged = image->Bytes();

        const CommandResult sorted = Cli({"sort", image->Path()});
        EXPECT_EQ(sorted.status, 1) << sorted.output;
        EXPECT_TRUE(Contains(sorted.output, "\"DIR\\") &&
                    Contains(sorted.output, "\"/SONG.MP3\"") &&
                    Contains(sorted.output, "cross-linked"))
            << sorted.output;
        EXPECT_TRUE(image->Bytes() == damaged) << "a refused sort wrote";
    }
}

} // namespace
