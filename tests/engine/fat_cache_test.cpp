// FAT loading on crafted volumes: the 512 KiB limit between the whole FAT and the page cache,
// pages loaded on first use and never reread, a failed page read that is retried, and a
// FAT-12 whose declared FAT is larger than 512 KiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/drive.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kSector = 512;

// A FAT-12/16 volume written byte by byte: 512-byte sectors, one sector per cluster, one
// reserved sector, one FAT copy of sectorsPerFat sectors and a root of 512 entries. The file
// is sparse: only the boot sector and what a test puts in are written.
struct CraftedVolume {
    std::string path;
    uint32_t sectorsPerFat;
    uint32_t clusters;

    uint32_t FatOffset() const { return kSector; }
    uint32_t RootOffset() const { return kSector * (1 + sectorsPerFat); }
    uint32_t DataSector() const { return 1 + sectorsPerFat + 32; }
    uint32_t TotalSectors() const { return DataSector() + clusters; }

    bool Create() const {
        uint8_t boot[kSector] = {0xEB, 0x3C, 0x90, 'C', 'R', 'A', 'F', 'T', 'E', 'D', ' '};
        auto put16 = [&](uint32_t at, uint32_t v) {
            boot[at] = static_cast<uint8_t>(v);
            boot[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        put16(11, kSector);
        boot[13] = 1;   // sectors per cluster
        put16(14, 1);   // reserved sectors
        boot[16] = 1;   // FAT copies
        put16(17, 512); // root entries
        put16(19, TotalSectors() <= 0xFFFF ? TotalSectors() : 0);
        boot[21] = 0xF8;
        put16(22, sectorsPerFat);
        const uint32_t total = TotalSectors();
        std::memcpy(boot + 32, &total, 4); // little-endian host
        boot[510] = 0x55;
        boot[511] = 0xAA;
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::pwrite(fd, boot, sizeof boot, 0) == static_cast<ssize_t>(sizeof boot) &&
                        ::ftruncate(fd, static_cast<off_t>(total) * kSector) == 0;
        ::close(fd);
        return ok;
    }

    bool Write(uint64_t offset, const void* data, size_t length) const {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok =
            ::pwrite(fd, data, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
        ::close(fd);
        return ok;
    }
    bool PutFat16(uint32_t cluster, uint16_t value) const {
        return Write(FatOffset() + cluster * 2ull, &value, 2);
    }
};

TEST(FatCacheTest, WholeFatUpTo512KiBThenPages) {
    TempDir temp;
    const struct {
        uint32_t sectorsPerFat;
        bool dynamic;
    } cases[] = {{1024, false}, {1025, true}}; // 524288 and 524800 bytes
    for (const auto& c : cases) {
        CraftedVolume volume{temp.File("limit.img"), c.sectorsPerFat, 60000};
        ASSERT_TRUE(volume.Create());
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, volume.path)) << drive.GetErrorText();
        EXPECT_EQ(drive.GetFsType(), FsType::Fat16);
        EXPECT_EQ(drive.Fat().Bytes(), c.sectorsPerFat * kSector);
        EXPECT_EQ(drive.Fat().IsDynamic(), c.dynamic) << c.sectorsPerFat;
        if (c.dynamic) {
            ASSERT_NE(drive.Fat().Cache(), nullptr);
            EXPECT_TRUE(drive.Fat().Whole().empty());
            EXPECT_EQ(drive.Fat().Cache()->pageBytes, 65536u);
            EXPECT_EQ(drive.Fat().Cache()->pageCount, 9u);         // 524800 / 65536, rounded up
            EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 1u); // only the first at open
        } else {
            EXPECT_EQ(drive.Fat().Cache(), nullptr);
            EXPECT_EQ(drive.Fat().Whole().size(), 524288u);
        }
        drive.CloseDisk();
        EXPECT_EQ(drive.Fat().Cache(), nullptr);
        EXPECT_TRUE(drive.Fat().Whole().empty());
    }
}

TEST(FatCacheTest, PagesAreLoadedOnFirstUseAndNeverReread) {
    TempDir temp;
    CraftedVolume volume{temp.File("paged.img"), 1025, 60000};
    ASSERT_TRUE(volume.Create());
    ASSERT_TRUE(volume.PutFat16(40000, 0x1234)); // page 1 (offset 80000)
    ASSERT_TRUE(volume.PutFat16(40001, 0x2345)); // page 1
    ASSERT_TRUE(volume.PutFat16(59000, 0xFFF8)); // page 1 (offset 118000)
    ASSERT_TRUE(volume.PutFat16(3, 0x0004));     // page 0
    Drive drive;
    ASSERT_TRUE(OpenImage(drive, volume.path)) << drive.GetErrorText();
    ASSERT_TRUE(drive.Fat().IsDynamic());
    ASSERT_EQ(drive.Fat().Cache()->LoadedPageCount(), 1u);

    uint32_t next = 0;
    ASSERT_TRUE(drive.ReadFatEntry(3, next));
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 1u);
    ASSERT_TRUE(drive.ReadFatEntry(40000, next));
    EXPECT_EQ(next, 0x1234u);
    ASSERT_TRUE(drive.ReadFatEntry(40001, next));
    EXPECT_EQ(next, 0x2345u);
    ASSERT_TRUE(drive.ReadFatEntry(59000, next));
    EXPECT_EQ(next, 0xFFF8u);
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 2u);
    ASSERT_TRUE(drive.ReadFatEntry(59999, next)); // page 1 too: offset 119998
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 2u);

    // A loaded page is not read again: a change on the disk is not seen.
    ASSERT_TRUE(volume.PutFat16(40000, 0x0BAD));
    ASSERT_TRUE(drive.ReadFatEntry(40000, next));
    EXPECT_EQ(next, 0x1234u);

    // The last page holds the end of the FAT; beyond it the decoder refuses.
    ASSERT_TRUE(drive.ReadFatEntry(262399, next)); // offset 524798, page 8
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 3u);
    EXPECT_FALSE(drive.ReadFatEntry(262400, next));
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 3u);
    EXPECT_TRUE(drive.Fat().Cache()->LoadedPage(1) && drive.Fat().Cache()->LoadedPage(8));
    EXPECT_FALSE(drive.Fat().Cache()->LoadedPage(2));
}

TEST(FatCacheTest, APageWhoseReadFailedIsNotLoadedAndIsRetried) {
    TempDir temp;
    CraftedVolume volume{temp.File("shrinking.img"), 1025, 60000};
    ASSERT_TRUE(volume.Create());
    ASSERT_TRUE(volume.PutFat16(200000, 0x0777)); // page 6 (offset 400000)
    Drive drive;
    ASSERT_TRUE(OpenImage(drive, volume.path)) << drive.GetErrorText();
    ASSERT_TRUE(drive.Fat().IsDynamic());

    // The image loses everything from the middle of the FAT on, as a device that fails would.
    ASSERT_EQ(truncate(volume.path.c_str(), volume.FatOffset() + 300000), 0);
    uint32_t next = 0;
    EXPECT_FALSE(drive.ReadFatEntry(200000, next));
    EXPECT_FALSE(drive.Fat().Cache()->LoadedPage(6));
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 1u);
    EXPECT_EQ(drive.Fat().LoadPage(400000), -2);
    EXPECT_EQ(drive.Fat().ErrorText().rfind("Dynamic FAT Access Failed:\nCache read error.\n", 0),
              0u)
        << drive.Fat().ErrorText();

    // Once the sectors can be read again, the next access loads the page.
    ASSERT_EQ(truncate(volume.path.c_str(), static_cast<off_t>(volume.TotalSectors()) * kSector),
              0);
    ASSERT_TRUE(volume.PutFat16(200000, 0x0777));
    ASSERT_TRUE(drive.ReadFatEntry(200000, next));
    EXPECT_EQ(next, 0x0777u);
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 2u);
}

TEST(FatCacheTest, Fat12WithAFatOver512KiBIsReadWhole) {
    TempDir temp;
    // 1100 FAT sectors (563200 bytes) for 4000 clusters: FAT-12 by its cluster count.
    CraftedVolume volume{temp.File("fat12.img"), 1100, 4000};
    ASSERT_TRUE(volume.Create());
    // A folder MUSIC at clusters 2 -> 3 (FAT-12 entries of clusters 0-3: F8 FF FF 03 F0 FF).
    const uint8_t fat[] = {0xF8, 0xFF, 0xFF, 0x03, 0xF0, 0xFF};
    ASSERT_TRUE(volume.Write(volume.FatOffset(), fat, sizeof fat));
    uint8_t entry[32] = {'M', 'U', 'S', 'I', 'C', ' ', ' ', ' ', ' ', ' ', ' ', 0x10};
    entry[26] = 2;
    ASSERT_TRUE(volume.Write(volume.RootOffset(), entry, sizeof entry));
    // Its first cluster: the dot entries, then deleted slots (no end mark before the song).
    uint8_t first[kSector] = {};
    for (size_t at = 0; at < kSector; at += 32)
        first[at] = 0xE5;
    std::memcpy(first, ".          \x10", 12);
    std::memcpy(first + 32, "..         \x10", 12);
    ASSERT_TRUE(volume.Write(static_cast<uint64_t>(volume.DataSector()) * kSector, first,
                             sizeof first));
    uint8_t song[32] = {'S', 'O', 'N', 'G', ' ', ' ', ' ', ' ', 'M', 'P', '3', 0x20};
    ASSERT_TRUE(volume.Write(static_cast<uint64_t>(volume.DataSector() + 1) * kSector, song,
                             sizeof song)); // second cluster of MUSIC

    Drive drive;
    ASSERT_TRUE(OpenImage(drive, volume.path)) << drive.GetErrorText();
    EXPECT_EQ(drive.GetFsType(), FsType::Fat12);
    EXPECT_EQ(drive.Fat().Bytes(), 1100u * kSector);
    EXPECT_FALSE(drive.Fat().IsDynamic());
    EXPECT_EQ(drive.Fat().Cache(), nullptr);
    EXPECT_GE(drive.Fat().Whole().size(), (4000u + 2) * 3 / 2); // every cluster's entry is there
    uint32_t next = 0;
    ASSERT_TRUE(drive.ReadFatEntry(2, next));
    EXPECT_EQ(next, 3u);
    ASSERT_TRUE(drive.ReadFatEntry(4001, next)); // the last cluster's entry
    ASSERT_EQ(drive.Root()->children.size(), 1u);
    auto* music = static_cast<Directory*>(drive.Root()->children[0].get());
    EXPECT_EQ(music->longName, "MUSIC\\");
    EXPECT_EQ(music->chainLength, 2u);
    ASSERT_EQ(music->children.size(), 3u);
    EXPECT_EQ(music->children[2]->shortName, "SONG.MP3");
}

TEST(FatCacheTest, RealFat32VolumeThroughThePageCache) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir temp;
    FatImage image(temp.File("big.img"));
    // 512-byte clusters on 96 MiB: about 196,000 clusters, a FAT of about 770 KiB.
    ASSERT_TRUE(image.Format({32, 98304, 512, 1, 0, 2, ""})) << image.lastOutput;
    ASSERT_TRUE(image.MakeDir("/Album"));
    for (const char* name : {"/Album/03 Three.mp3", "/Album/01 One.mp3", "/Album/02 Two.mp3"})
        ASSERT_TRUE(image.WriteFile(name, std::string(3000, name[8]))); // '3', '1', '2'

    Drive drive;
    ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
    EXPECT_EQ(drive.GetFsType(), FsType::Fat32);
    ASSERT_TRUE(drive.Fat().IsDynamic());
    EXPECT_EQ(drive.Fat().Cache()->LoadedPageCount(), 1u); // the tables sit at the start
    ASSERT_EQ(drive.Root()->children.size(), 1u);
    auto* album = static_cast<Directory*>(drive.Root()->children[0].get());
    EXPECT_EQ(EngineNames(*album), image.ListNames("/Album"));
    std::reverse(album->children.begin() + 2, album->children.end()); // after "." and ".."
    ASSERT_TRUE(album->RebuildTable(false));
    ASSERT_TRUE(drive.SaveDirectory(album)) << drive.GetErrorText();
    drive.CloseDisk();
    const CommandResult check = image.Check();
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(image.ListNames("/Album"),
              (std::vector<std::string>{"02 Two.mp3", "01 One.mp3", "03 Three.mp3"}));
    EXPECT_EQ(image.ReadFile("/Album/01 One.mp3"), std::string(3000, '1'));
}

} // namespace
