/*
 * Finds where a block device is mounted and hands it over. FindMountedVolume fills a MountedVolume
 * that UnmountQuestion and Unmount read. Unmount takes the volume down through UDisks and
 * remembers its device; MountAgain mounts that device once and then forgets it. The label comes
 * from the disk list when one is set there, otherwise from the last part of the device path.
 */
#include "view/mount_handover.h"

#include "platform/udisks.h"
#include "tasks/volume_list.h"

#include <sys/stat.h>

#include <vector>

namespace {

std::string LabelOf(const std::string& devicePath) {
    for (const DiskInfo& disk : ListDisks()) {
        for (const VolumeInfo& volume : disk.volumes) {
            if (volume.devicePath == devicePath && !volume.label.empty()) {
                return volume.label;
            }
        }
    }
    const size_t slash = devicePath.find_last_of('/');
    // With no label, "/dev/sdb1" gives "sdb1"; a path without a slash is returned whole.
    return slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
}

} // namespace

MountedVolume FindMountedVolume(const std::string& devicePath) {
    MountedVolume volume;
    volume.device = devicePath;
    struct stat status {};
    // A path that cannot be stat'ed or is not a block device, such as an image file, returns with
    // only device set, so mountPoint stays empty.
    if (stat(devicePath.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        return volume;
    }
    std::vector<std::string> points;
    if (UdisksMountPoints(devicePath, points).Ok() && !points.empty()) {
        volume.mountPoint = points.front();
    } else {
        volume.mountPoint = MountPointOf(devicePath);
    }
    // The disk list is read only for a mounted volume; an unmounted one keeps an empty label.
    if (!volume.mountPoint.empty()) {
        volume.label = LabelOf(devicePath);
    }
    return volume;
}

std::string UnmountQuestion(const MountedVolume& volume) {
    return volume.label + " (" + volume.device + ") is mounted at " + volume.mountPoint +
           ". Unmount it and open it? It will be mounted again when you close it.";
}

bool MountHandover::Unmount(const MountedVolume& volume, std::string& errorText) {
    const UdisksResult result = UdisksUnmount(volume.device);
    // A volume that was already unmounted counts as success, so its device is still remembered for
    // mounting again.
    if (!result.Ok() && result.status != UdisksStatus::NotMounted) {
        errorText = "Can't unmount " + volume.device + " (mounted at " + volume.mountPoint +
                    "): " + DescribeUdisksResult(result) +
                    "\r\nThe volume stays mounted; nothing was written.";
        return false;
    }
    device = volume.device;
    return true;
}

bool MountHandover::MountAgain(std::string& report) {
    report.clear();
    if (device.empty()) {
        return false;
    }
    // The device is taken before the mount is tried, so after a failed mount a later MountAgain
    // finds nothing pending and does not try again.
    const std::string mounted = std::move(device);
    device.clear();
    std::string where;
    const UdisksResult result = UdisksMount(mounted, where);
    // AlreadyMounted counts as success; the report names a place only when UdisksMount filled
    // where.
    if (result.Ok() || result.status == UdisksStatus::AlreadyMounted) {
        report = mounted + " is mounted again" + (where.empty() ? "." : " at " + where + ".");
        return true;
    }
    report = "Can't mount " + mounted + " again: " + DescribeUdisksResult(result) +
             (result.message.empty() ? "" : " (" + result.message + ")");
    return false;
}
