/*
 * Checks and reads the boot sector of an exFAT volume. IsExfatBootSector tests the file-system
 * name field, CheckExfatBootRegion compares the boot region's checksum with the sector stored
 * after it, and ReadExfatGeometry validates the layout fields and turns them into a
 * VolumeGeometry. The checkers return an empty string on success and otherwise text that describes
 * the fault, and ReadExfatGeometry writes g only after every check has passed.
 */
#include "engine/exfat_boot.h"

#include <algorithm>
#include <cstring>

#include "engine/exfat_layout.h"
#include "engine/utilities.h"
#include "resources/strings.h"

bool IsExfatBootSector(const uint8_t* bootSector) {
    return std::memcmp(bootSector + exfat::kFsName, "EXFAT   ", 8) == 0;
}

// The region must hold kBootChecksumSector sectors. The sum skips both volume-flag bytes and the
// percent-in-use byte, so a change to those fields leaves the checksum unchanged.
uint32_t ExfatBootChecksum(const uint8_t* region, uint32_t bytesPerSector) {
    const size_t length = size_t{bytesPerSector} * exfat::kBootChecksumSector;
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i == exfat::kVolumeFlags || i == exfat::kVolumeFlags + 1 || i == exfat::kPercentInUse)
            continue;
        // Rotates the sum right by one bit, then adds the byte: a sum of 3 becomes 0x80000001 plus
        // the byte.
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

std::string CheckExfatBootRegion(const uint8_t* region, uint32_t bytesPerSector) {
    const uint32_t sum = ExfatBootChecksum(region, bytesPerSector);
    const uint8_t* sector = region + size_t{bytesPerSector} * exfat::kBootChecksumSector;
    // Every 4-byte word of the checksum sector must repeat the sum, and the first word that
    // differs is the one reported.
    for (uint32_t i = 0; i < bytesPerSector; i += 4) {
        if (LoadLe32(sector + i) != sum)
            return FormatText("its boot region checksum does not match (%08X stored, %08X "
                              "computed): the boot sector is damaged.",
                              LoadLe32(sector + i), sum);
    }
    return {};
}

std::string ReadExfatGeometry(const uint8_t* boot, uint64_t deviceBytes, VolumeGeometry& g) {
    using namespace exfat;
    if (std::any_of(boot + kMustBeZero, boot + kMustBeZero + kMustBeZeroLength,
                    [](uint8_t b) { return b != 0; }))
        return "bytes 11 to 63 of its boot sector, which must be zero, are not.";
    if (LoadLe16(boot + bpb::kSignature) != 0xAA55)
        return "its boot sector lacks the signature 55 AA.";
    const uint32_t sectorShift = boot[kBytesPerSectorShift];
    const uint32_t clusterShift = boot[kSectorsPerClusterShift];
    // Sectors may be 512 to 4096 bytes, and the two shifts together may not exceed 25, so a
    // cluster is at most 2^25 bytes; with 512-byte sectors, clusterShift may go up to 16.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift)
        return FormatText("its sector and cluster sizes (2^%u and 2^%u sectors) are impossible.",
                          sectorShift, clusterShift);
    const uint64_t volumeSectors = LoadLe64(boot + kVolumeLength);
    const uint32_t fatOffset = LoadLe32(boot + kFatOffset);
    const uint32_t fatLength = LoadLe32(boot + kFatLength);
    const uint32_t heapOffset = LoadLe32(boot + kClusterHeapOffset);
    const uint32_t clusterCount = LoadLe32(boot + kClusterCount);
    const uint32_t fatCount = boot[kFatCount];
    const uint16_t flags = LoadLe16(boot + kVolumeFlags);
    const uint32_t bytesPerSector = 1u << sectorShift;
    const uint32_t sectorsPerCluster = 1u << clusterShift;
    // VolumeGeometry keeps totalSectors in 32 bits.
    if (volumeSectors > UINT32_MAX)
        return FormatText("it has %llu sectors; volumes of more than 2^32 sectors are not "
                          "supported.",
                          static_cast<unsigned long long>(volumeSectors));
    if (fatCount != 1 && fatCount != 2)
        return FormatText("its boot sector gives %u FATs (1 or 2 allowed).", fatCount);
    const uint64_t fatEnd = uint64_t{fatOffset} + uint64_t{fatLength} * fatCount;
    const uint64_t heapEnd = heapOffset + uint64_t{clusterCount} * sectorsPerCluster;
    // The FAT needs 4 bytes for each cluster plus two leading entries, so 1000 clusters need 4008
    // bytes, at least 8 sectors of 512. The last test keeps dataOffset, which is computed in 32
    // bits, from overflowing.
    if (fatOffset < 24 || fatLength == 0 || clusterCount == 0 || clusterCount > kMaxClusterCount ||
        fatEnd > heapOffset || heapEnd > volumeSectors ||
        uint64_t{fatLength} * bytesPerSector < (uint64_t{clusterCount} + 2) * 4 ||
        uint64_t{heapOffset} * bytesPerSector > UINT32_MAX)
        return "the FAT and cluster heap its boot sector describes do not fit the volume.";
    // A deviceBytes of 0 skips this check. The product cannot overflow, because both factors were
    // bounded above.
    if (deviceBytes && volumeSectors * bytesPerSector > deviceBytes)
        return FormatText("its boot sector gives %llu bytes, more than the device's %llu.",
                          static_cast<unsigned long long>(volumeSectors * bytesPerSector),
                          static_cast<unsigned long long>(deviceBytes));
    const uint32_t root = LoadLe32(boot + kRootCluster);
    // The unsigned subtraction is only reached once root is at least 2.
    if (root < 2 || root - 2 >= clusterCount)
        return FormatText("its root folder's first cluster (%u) lies outside the cluster heap.",
                          root);

    g = VolumeGeometry{};
    g.bytesPerSector = bytesPerSector;
    g.sectorsPerCluster = sectorsPerCluster;
    g.bytesPerCluster = bytesPerSector * sectorsPerCluster;
    g.totalSectors = static_cast<uint32_t>(volumeSectors);
    g.fatCount = fatCount;
    // With two FATs (TexFAT) the volume flags say which one is in use.
    const bool secondFat = fatCount == 2 && (flags & kActiveFatFlag);
    // reservedSectors points at the active FAT: with fatOffset 2048, fatLength 512 and the second
    // FAT active, it is 2560.
    g.reservedSectors = fatOffset + (secondFat ? fatLength : 0);
    g.sectorsPerFat = fatLength;
    g.rootCluster = root;
    g.firstDataSector = heapOffset;
    g.dataOffset = heapOffset * bytesPerSector;
    g.clusterCount = clusterCount;
    // This product fits in 32 bits because heapEnd was checked against volumeSectors, which is at
    // most UINT32_MAX.
    g.dataSectors = clusterCount * sectorsPerCluster;
    g.rootDirSector = g.ClusterToSector(root);
    return {};
}
