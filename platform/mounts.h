// Where a device or an image file is mounted, whatever the file system: the kernel's own
// mounts of the device, FUSE mounts whose source names it (exfat-fuse, ntfs-3g), and FUSE
// mounts whose daemon was started on it (fusefat names its mounts "fusefat": its command line
// is the only place that says which device or file it serves). An image counts as mounted
// when a loop device over it (or a partition of one) is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MountEntry {
    std::string mountPoint;    // escapes (\040) decoded
    std::string source;        // as mountinfo gives it: "/dev/sdb1", "fusefat", "tmpfs"
    std::string fsType;        // "vfat", "fuseblk", "fuse.fusefat"
    std::string mountOptions;  // per mount: "rw,nosuid,nodev,relatime"
    std::string superOptions;  // of the file system: "rw,fmask=0022,..."
    uint64_t deviceNumber = 0; // mountinfo's major:minor (the file system's st_dev)
    std::string device;        // the block device this mount is of ("/dev/loop0"), when known
};

// The mounts of a mountinfo text, in its order.
std::vector<MountEntry> ParseMountEntries(const std::string& text);
// The mounts of this process (/proc/self/mountinfo; empty when it cannot be read).
std::vector<MountEntry> ReadMountEntries();

// The mounts of the block device with this device number (device set to devicePath).
std::vector<MountEntry> MountsOfDevice(uint64_t deviceNumber, const std::string& devicePath);
// The mounts of an image file: of the loop devices over it and their partitions (device set
// to the loop device), and FUSE mounts served straight from the file.
std::vector<MountEntry> MountsOfFile(const std::string& path);
// Either of the above, by what path is; empty when path is neither or cannot be read.
std::vector<MountEntry> MountsOf(const std::string& path);
