// The partition table of a whole-disk image (an SD card copied with dd): MBR primary and
// logical partitions, or GPT. Read from the image's first sectors; 512-byte sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PartitionEntry {
    unsigned number = 0;      // 1-4 primary, 5 and up logical (MBR); 1 and up (GPT)
    uint64_t firstSector = 0; // 512-byte sectors from the start of the image
    uint64_t sectorCount = 0;
    std::string type; // "FAT32 (LBA)", "Linux", "EFI System", or "type 0x.." / a GUID
};

constexpr uint32_t kImageSectorSize = 512;

// The partitions of the image open at fd (imageBytes long). Empty when its first sector is a
// volume's boot sector (a FAT or exFAT volume without a table) or holds no valid table.
// Entries reaching past the image's end are left out.
std::vector<PartitionEntry> ReadPartitionTable(int fd, uint64_t imageBytes);

// "card.img@2" names partition 2 of card.img: true, with the image path and the number, when
// path ends in '@' and digits (1-999).
bool SplitPartitionPath(const std::string& path, std::string& image, unsigned& number);

// "60.0 MB" style size of a partition.
std::string FormatPartitionSize(const PartitionEntry& entry);
