/*
 * Finds the mounts of a block device or an image file by reading /proc/self/mountinfo into
 * MountEntry records and matching each one against a Target. A mount matches by its device number,
 * by a stat of its source path or, for FUSE mounts, by the command line of a running process.
 * MountsOf chooses by the kind of file at the path. MountsOfFile first gathers the mounts of each
 * loop device over the file, and of their partitions, found through LoopDevicesOver, and then the
 * mounts served straight from the file. Each MountsOfTarget call reads the process list at most
 * once, and only when a FUSE mount fails the cheaper checks.
 */
#include "platform/mounts.h"

#include "platform/loop_backing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Octal escapes of mountinfo fields ("\040" is a space).
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits: "\040" gives char 32, and i skips past
        // the digits. A backslash that is not followed by three octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// What a mount must be of: a block device (by device number) or a file (by device and inode).
struct Target {
    // Chooses which fields IsTarget compares: the file's device and inode when set, or the block
    // device's st_rdev when not.
    bool file = false;
    uint64_t deviceNumber = 0; // a block device's st_rdev
    dev_t fileDevice = 0;      // a file's st_dev and st_ino
    ino_t fileInode = 0;
};

// An empty path, or one that stat fails on, matches nothing. stat follows symbolic links, so a
// link to the device or file matches as well.
bool IsTarget(const std::string& path, const Target& target) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    if (target.file)
        return S_ISREG(info.st_mode) && info.st_dev == target.fileDevice &&
               info.st_ino == target.fileInode;
    return S_ISBLK(info.st_mode) && static_cast<uint64_t>(info.st_rdev) == target.deviceNumber;
}

// A lone "/" is kept. "/mnt/x//" becomes "/mnt/x", so arguments compare equal to mountinfo's mount
// points.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The command lines of the running processes, each argument made absolute against the
// process's folder where that can be read (a relative argument of another user's process is
// kept as it is, and matches nothing).
std::vector<std::vector<std::string>> ProcessArguments() {
    std::vector<std::vector<std::string>> processes;
    DIR* proc = opendir("/proc");
    if (!proc)
        return processes;
    // Only all-digit entries are processes. An empty cmdline, as a kernel thread or an unreadable
    // process gives, is skipped.
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        if (all.empty())
            continue;
        char cwd[PATH_MAX];
        // readlink does not add a terminator, so the string is built from the length it returns.
        // On failure, folder stays empty and relative arguments are left unchanged.
        const ssize_t cwdLength = ::readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd);
        const std::string folder =
            cwdLength > 0 ? std::string(cwd, static_cast<size_t>(cwdLength)) : std::string();
        std::vector<std::string> args;
        std::istringstream parts(all);
        std::string arg;
        while (std::getline(parts, arg, '\0')) {
            // An argument starting with '-' is taken as an option and is not joined. For example,
            // "img" run from /home/u becomes "/home/u/img".
            if (!arg.empty() && arg[0] != '/' && arg[0] != '-' && !folder.empty())
                arg = folder + "/" + arg;
            args.push_back(WithoutTrailingSlashes(arg));
        }
        processes.push_back(std::move(args));
    }
    closedir(proc);
    return processes;
}

// A FUSE mount whose source names nothing we can stat: does a process hold both its mount
// point and the target among its arguments (a daemon started as "fusefat DEVICE FOLDER")?
bool FuseDaemonServes(const MountEntry& mount, const Target& target,
                      const std::vector<std::vector<std::string>>& processes) {
    for (const std::vector<std::string>& args : processes) {
        bool hasMountPoint = false, hasTarget = false;
        // Index 0, the program itself, is skipped. The mount point and the target may be any later
        // arguments, in either order.
        for (size_t i = 1; i < args.size(); ++i) {
            hasMountPoint = hasMountPoint || args[i] == mount.mountPoint;
            hasTarget = hasTarget || IsTarget(args[i], target);
        }
        if (hasMountPoint && hasTarget)
            return true;
    }
    return false;
}

bool IsFuse(const MountEntry& mount) {
    return mount.fsType == "fuse" || mount.fsType == "fuseblk" ||
           mount.fsType.rfind("fuse.", 0) == 0;
}

std::vector<MountEntry> MountsOfTarget(const Target& target, const std::string& device) {
    std::vector<MountEntry> found;
    std::vector<std::vector<std::string>> processes;
    bool processesRead = false;
    for (MountEntry& mount : ReadMountEntries()) {
        // A kernel mount of a block device carries that device's number in mountinfo. A file
        // target never matches this way.
        bool match = !target.file && mount.deviceNumber == target.deviceNumber;
        // Only an absolute source is passed to stat, so a source such as "tmpfs" or "fusefat"
        // costs no system call.
        if (!match && mount.source.size() > 1 && mount.source[0] == '/')
            match = IsTarget(mount.source, target);
        if (!match && IsFuse(mount)) {
            if (!processesRead) {
                processes = ProcessArguments();
                processesRead = true;
            }
            match = FuseDaemonServes(mount, target, processes);
        }
        if (match) {
            // Records the device path the caller passed: "/dev/loopN" from MountsOfFile, or empty
            // for mounts served straight from a file.
            mount.device = device;
            found.push_back(std::move(mount));
        }
    }
    return found;
}

} // namespace

// A line is dropped when it has fewer than six fields before "-" or lacks a type and source after
// it. Missing super options are left empty.
std::vector<MountEntry> ParseMountEntries(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point mount-options [optional...] - type source
        // super-options
        std::istringstream fields(line);
        std::vector<std::string> before;
        std::string field;
        // The number of optional fields varies, so fields are collected up to the lone "-"
        // separator.
        while (fields >> field && field != "-")
            before.push_back(field);
        MountEntry mount;
        if (before.size() < 6 || !(fields >> mount.fsType >> mount.source))
            continue;
        fields >> mount.superOptions;
        unsigned major = 0, minor = 0;
        // before[2] is "major:minor". For example, "8:17" gives makedev(8, 17). If it does not
        // parse, deviceNumber stays 0.
        if (std::sscanf(before[2].c_str(), "%u:%u", &major, &minor) == 2)
            mount.deviceNumber = makedev(major, minor);
        mount.mountPoint = Unescape(before[4]);
        mount.mountOptions = before[5];
        mount.source = Unescape(mount.source);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

// An unreadable file gives empty text, and so no mounts.
std::vector<MountEntry> ReadMountEntries() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountEntries(text.str());
}

std::vector<MountEntry> MountsOfDevice(uint64_t deviceNumber, const std::string& devicePath) {
    Target target;
    target.deviceNumber = deviceNumber;
    return MountsOfTarget(target, devicePath);
}

// Mounts through loop devices come first, then mounts of the file itself. A path that is not a
// regular file still returns whatever loop mounts were found.
std::vector<MountEntry> MountsOfFile(const std::string& path) {
    std::vector<MountEntry> found;
    for (const LoopOverFile& loop : LoopDevicesOver(path))
        for (MountEntry& mount : MountsOfDevice(loop.deviceNumber, "/dev/" + loop.name))
            found.push_back(std::move(mount));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return found;
    Target target;
    target.file = true;
    target.fileDevice = info.st_dev;
    target.fileInode = info.st_ino;
    for (MountEntry& mount : MountsOfTarget(target, ""))
        found.push_back(std::move(mount));
    return found;
}

std::vector<MountEntry> MountsOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    // A block device's own number is its st_rdev, not its st_dev.
    if (S_ISBLK(info.st_mode))
        return MountsOfDevice(info.st_rdev, path);
    if (S_ISREG(info.st_mode))
        return MountsOfFile(path);
    return {};
}
