// The on-disk layout of exFAT volumes: named offsets of the main boot sector and of the
// 32-byte directory entries (File, Stream Extension, File Name and the root's critical
// entries), and the entry type codes. Fields go through the helpers of fat_layout.h.
#pragma once

#include <cstdint>

#include "engine/fat_layout.h"

inline uint64_t LoadLe64(const uint8_t* p) {
    return uint64_t{LoadLe32(p)} | uint64_t{LoadLe32(p + 4)} << 32;
}

namespace exfat {

// Main boot sector.
constexpr uint32_t kFsName = 3;      // 8 bytes: "EXFAT   "
constexpr uint32_t kMustBeZero = 11; // 53 bytes
constexpr uint32_t kMustBeZeroLength = 53;
constexpr uint32_t kPartitionOffset = 64;         // 64 bits
constexpr uint32_t kVolumeLength = 72;            // 64 bits, sectors
constexpr uint32_t kFatOffset = 80;               // 32 bits, sectors
constexpr uint32_t kFatLength = 84;               // 32 bits, sectors
constexpr uint32_t kClusterHeapOffset = 88;       // 32 bits, sectors
constexpr uint32_t kClusterCount = 92;            // 32 bits
constexpr uint32_t kRootCluster = 96;             // 32 bits
constexpr uint32_t kVolumeSerial = 100;           // 32 bits
constexpr uint32_t kFsRevision = 104;             // 16 bits
constexpr uint32_t kVolumeFlags = 106;            // 16 bits (left out of the checksum)
constexpr uint32_t kBytesPerSectorShift = 108;    // 8 bits
constexpr uint32_t kSectorsPerClusterShift = 109; // 8 bits
constexpr uint32_t kFatCount = 110;               // 8 bits
constexpr uint32_t kPercentInUse = 112;           // 8 bits (left out of the checksum)
constexpr uint16_t kActiveFatFlag = 0x0001;
// The main boot region: 11 sectors of boot code and parameters, then the checksum sector.
constexpr uint32_t kBootChecksumSector = 11;

// Entry type codes: bit 7 in use, bit 6 secondary, bit 5 benign.
constexpr uint8_t kTypeEndOfDirectory = 0x00;
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kSecondary = 0x40;
constexpr uint8_t kBenign = 0x20;
constexpr uint8_t kTypeBitmap = 0x81;
constexpr uint8_t kTypeUpcase = 0x82;
constexpr uint8_t kTypeLabel = 0x83;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeGuid = 0xA0;
constexpr uint8_t kTypeStream = 0xC0;
constexpr uint8_t kTypeName = 0xC1;

// Generic primary entry.
constexpr uint32_t kSecondaryCount = 1; // 8 bits
constexpr uint32_t kSetChecksum = 2;    // 16 bits
// File entry.
constexpr uint32_t kFileAttributes = 4;    // 16 bits, the FAT attribute bits
constexpr uint32_t kCreateTimestamp = 8;   // 32 bits, DOS date << 16 | DOS time
constexpr uint32_t kModifyTimestamp = 12;  // 32 bits
constexpr uint32_t kAccessTimestamp = 16;  // 32 bits
constexpr uint32_t kCreate10ms = 20;       // 8 bits
constexpr uint32_t kModify10ms = 21;       // 8 bits
constexpr uint32_t kCreateUtcOffset = 22;  // 8 bits
constexpr uint32_t kModifyUtcOffset = 23;  // 8 bits
constexpr uint32_t kAccessUtcOffset = 24;  // 8 bits
constexpr uint8_t kMinFileSecondaries = 2; // a stream extension and one name entry
// Stream extension entry.
constexpr uint32_t kStreamFlags = 1;     // 8 bits
constexpr uint32_t kNameLength = 3;      // 8 bits, UTF-16 units
constexpr uint32_t kNameHash = 4;        // 16 bits
constexpr uint32_t kValidDataLength = 8; // 64 bits
constexpr uint32_t kFirstCluster = 20;   // 32 bits (also in the critical primaries)
constexpr uint32_t kDataLength = 24;     // 64 bits (also in the critical primaries)
constexpr uint8_t kAllocationPossible = 0x01;
constexpr uint8_t kNoFatChain = 0x02;
// File name entry: 15 UTF-16 units from offset 2.
constexpr uint32_t kNameChars = 2;
constexpr uint32_t kCharsPerNameEntry = 15;
// Up-case table entry.
constexpr uint32_t kTableChecksum = 4; // 32 bits
// Volume label entry: a count, then up to 11 UTF-16 units.
constexpr uint32_t kLabelLength = 1;
constexpr uint32_t kLabelChars = 2;
constexpr uint32_t kMaxLabelChars = 11;

// FAT entry values.
constexpr uint32_t kBadCluster = 0xFFFFFFF7;
constexpr uint32_t kMediaFatEntry = 0xFFFFFFF8; // entry 0
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;
// A directory holds at most 256 MiB of entries.
constexpr uint64_t kMaxDirectoryBytes = 256ull << 20;

} // namespace exfat
