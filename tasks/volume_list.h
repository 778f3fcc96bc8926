// The machine's block devices that carry a file system, grouped under their disks, as the
// disk selection dialog shows them. Read from udev (sysfs and the udev database); where the
// database has no file-system properties (no udev daemon), libblkid probes the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class DiskKind { Fixed, Removable, CdRom, Memory, Loop };

struct VolumeInfo {
    std::string devicePath; // /dev/sdb1, or the disk itself for a volume without partitions
    std::string fsType;     // "vfat", "ext4", ...; empty when unknown
    std::string fsVersion;  // "FAT12", "FAT16", "FAT32" for vfat; may be empty
    std::string label;
    uint64_t sizeBytes = 0;
    int32_t partitionNumber = -1;
    std::string mountPoint; // empty when not mounted
};

struct DiskInfo {
    std::string devicePath; // /dev/sdb
    std::string sysName;    // sdb
    std::string model;      // "SanDisk Ultra" (vendor and model from sysfs); may be empty
    DiskKind kind = DiskKind::Fixed;
    uint32_t bytesPerSector = 0; // 0 when unknown
    uint64_t sizeBytes = 0;
    std::vector<VolumeInfo> volumes;
};

// Disks with at least one volume, in udev's enumeration order.
std::vector<DiskInfo> ListDisks();

// Where a block device is mounted (the first mount of its device number in
// /proc/self/mountinfo), empty when it is not or it is no block device.
std::string MountPointOf(const std::string& devicePath);
