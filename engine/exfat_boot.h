// The exFAT boot region: recognising it, its checksum, and the geometry it gives.
#pragma once

#include <cstdint>
#include <string>

#include "engine/volume_geometry.h"

// True when the boot sector names itself "EXFAT   " at offset 3.
bool IsExfatBootSector(const uint8_t* bootSector);

// The checksum of the main boot region's first 11 sectors (bytesPerSector each), leaving out
// the volume flags and the percent in use, which change without the checksum being rewritten.
uint32_t ExfatBootChecksum(const uint8_t* region, uint32_t bytesPerSector);

// The checksum sector check: empty when every 32-bit word of the 12th sector of region holds
// the checksum of the first 11, else the reason.
std::string CheckExfatBootRegion(const uint8_t* region, uint32_t bytesPerSector);

// Reads the exFAT boot sector's fields into geometry: the sector and cluster sizes, the active
// FAT (reservedSectors is its first sector, sectorsPerFat its length), the cluster heap and the
// root cluster. Empty when they describe a volume this program can open (within deviceBytes
// when that is not 0), else the reason.
std::string ReadExfatGeometry(const uint8_t* bootSector, uint64_t deviceBytes,
                              VolumeGeometry& geometry);
