/*
 * Turns the platform's mount entries into Mount records and answers two questions about them.
 * FindMountOf finds which mount holds a path by the longest matching mount point.
 * FindMountsOfDevice finds which mounts belong to a device by matching the platform's own list
 * against a table by mount point and source. The pointers both lookups return point into the
 * vector passed in.
 */
#include "cli/mount_table.h"

#include "platform/mounts.h"

namespace {

// A prefix match must end at a slash or at the path's end, so /media/usb holds /media/usb/a but
// not /media/usbx; / holds any absolute path.
bool IsUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

std::vector<Mount> ParseMountInfo(const std::string& text) {
    std::vector<Mount> mounts;
    for (const MountEntry& entry : ParseMountEntries(text))
        mounts.push_back({entry.mountPoint, entry.source, entry.fsType});
    return mounts;
}

std::vector<Mount> ReadMountTable() {
    std::vector<Mount> mounts;
    for (const MountEntry& entry : ReadMountEntries())
        mounts.push_back({entry.mountPoint, entry.source, entry.fsType});
    return mounts;
}

const Mount* FindMountOf(const std::vector<Mount>& mounts, const std::string& path) {
    const Mount* best = nullptr;
    for (const Mount& mount : mounts)
        if (IsUnder(path, mount.mountPoint) &&
            (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    return best;
}

std::vector<const Mount*> FindMountsOfDevice(const std::vector<Mount>& mounts,
                                             const std::string& path) {
    std::vector<const Mount*> found;
    for (const MountEntry& entry : MountsOf(path))
        for (const Mount& mount : mounts)
            if (mount.mountPoint == entry.mountPoint && mount.source == entry.source)
                found.push_back(&mount);
    return found;
}
