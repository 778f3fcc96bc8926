// A mounted volume that the desktop program unmounts (through UDisks2) so that it may open it,
// and mounts again when the volume is closed: at Close, at the next Open, at exit, and after a
// failed open. Only a volume this program unmounted is ever mounted again.
#pragma once

#include <string>

struct MountedVolume {
    std::string device;     // /dev/sdb1
    std::string label;      // the volume label, or the device's name when it has none
    std::string mountPoint; // empty: not mounted
};

// Where the volume on devicePath is mounted: UDisks2's view first (it also sees FUSE mounts of
// the device), then /proc/self/mountinfo. An image file or an unmounted device gives an empty
// mountPoint.
MountedVolume FindMountedVolume(const std::string& devicePath);

// The question asked before unmounting.
std::string UnmountQuestion(const MountedVolume& volume);

class MountHandover {
public:
    // Unmounts the volume and remembers its device. On failure (busy, refused, no UDisks2)
    // errorText says why, and the volume stays mounted.
    bool Unmount(const MountedVolume& volume, std::string& errorText);
    // A volume this program unmounted waits to be mounted again.
    bool Pending() const { return !device.empty(); }
    // Mounts the remembered volume again and forgets it. report says where it went, or why it
    // could not be mounted; false on failure, and when nothing was pending (report empty).
    bool MountAgain(std::string& report);

private:
    std::string device;
};
