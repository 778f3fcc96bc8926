/*
 * Turns a failed or wrong PATH into advice on stderr. RefuseFolderPath catches a folder before any
 * open and names the mount that holds it. PrintOpenHints runs after an open has failed and tries
 * three hints in order: a partition listing of a whole-disk image, the refusal for a mounted
 * device, and a permission hint drawn from the error text. Each mount lookup reads the live mount
 * table again.
 */
#include "cli/open_hints.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/mount_table.h"
#include "cli/terminal_text.h"
#include "cli/volume_mounts.h"
#include "platform/partition_table.h"

bool RefuseFolderPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    char resolved[PATH_MAX];
    // realpath resolves links and relative parts, which FindMountOf needs; when it fails, the path
    // is used as given.
    const std::string folder = ::realpath(path.c_str(), resolved) ? resolved : path;
    const std::vector<Mount> mounts = ReadMountTable();
    const Mount* mount = FindMountOf(mounts, folder);
    // A folder outside every listed mount only gets the plain refusal.
    if (!mount) {
        std::fprintf(stderr,
                     "ravelin-cli: %s is a folder, not a device or image.\n"
                     "  Give the device of the FAT volume (e.g. /dev/sdb1) or an image file.\n",
                     Printable(path).c_str());
        return true;
    }
    std::fprintf(stderr,
                 "ravelin-cli: %s is a folder of the mounted file system %s (%s, mounted at %s).\n"
                 "  The device must be unmounted first: umount %s\n"
                 "  Then give the device itself: %s\n",
                 Printable(path).c_str(), Printable(mount->source).c_str(),
                 Printable(mount->fsType).c_str(), Printable(mount->mountPoint).c_str(),
                 Printable(mount->mountPoint).c_str(), Printable(mount->source).c_str());
    return true;
}

namespace {

// A whole-disk image (or a partition of one that it does not have): its partitions, and how
// to open one. True when the image has a partition table.
bool PrintPartitions(const std::string& path) {
    std::string image = path;
    unsigned wanted = 0;
    struct stat info {};
    // A PATH that exists is read as the image itself, with no partition wanted. A PATH that does
    // not exist may still split into an existing image and a wanted partition number, and that
    // number then selects the "has no partition N" message.
    if (::stat(path.c_str(), &info) != 0 && !SplitPartitionPath(path, image, wanted))
        return false;
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat imageInfo {};
    std::vector<PartitionEntry> partitions;
    // Only a regular file is read for a partition table; a block device or a failed fstat leaves
    // the list empty, so nothing is listed.
    if (::fstat(fd, &imageInfo) == 0 && S_ISREG(imageInfo.st_mode))
        partitions = ReadPartitionTable(fd, static_cast<uint64_t>(imageInfo.st_size));
    ::close(fd);
    if (partitions.empty())
        return false;
    if (wanted != 0)
        std::fprintf(stderr, "ravelin-cli: %s has no partition %u. Its partitions:\n",
                     Printable(image).c_str(), wanted);
    else
        std::fprintf(stderr, "ravelin-cli: %s is a whole-disk image with a partition table:\n",
                     Printable(image).c_str());
    for (const PartitionEntry& entry : partitions)
        std::fprintf(stderr, "  %3u  %-22s %10s  from sector %llu\n", entry.number,
                     Printable(entry.type).c_str(), FormatPartitionSize(entry).c_str(),
                     static_cast<unsigned long long>(entry.firstSector));
    std::fprintf(stderr, "  Open one with --partition N (or %s@N).\n", Printable(image).c_str());
    return true;
}

} // namespace

void PrintOpenHints(const std::string& path, const std::string& errorText) {
    if (PrintPartitions(path))
        return;
    const std::vector<Mount> mounts = ReadMountTable();
    // Only the first mount of the device is reported.
    for (const Mount* mount : FindMountsOfDevice(mounts, path)) {
        PrintMountedRefusal(path, mount->mountPoint);
        return;
    }
    // The permission hint rests on the error text containing the system's "Permission denied"
    // message; any other error gets no hint.
    if (errorText.find("Permission denied") != std::string::npos) {
        std::fprintf(stderr,
                     "ravelin-cli: opening %s needs more rights: run ravelin-cli as root (sudo),\n"
                     "  or as a member of the disk group (sudo usermod -aG disk $USER, then log in "
                     "again),\n"
                     "  or start UDisks2 (udisks2.service), so that polkit can let you open it.\n",
                     Printable(path).c_str());
    }
}
