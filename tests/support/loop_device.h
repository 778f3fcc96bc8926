// Loop devices and mounts for the block-device tests (root only); each gives its resource back
// when it goes away and says why when it could not be made.
#pragma once

#include <cstdint>
#include <string>

// A loop device over an image (read-only: the device refuses writes); path is empty (and
// reason says why) when losetup failed.
class LoopDevice {
public:
    // readOnly: losetup --read-only. partitions: the kernel also makes a device for each
    // partition of the image's table (losetup --partscan, and partx where the kernel leaves
    // that to user space).
    LoopDevice(const std::string& image, uint32_t sectorSize = 512, bool readOnly = false,
               bool partitions = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    std::string path;
    std::string reason;
};

// A file system mounted from a device; unmounted when it goes away.
class Mount {
public:
    Mount(const std::string& device, const std::string& type, const std::string& folder,
          bool readOnly = false);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted = false;
    std::string reason;
    std::string folder;
};
