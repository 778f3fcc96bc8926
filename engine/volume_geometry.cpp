/*
 * Reads the BIOS parameter block of a boot sector into g, derives where the FATs, the fixed root
 * and the data area lie, and names the FAT type by the count of data clusters. Any inconsistent
 * field gives FsType::Unknown. In that case g may already hold some fields, since they are stored
 * as they are read.
 */
#include "engine/volume_geometry.h"

#include "engine/fat_layout.h"

FsType DetectFileSystem(const uint8_t* boot, uint64_t deviceBytes, bool ntfsPartition,
                        VolumeGeometry& g) {
    if (ntfsPartition)
        return FsType::Ntfs;
    const uint32_t sectorSize = LoadLe16(boot + bpb::kBytesPerSector);
    const uint32_t clusterSectors = boot[bpb::kSectorsPerCluster];
    if (sectorSize == 0 || clusterSectors == 0)
        return FsType::Unknown;
    g.bytesPerSector = sectorSize;
    g.sectorsPerCluster = clusterSectors;
    const uint16_t total16 = LoadLe16(boot + bpb::kTotalSectors16);
    // A zero 16-bit total means the count is in the 32-bit field; the FAT size below follows the
    // same rule.
    g.totalSectors = total16 ? total16 : LoadLe32(boot + bpb::kTotalSectors32);
    const uint16_t fat16 = LoadLe16(boot + bpb::kSectorsPerFat16);
    g.sectorsPerFat = fat16 ? fat16 : LoadLe32(boot + bpb::kSectorsPerFat32);
    g.reservedSectors = LoadLe16(boot + bpb::kReservedSectors);
    g.fatCount = boot[bpb::kFatCount];
    g.rootEntries = LoadLe16(boot + bpb::kRootEntries);
    const uint64_t reserved = g.reservedSectors;
    const uint64_t fatCount = g.fatCount;

    const uint64_t rootStart = reserved + fatCount * g.sectorsPerFat;
    // Root slots round up to whole sectors. For example, 512 entries of 32 bytes on 512-byte
    // sectors take 32 sectors. With 1 reserved sector and two FATs of 200 sectors, the data area
    // then starts at sector 433.
    const uint64_t rootSectors =
        (uint64_t{g.rootEntries} * kSlotSize + sectorSize - 1) / sectorSize;
    const uint64_t dataStart = rootStart + rootSectors;

    if (sectorSize < bpb::kBootSectorSize || g.sectorsPerFat == 0 || fatCount == 0 ||
        reserved == 0 || dataStart >= g.totalSectors || dataStart * sectorSize > UINT32_MAX)
        return FsType::Unknown;
    // A device size of 0 skips this check.
    if (deviceBytes && uint64_t{g.totalSectors} * sectorSize > deviceBytes)
        return FsType::Unknown;

    g.rootDirSector = static_cast<uint32_t>(rootStart);
    g.rootDirSectors = static_cast<uint32_t>(rootSectors);
    g.bytesPerCluster = sectorSize * clusterSectors;
    g.firstDataSector = static_cast<uint32_t>(dataStart);
    g.dataOffset = static_cast<uint32_t>(dataStart * sectorSize);
    g.dataSectors = g.totalSectors - g.firstDataSector;
    g.clusterCount = g.dataSectors / g.sectorsPerCluster;

    if (g.clusterCount == 0)
        return FsType::Unknown;
    if (g.clusterCount <= kMaxFat12Clusters)
        return FsType::Fat12;
    if (g.clusterCount <= kMaxFat16Clusters)
        return FsType::Fat16;
    if (g.clusterCount > kMaxFat32Clusters) // cluster numbers would collide with reserved values
        return FsType::Unknown;
    g.rootCluster = LoadLe32(boot + bpb::kRootCluster);
    g.rootDirSector = g.ClusterToSector(g.rootCluster);
    return FsType::Fat32;
}
