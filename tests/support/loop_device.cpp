/*
 * Ties a loop device and a mount to object lifetimes by running losetup, partx, mount and umount.
 * On success each constructor records a device path or a mounted flag, and on failure a reason.
 * Each destructor undoes only what succeeded.
 */
#include "support/loop_device.h"

#include <unistd.h>

#include <vector>

#include "support/fat_image.h"

LoopDevice::LoopDevice(const std::string& image, uint32_t sectorSize, bool readOnly,
                       bool partitions) {
    std::vector<std::string> argv{"losetup", "--find", "--show", "--sector-size",
                                  std::to_string(sectorSize)};
    if (readOnly)
        argv.push_back("--read-only");
    if (partitions)
        argv.push_back("--partscan");
    argv.push_back(image);
    CommandResult r = RunCommand(argv);
    // --show prints the new device's name; only its first line is kept.
    if (r.status == 0 && !r.output.empty())
        path = r.output.substr(0, r.output.find('\n'));
    else
        reason = "losetup failed (needs root and loop devices): " + r.output;
    // If no first-partition node appeared after --partscan, partx is asked to add the partition
    // devices.
    if (partitions && !path.empty() && access((path + "p1").c_str(), F_OK) != 0)
        RunCommand({"partx", "--add", path});
}

LoopDevice::~LoopDevice() {
    if (!path.empty())
        RunCommand({"losetup", "-d", path});
}

Mount::Mount(const std::string& device, const std::string& type, const std::string& folder,
             bool readOnly)
    : folder(folder) {
    std::vector<std::string> argv{"mount", "-t", type};
    if (readOnly) {
        argv.push_back("-o");
        argv.push_back("ro");
    }
    argv.push_back(device);
    argv.push_back(folder);
    CommandResult r = RunCommand(argv);
    mounted = r.status == 0;
    if (!mounted)
        reason = "mount -t " + type + " failed: " + r.output;
}

Mount::~Mount() {
    // A mount that failed leaves mounted false, so no umount runs on a folder this object never
    // mounted.
    if (mounted)
        RunCommand({"umount", folder});
}
