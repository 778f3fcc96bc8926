/*
 * Finds and locks the files behind loop devices through sysfs. LoopBackingFile resolves a device
 * number's /sys/dev/block link, climbs from a partition to its disk and reads loop/backing_file,
 * and LockLoopBackingFile takes a non-blocking flock on that file. LoopDevicesOver scans
 * /sys/block for loop devices whose backing file is the same inode as a given path, listing each
 * with its partitions. IsFileHeldThroughLoop reports whether any of those is mounted or held with
 * O_EXCL.
 */
#include "platform/loop_backing.h"

#include "platform/block_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

std::string ReadLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    // A missing or unreadable file yields an empty string, which the callers treat as no backing
    // file.
    std::getline(in, line);
    return line;
}

bool ParseDeviceNumber(const std::string& text, uint64_t& number) {
    unsigned major = 0, minor = 0;
    // sysfs dev files hold "major:minor", for example "7:0".
    if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    number = makedev(major, minor);
    return true;
}

bool SameFile(const std::string& a, const struct stat& b) {
    struct stat info {};
    // Device and inode are compared, so another name or hard link of the same file matches; an
    // empty path never does.
    return !a.empty() && ::stat(a.c_str(), &info) == 0 && info.st_dev == b.st_dev &&
           info.st_ino == b.st_ino;
}

std::vector<std::string> Partitions(const std::string& loopName) {
    std::vector<std::string> names;
    DIR* dir = opendir(("/sys/block/" + loopName).c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Only entries named with the loop name plus "p", such as loop0p1, are taken as its
        // partitions.
        if (name.rfind(loopName + "p", 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// True when an O_EXCL open of /dev/<name> is refused: someone holds the device exclusively.
bool IsClaimed(const std::string& name, uint64_t number) {
    const std::string node = "/dev/" + name;
    struct stat info {};
    // The node must be a block device with exactly this number; a missing or different /dev entry
    // counts as not claimed.
    if (::stat(node.c_str(), &info) != 0 || !S_ISBLK(info.st_mode) || info.st_rdev != number)
        return false; // no node of our own to try
    // O_NONBLOCK keeps the open from waiting; a successful open proves no exclusive holder and is
    // closed at once.
    int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Other errors, such as lacking permission to open the node, give false.
    return errno == EBUSY;
}

} // namespace

std::string LoopBackingFile(uint64_t deviceNumber) {
    const std::string link = "/sys/dev/block/" + std::to_string(major(deviceNumber)) + ":" +
                             std::to_string(minor(deviceNumber));
    char resolved[PATH_MAX];
    // A device number with no sysfs link yields an empty result, as for a device that is not a
    // loop device.
    if (!realpath(link.c_str(), resolved))
        return {};
    std::string base = resolved;
    // A partition's folder lies inside its disk's folder, which has the loop attributes.
    if (::access((base + "/partition").c_str(), F_OK) == 0)
        base = base.substr(0, base.rfind('/'));
    return ReadLine(base + "/loop/backing_file");
}

bool LockLoopBackingFile(uint64_t deviceNumber, int& lockFd) {
    lockFd = -1;
    const std::string backing = LoopBackingFile(deviceNumber);
    // No backing file means there is nothing to lock, which counts as success with lockFd -1.
    if (backing.empty())
        return true;
    // A backing file that was deleted or lies outside our view cannot be opened by anyone
    // else by its name either.
    int fd = ::open(backing.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere is reported as EBUSY, like the other refusals of exclusive use.
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = error;
        return false;
    }
    // The caller owns lockFd; closing it releases the flock.
    lockFd = fd;
    return true;
}

std::vector<LoopOverFile> LoopDevicesOver(const std::string& path) {
    std::vector<LoopOverFile> loops;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return loops;
    DIR* dir = opendir("/sys/block");
    if (!dir)
        return loops;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("loop", 0) != 0)
            continue;
        const std::string base = "/sys/block/" + name;
        // A non-loop or detached device reads as empty and is skipped by SameFile.
        if (!SameFile(ReadLine(base + "/loop/backing_file"), file))
            continue;
        // The whole device, then each partition: claiming the whole device does not claim
        // its partitions.
        std::vector<std::string> names{name};
        for (const std::string& part : Partitions(name))
            names.push_back(part);
        for (const std::string& device : names) {
            // Partition folders lie inside the disk's /sys/block folder.
            const std::string folder = device == name ? base : base + "/" + device;
            uint64_t number = 0;
            if (ParseDeviceNumber(ReadLine(folder + "/dev"), number))
                loops.push_back({device, number});
        }
    }
    closedir(dir);
    return loops;
}

bool IsFileHeldThroughLoop(const std::string& path) {
    for (const LoopOverFile& loop : LoopDevicesOver(path))
        if (IsDeviceMounted(loop.deviceNumber) || IsClaimed(loop.name, loop.deviceNumber))
            return true;
    return false;
}
