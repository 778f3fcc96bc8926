// File-system detection and geometry from boot sectors built in memory: the kind is decided
// by the cluster count alone, and values no FAT volume can have are refused as Unknown.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fat_layout.h"
#include "engine/volume_geometry.h"

namespace {

// The defaults give 512 root entries × 32 bytes = 32 root sectors of 512 bytes, the figure
// WithClusters assumes.
struct Bpb {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 1;
    uint16_t reserved = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 512;
    uint16_t totalSectors16 = 0;
    uint16_t sectorsPerFat16 = 0;
    uint32_t totalSectors32 = 0;
    uint32_t sectorsPerFat32 = 0;
    uint32_t rootCluster = 2;
};

// A boot sector in memory and what detection makes of it.
struct Volume {
    uint8_t bootSector[bpb::kBootSectorSize] = {};
    VolumeGeometry geometry;
    // Geometry is reset before each detection so a result never carries values from the previous
    // call. The boot sector is taken at offset 0.
    FsType DetectFileSystem(bool ntfsPartition = false) {
        geometry = VolumeGeometry{};
        return ::DetectFileSystem(bootSector, 0, ntfsPartition, geometry);
    }
    const VolumeGeometry& Geometry() const { return geometry; }
    uint32_t ClusterToSector(uint32_t cluster) const { return geometry.ClusterToSector(cluster); }
};

void Load(Volume& drive, const Bpb& b) {
    uint8_t* s = drive.bootSector;
    // The sector is zeroed first because one Volume is reloaded across cases, and fields left
    // unwritten must not survive.
    std::memset(s, 0, sizeof drive.bootSector);
    auto put16 = [s](uint32_t at, uint32_t v) { StoreLe16(s + at, static_cast<uint16_t>(v)); };
    auto put32 = [s](uint32_t at, uint32_t v) { StoreLe32(s + at, v); };
    put16(bpb::kBytesPerSector, b.bytesPerSector);
    s[bpb::kSectorsPerCluster] = b.sectorsPerCluster;
    put16(bpb::kReservedSectors, b.reserved);
    s[bpb::kFatCount] = b.fatCount;
    put16(bpb::kRootEntries, b.rootEntries);
    put16(bpb::kTotalSectors16, b.totalSectors16);
    put16(bpb::kSectorsPerFat16, b.sectorsPerFat16);
    put32(bpb::kTotalSectors32, b.totalSectors32);
    put32(bpb::kSectorsPerFat32, b.sectorsPerFat32);
    put32(bpb::kRootCluster, b.rootCluster);
}

// Reserved 1 + 2 FATs of fat sectors + 32 root sectors + clusters.
Bpb WithClusters(uint32_t clusters, uint16_t fat) {
    Bpb b;
    b.sectorsPerFat16 = fat;
    // For example, 4084 clusters with 12 FAT sectors gives 1 + 24 + 32 + 4084 = 4141 sectors.
    const uint32_t total = 1 + 2u * fat + 32 + clusters;
    // Totals above 0xFFFF go in the 32-bit field: 65525 clusters with 512 FAT sectors make 66582
    // sectors.
    if (total <= 0xFFFF)
        b.totalSectors16 = static_cast<uint16_t>(total);
    else
        b.totalSectors32 = total;
    return b;
}

// Each pair of cases sits on either side of a kind boundary: 4084 and 4085 clusters, then 65524
// and 65525.
TEST(DetectFileSystemTest, KindByClusterCount) {
    const struct {
        const char* name;
        Bpb bpb;
        FsType type;
        uint32_t clusterCount;
    } cases[] = {
        {"Zeros", Bpb{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, FsType::Unknown, 0},
        {"Fat12At4084", WithClusters(4084, 12), FsType::Fat12, 4084},
        {"Fat16At4085", WithClusters(4085, 16), FsType::Fat16, 4085},
        {"Fat16At65524", WithClusters(65524, 256), FsType::Fat16, 65524},
        {"Fat32At65525", WithClusters(65525, 512), FsType::Fat32, 65525},
        {"NoClusters", WithClusters(0, 12), FsType::Unknown, 0},
    };
    for (const auto& c : cases) {
        Volume drive;
        Load(drive, c.bpb);
        EXPECT_EQ(drive.DetectFileSystem(), c.type) << c.name;
        EXPECT_EQ(drive.Geometry().clusterCount, c.clusterCount) << c.name;
    }
}

TEST(DetectFileSystemTest, Geometry) {
    // FAT-16: 4 reserved sectors, two FATs of 250 sectors, 500 root entries (still 32
    // sectors), 4 sectors per cluster.
    Bpb b;
    b.sectorsPerCluster = 4;
    b.reserved = 4;
    b.rootEntries = 500;
    b.sectorsPerFat16 = 250;
    // 4 reserved + 2 × 250 FAT sectors + 32 root sectors + 20000 clusters of 4 sectors make 80536
    // sectors.
    b.totalSectors32 = 4 + 500 + 32 + 4 * 20000; // in the 32-bit field only
    Volume drive;
    Load(drive, b);
    ASSERT_EQ(drive.DetectFileSystem(), FsType::Fat16);
    EXPECT_EQ(drive.Geometry().bytesPerSector, 512u);
    EXPECT_EQ(drive.Geometry().sectorsPerCluster, 4u);
    EXPECT_EQ(drive.Geometry().bytesPerCluster, 2048u);
    EXPECT_EQ(drive.Geometry().totalSectors, b.totalSectors32);
    EXPECT_EQ(drive.Geometry().sectorsPerFat, 250u);
    // 4 reserved + 2 × 250 = 504. 500 entries × 32 bytes is 31.25 sectors, rounded up to 32, so
    // data starts at 536.
    EXPECT_EQ(drive.Geometry().rootDirSector, 504u);
    EXPECT_EQ(drive.Geometry().rootDirSectors, 32u);
    EXPECT_EQ(drive.Geometry().firstDataSector, 536u);
    EXPECT_EQ(drive.Geometry().dataOffset, 536u * 512);
    EXPECT_EQ(drive.Geometry().dataSectors, 80000u);
    EXPECT_EQ(drive.Geometry().clusterCount, 20000u);
    EXPECT_EQ(drive.ClusterToSector(2), 536u);

    // One FAT copy: the root and the data area are one FAT closer to the start.
    b.fatCount = 1;
    Load(drive, b);
    ASSERT_EQ(drive.DetectFileSystem(), FsType::Fat16);
    // The root moves to 4 + 250 = 254, and data starts 32 sectors later at 286.
    EXPECT_EQ(drive.Geometry().rootDirSector, 254u);
    EXPECT_EQ(drive.Geometry().firstDataSector, 286u);

    // Sectors per FAT only in the 32-bit field, also for a FAT-12 result.
    Bpb small = WithClusters(2000, 0);
    small.sectorsPerFat32 = 6;
    small.totalSectors16 = static_cast<uint16_t>(1 + 12 + 32 + 2000);
    Load(drive, small);
    ASSERT_EQ(drive.DetectFileSystem(), FsType::Fat12);
    EXPECT_EQ(drive.Geometry().sectorsPerFat, 6u);
    // 1 reserved + 2 × 6 = 13.
    EXPECT_EQ(drive.Geometry().rootDirSector, 13u);

    // FAT-32: no root area; the root sector is that of the root's first cluster.
    Bpb big;
    big.rootEntries = 0;
    big.sectorsPerFat32 = 1000;
    big.reserved = 32;
    big.rootCluster = 5;
    big.totalSectors32 = 32 + 2000 + 70000;
    Load(drive, big);
    ASSERT_EQ(drive.DetectFileSystem(), FsType::Fat32);
    EXPECT_EQ(drive.Geometry().rootDirSectors, 0u);
    EXPECT_EQ(drive.Geometry().firstDataSector, 2032u);
    // Data starts at 32 + 2 × 1000 = 2032. With one sector per cluster, cluster 5 is 3 sectors
    // further, at 2035. The 70000 data clusters make it FAT-32.
    EXPECT_EQ(drive.Geometry().rootDirSector, 2035u);
}

TEST(DetectFileSystemTest, NtfsPartitionAndImpossibleValues) {
    Volume drive;
    Load(drive, WithClusters(5000, 20));
    // The NTFS flag decides the result even on a valid FAT-16 boot sector.
    EXPECT_EQ(drive.DetectFileSystem(true), FsType::Ntfs);
    EXPECT_EQ(drive.DetectFileSystem(false), FsType::Fat16);

    const struct {
        const char* name;
        void (*change)(Bpb&);
    } refused[] = {
        {"SectorsOf256Bytes", [](Bpb& b) { b.bytesPerSector = 256; }},
        {"NoFat", [](Bpb& b) { b.sectorsPerFat16 = 0; }},
        {"NoFatCopies", [](Bpb& b) { b.fatCount = 0; }},
        {"NoReservedSectors", [](Bpb& b) { b.reserved = 0; }},
        {"DataAreaPastTheEnd", [](Bpb& b) { b.totalSectors16 = 40; }},
        {"FatLargerThanTheVolume", [](Bpb& b) { b.sectorsPerFat16 = 0xFFFF; }},
        {"OffsetsBeyond32Bits",
         [](Bpb& b) {
             b.bytesPerSector = 4096;
             // Two FATs of 600000 sectors of 4096 bytes span 4,915,200,000 bytes, beyond 32 bits.
             b.sectorsPerFat16 = 0;
             b.sectorsPerFat32 = 600000;
             b.totalSectors16 = 0;
             b.totalSectors32 = 0xFFFFFFF0;
         }},
        {"NoSectorsPerCluster", [](Bpb& b) { b.sectorsPerCluster = 0; }},
    };
    // Each case changes one field of the same valid 5000-cluster base, so the refusal comes from
    // that change alone.
    for (const auto& c : refused) {
        Bpb b = WithClusters(5000, 20);
        c.change(b);
        Load(drive, b);
        EXPECT_EQ(drive.DetectFileSystem(), FsType::Unknown) << c.name;
    }
}

} // namespace
