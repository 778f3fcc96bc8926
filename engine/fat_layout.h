// The on-disk layout of FAT12/16/32 volumes: named offsets of the boot sector (BIOS parameter
// block), of a directory slot and of a long-name slot, the reserved FAT values, the cluster
// count limits that decide the FAT width, and the one pair of little-endian load/store helpers
// every field goes through.
#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields, read and written byte by byte (no alignment or endianness surprises).
inline uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Boot-sector (BIOS parameter block) field offsets; the width follows each name.
namespace bpb {
constexpr uint32_t kBootSectorSize = 512;
constexpr uint32_t kOemName = 3;                   // 8 bytes
constexpr uint32_t kBytesPerSector = 11;           // 16 bits
constexpr uint32_t kSectorsPerCluster = 13;        // 8 bits
constexpr uint32_t kReservedSectors = 14;          // 16 bits
constexpr uint32_t kFatCount = 16;                 // 8 bits
constexpr uint32_t kRootEntries = 17;              // 16 bits
constexpr uint32_t kTotalSectors16 = 19;           // 16 bits
constexpr uint32_t kMedia = 21;                    // 8 bits
constexpr uint32_t kSectorsPerFat16 = 22;          // 16 bits
constexpr uint32_t kTotalSectors32 = 32;           // 32 bits
constexpr uint32_t kSectorsPerFat32 = 36;          // 32 bits
constexpr uint32_t kRootCluster = 44;              // 32 bits
constexpr uint32_t kSerial16 = 39, kSerial32 = 67; // 32 bits
// 8 bits, reserved: Linux sets bit 0 while the volume is mounted, Windows bits 0 and 1.
constexpr uint32_t kDirtyFlags16 = 37, kDirtyFlags32 = 65;
constexpr uint32_t kLabel16 = 43, kLabel32 = 71;   // 11 bytes
constexpr uint32_t kFsName16 = 54, kFsName32 = 82; // 8 bytes
constexpr uint32_t kSignature = 510;               // 16 bits: 0xAA55
} // namespace bpb

// A 32-byte directory slot (short entry).
constexpr uint32_t kSlotSize = 32;
constexpr uint32_t kDirName = 0; // 11 bytes: 8 name + 3 extension
constexpr uint32_t kDirNameLength = 11;
constexpr uint32_t kDirAttributes = 11;       // 8 bits
constexpr uint32_t kDirCaseFlags = 12;        // 8 bits: 0x08 base, 0x10 extension in lower case
constexpr uint32_t kDirCreateTenths = 13;     // 8 bits (short entry)
constexpr uint32_t kDirCreateTime = 14;       // 16 bits
constexpr uint32_t kDirCreateDate = 16;       // 16 bits
constexpr uint32_t kDirAccessDate = 18;       // 16 bits
constexpr uint32_t kDirFirstClusterHigh = 20; // 16 bits
constexpr uint32_t kDirWriteTime = 22;        // 16 bits
constexpr uint32_t kDirWriteDate = 24;        // 16 bits
constexpr uint32_t kDirFirstClusterLow = 26;  // 16 bits
constexpr uint32_t kDirFileSize = 28;         // 32 bits

// A long-name slot.
constexpr uint32_t kLfnOrder = 0;         // 8 bits: sequence number, 0x40 on the last slot
constexpr uint32_t kLfnChecksum = 13;     // 8 bits: checksum of the short name
constexpr uint8_t kLfnLastFlag = 0x40;    // on the sequence number of the last (first stored) slot
constexpr uint32_t kLfnCharsPerSlot = 13; // UTF-16 units: 5 at byte 1, 6 at byte 14, 2 at byte 28

// First byte of a slot, and attribute bits.
constexpr uint8_t kSlotFree = 0x00;     // this slot and every one after it are unused
constexpr uint8_t kSlotDeleted = 0xE5;  // a deleted entry
constexpr uint8_t kSlotE5Escape = 0x05; // a name whose first byte really is 0xE5
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongNameMask = 0x2F;
constexpr uint8_t kAttrLongName = 0x0F;

// Largest directory table FAT allows: 65536 slots of 32 bytes.
constexpr uint32_t kMaxDirectorySlots = 65536;

// The FAT width follows from the cluster count alone.
constexpr uint32_t kMaxFat12Clusters = 4084;  // fewer than 4085: FAT-12
constexpr uint32_t kMaxFat16Clusters = 65524; // fewer than 65525: FAT-16
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;

// Reserved FAT entry values for each width.
struct FatValues {
    uint32_t bad;        // a bad cluster
    uint32_t endOfChain; // this value and above end a chain
};
constexpr FatValues kFat12Values{0xFF7, 0xFF8};
constexpr FatValues kFat16Values{0xFFF7, 0xFFF8};
constexpr FatValues kFat32Values{0x0FFFFFF7, 0x0FFFFFF8};
constexpr FatValues kExfatValues{0xFFFFFFF7, 0xFFFFFFF8};
