// The kernel's table of mounts (/proc/self/mountinfo), to tell a user which device holds a
// folder they named, and that a device must be unmounted before it is opened.
#pragma once

#include <string>
#include <vector>

struct Mount {
    std::string mountPoint; // where it is mounted
    std::string source;     // the device (or what stands for it: "overlay", "tmpfs")
    std::string fsType;
};

// The mounts of a mountinfo text, in its order; escaped characters (\040 for a space) decoded.
std::vector<Mount> ParseMountInfo(const std::string& text);
// The mounts of this process (empty when the table cannot be read).
std::vector<Mount> ReadMountTable();

// The mount that holds path (an absolute, resolved path): the one with the longest mount
// point that is path or a folder above it; the last such mount wins, as it hides the others.
const Mount* FindMountOf(const std::vector<Mount>& mounts, const std::string& path);
// The mounts of the block device or image at path, whatever the file system (platform/mounts.h).
std::vector<const Mount*> FindMountsOfDevice(const std::vector<Mount>& mounts,
                                             const std::string& path);
