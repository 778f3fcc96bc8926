/*
 * Gets a volume out of the way of a command and puts it back afterwards. PrepareVolume turns a
 * mount folder into its device and refuses a mounted volume unless --unmount was given; otherwise
 * it unmounts it through UDisks2, or as root through the kernel when UDisks2 is absent. Each
 * unmount is recorded in g_unmounted with how it was done, and the block device worked on goes in
 * g_device. FinishVolume, called afterwards with the command's status, powers the drive off for
 * --eject when the command succeeded, and mounts every recorded volume again the same way unless
 * the drive was powered off. PrepareVolume therefore runs first, and FinishVolume empties the
 * record.
 */
#include "cli/volume_mounts.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/terminal_text.h"
#include "platform/mounts.h"
#include "platform/partition_table.h"
#include "platform/udisks.h"

namespace {

// What PrepareVolume unmounted, to be mounted again.
struct Unmounted {
    MountEntry mount;
    // Whether UDisks2 did the unmount; FinishVolume mounts it again the same way.
    bool throughUdisks = false;
};

// Set only when the underlying path is a block device, so for an image file it stays empty and
// --eject is refused.
std::string g_device; // the block device the command works on (for --eject)
std::vector<Unmounted> g_unmounted;

// The file or device of "IMAGE@N" (partition N of an image) or of PATH itself.
std::string Underlying(const std::string& path) {
    struct stat info {};
    std::string image;
    unsigned number = 0;
    // Only a path that does not exist is read as IMAGE@N, so an existing file whose name holds '@'
    // is used as it is.
    if (::stat(path.c_str(), &info) != 0 && SplitPartitionPath(path, image, number))
        return image;
    return path;
}

// The block device mounted exactly at folder, or empty.
std::string DeviceMountedAt(const std::string& folder) {
    char resolved[PATH_MAX];
    // Resolving first lets a relative path, or one through symlinks, match the mount point as
    // listed; a folder that cannot be resolved has no device.
    if (!::realpath(folder.c_str(), resolved))
        return {};
    std::string device;
    // Every entry is read and the last one at the folder decides: if that mount's source is not a
    // block device, the result is empty even when a block device is mounted beneath it.
    for (const MountEntry& mount : ReadMountEntries()) {
        struct stat source {};
        // The last mount of a folder hides the ones below it.
        if (mount.mountPoint == resolved)
            device = ::stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode)
                         ? mount.source
                         : std::string();
    }
    return device;
}

// mountinfo's per-mount options as mount(2) flags.
unsigned long MountFlags(const std::string& options) {
    static const struct {
        const char* name;
        unsigned long flag;
    } kFlags[] = {{"ro", MS_RDONLY},         {"nosuid", MS_NOSUID},
                  {"nodev", MS_NODEV},       {"noexec", MS_NOEXEC},
                  {"sync", MS_SYNCHRONOUS},  {"dirsync", MS_DIRSYNC},
                  {"noatime", MS_NOATIME},   {"nodiratime", MS_NODIRATIME},
                  {"relatime", MS_RELATIME}, {"strictatime", MS_STRICTATIME},
                  {"lazytime", MS_LAZYTIME}};
    // Unknown words, "rw" included, add no flag: "rw,nosuid,relatime" gives MS_NOSUID |
    // MS_RELATIME.
    unsigned long flags = 0;
    std::istringstream words(options);
    std::string word;
    while (std::getline(words, word, ','))
        for (const auto& known : kFlags)
            if (word == known.name)
                flags |= known.flag;
    return flags;
}

// The file system's own options without "rw"/"ro", which the flags carry.
std::string MountData(const std::string& superOptions) {
    std::string data;
    std::istringstream words(superOptions);
    std::string word;
    while (std::getline(words, word, ',')) {
        // "rw,errors=remount-ro" becomes "errors=remount-ro".
        if (word == "rw" || word == "ro")
            continue;
        data += (data.empty() ? "" : ",") + word;
    }
    return data;
}

bool UnmountOne(const MountEntry& mount) {
    const std::string& device = mount.device;
    UdisksResult result;
    // UDisks2 is tried first whenever there is a device; a success is recorded for FinishVolume.
    if (!device.empty()) {
        result = UdisksUnmount(device);
        if (result.Ok()) {
            g_unmounted.push_back({mount, true});
            return true;
        }
    } else {
        result.status = UdisksStatus::NotFound;
        result.message = "no block device";
    }
    // Only where UDisks2 is absent, as root: the kernel's own unmount.
    const bool noUdisks = result.status == UdisksStatus::NoBus ||
                          result.status == UdisksStatus::NoService || device.empty();
    // Any other UDisks2 failure, such as a refusal, is reported as it is and the kernel is not
    // tried. umount2 with no flags fails on a busy mount rather than detaching it.
    if (noUdisks && geteuid() == 0) {
        if (::umount2(mount.mountPoint.c_str(), 0) == 0) {
            g_unmounted.push_back({mount, false});
            return true;
        }
        std::fprintf(stderr, "ravelin-cli: could not unmount %s: %s\n",
                     Printable(mount.mountPoint).c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(stderr, "ravelin-cli: could not unmount %s: %s\n",
                 Printable(mount.mountPoint).c_str(),
                 noUdisks ? "UDisks2 is not running, and only root may unmount without it."
                          : DescribeUdisksResult(result).c_str());
    return false;
}

void MountAgain(const Unmounted& volume) {
    const MountEntry& mount = volume.mount;
    std::string where = mount.mountPoint;
    std::string error;
    // A UDisks2 unmount is undone through UDisks2, which picks the mount point; where is passed to
    // UdisksMount as a non-const string and is what gets printed. A kernel unmount is undone by
    // mount(2), with flags and data rebuilt from the recorded options.
    if (volume.throughUdisks) {
        const UdisksResult result = UdisksMount(mount.device, where);
        if (!result.Ok())
            error = DescribeUdisksResult(result);
    } else if (::mount(mount.source.c_str(), mount.mountPoint.c_str(), mount.fsType.c_str(),
                       MountFlags(mount.mountOptions),
                       MountData(mount.superOptions).c_str()) != 0) {
        error = std::strerror(errno);
    }
    const std::string name = mount.device.empty() ? mount.source : mount.device;
    if (error.empty())
        std::fprintf(stderr, "ravelin-cli: mounted %s again at %s\n", Printable(name).c_str(),
                     Printable(where).c_str());
    else
        std::fprintf(stderr, "ravelin-cli: could not mount %s again: %s\n", Printable(name).c_str(),
                     error.c_str());
}

} // namespace

void PrintMountedRefusal(const std::string& path, const std::string& mountPoint) {
    std::fprintf(stderr,
                 "ravelin-cli: %s is mounted at %s: add --unmount (it is mounted again after), or "
                 "unmount it first\n",
                 Printable(path).c_str(), Printable(mountPoint).c_str());
}

bool PrepareVolume(std::string& path) {
    struct stat info {};
    // A folder stands only for the volume mounted there; with --unmount, the command then works on
    // that device.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        const std::string device = DeviceMountedAt(path);
        if (device.empty())
            return true; // any other folder: the open says what it is
        if (!UnmountRequested()) {
            std::fprintf(stderr,
                         "ravelin-cli: %s is where %s is mounted: add --unmount to unmount it "
                         "for the command and mount it again after, or unmount it and give %s\n",
                         Printable(path).c_str(), Printable(device).c_str(),
                         Printable(device).c_str());
            return false;
        }
        path = device;
    }
    const std::string target = Underlying(path);
    // g_device is set here, before any unmount, so it names the device even after its mounts are
    // gone.
    if (::stat(target.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
        g_device = target;
    std::vector<MountEntry> mounts = MountsOf(target);
    if (mounts.empty())
        return true;
    if (!UnmountRequested()) {
        PrintMountedRefusal(path, mounts.front().mountPoint);
        return false;
    }
    // One mount at a time, looking again after each: UDisks2 unmounts a device wherever it is,
    // and a folder may hold more than one mount.
    for (int round = 0; round < 16 && !mounts.empty(); ++round) {
        // At most 16 rounds. After a failed unmount the command stops, and what was unmounted so
        // far stays in g_unmounted for FinishVolume to mount again.
        if (!UnmountOne(mounts.front()))
            return false;
        if (ShowsProgress())
            std::fprintf(stderr, "ravelin-cli: unmounted %s from %s\n",
                         Printable(mounts.front().device.empty() ? mounts.front().source
                                                                 : mounts.front().device)
                             .c_str(),
                         Printable(mounts.front().mountPoint).c_str());
        // Looking again picks up mounts the last unmount left, such as another mount of the same
        // device, and drops those it removed.
        mounts = MountsOf(target);
    }
    // A volume still mounted after 16 rounds is refused rather than worked on while mounted.
    if (!mounts.empty()) {
        std::fprintf(stderr, "ravelin-cli: %s is still mounted at %s\n", Printable(path).c_str(),
                     Printable(mounts.front().mountPoint).c_str());
        return false;
    }
    return true;
}

int FinishVolume(int status) {
    // Power-off is tried only when the command succeeded; after a failure the drive stays on and
    // its volumes are mounted again.
    if (EjectRequested() && status == kExitOk) {
        if (g_device.empty()) {
            std::fprintf(stderr, "ravelin-cli: --eject: there is no drive to power off (an "
                                 "image file)\n");
            return kExitFailure;
        }
        const UdisksResult result = UdisksPowerOff(g_device);
        if (result.Ok()) {
            std::fprintf(stderr, "ravelin-cli: powered off the drive of %s: it can be unplugged\n",
                         Printable(g_device).c_str());
            // A powered-off drive has nothing left to mount, so the record is dropped and the
            // status kept.
            g_unmounted.clear();
            return status;
        }
        std::fprintf(stderr, "ravelin-cli: could not power off the drive of %s: %s\n",
                     Printable(g_device).c_str(), DescribeUdisksResult(result).c_str());
        // A failed power-off turns the status into a failure and falls through, so the volumes are
        // mounted again.
        status = kExitFailure;
    }
    // Mounted again in the order they were unmounted: the first was the one the user saw.
    std::vector<std::string> mountedByUdisks;
    // Each kernel unmount is undone, but only the first UDisks2 entry of each device is: a device
    // unmounted from two folders is mounted once.
    for (const Unmounted& volume : g_unmounted) {
        // UDisks2 mounts a device once, where it chooses.
        if (volume.throughUdisks) {
            if (std::find(mountedByUdisks.begin(), mountedByUdisks.end(), volume.mount.device) !=
                mountedByUdisks.end())
                continue;
            mountedByUdisks.push_back(volume.mount.device);
        }
        MountAgain(volume);
    }
    // Emptied so that a second call mounts nothing twice.
    g_unmounted.clear();
    return status;
}
