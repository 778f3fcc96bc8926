// Where the parts of a FAT volume lie, computed from its boot sector.
#pragma once

#include <cstdint>

#include "engine/fs_type.h"

struct VolumeGeometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t totalSectors = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t rootEntries = 0;    // FAT-12/16: declared slots of the fixed root region
    uint32_t rootCluster = 0;    // FAT-32: first cluster of the root table
    uint32_t rootDirSector = 0;  // FAT-12/16: the fixed root region; FAT-32: the root's cluster
    uint32_t rootDirSectors = 0; // FAT-12/16: sectors of the root region
    uint32_t firstDataSector = 0;
    uint32_t dataOffset = 0; // byte offset of the data area
    uint32_t dataSectors = 0;
    uint32_t clusterCount = 0;

    uint32_t ClusterToSector(uint32_t cluster) const {
        return (cluster - 2) * sectorsPerCluster + firstDataSector;
    }
    uint64_t ClusterOffset(uint32_t cluster) const {
        return uint64_t{ClusterToSector(cluster)} * bytesPerSector;
    }
    bool IsValidCluster(uint32_t cluster) const {
        return cluster >= 2 && cluster - 2 < clusterCount;
    }
};

// Reads the boot sector's parameter block into geometry and classifies the volume by its
// cluster count. Unknown for values no FAT volume can have (zero sizes, sectors below 512
// bytes, no FAT, the FAT or root reaching past the end, offsets beyond 32 bits, a volume larger
// than deviceBytes). ntfsPartition: the partition record says NTFS (type 7).
FsType DetectFileSystem(const uint8_t* bootSector, uint64_t deviceBytes, bool ntfsPartition,
                        VolumeGeometry& geometry);
