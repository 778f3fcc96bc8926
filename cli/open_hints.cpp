#include "cli/open_hints.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "cli/mount_table.h"
#include "cli/terminal_text.h"

bool RefuseFolderPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    char resolved[PATH_MAX];
    const std::string folder = ::realpath(path.c_str(), resolved) ? resolved : path;
    const std::vector<Mount> mounts = ReadMountTable();
    const Mount* mount = FindMountOf(mounts, folder);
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

void PrintOpenHints(const std::string& path, const std::string& errorText) {
    const std::vector<Mount> mounts = ReadMountTable();
    for (const Mount* mount : FindMountsOfDevice(mounts, path)) {
        std::fprintf(stderr,
                     "ravelin-cli: %s is mounted at %s; it must be unmounted first: umount %s\n",
                     Printable(path).c_str(), Printable(mount->mountPoint).c_str(),
                     Printable(mount->mountPoint).c_str());
        return;
    }
    if (errorText.find("Permission denied") != std::string::npos) {
        std::fprintf(stderr,
                     "ravelin-cli: opening %s needs more rights: run ravelin-cli as root (sudo),\n"
                     "  or as a member of the disk group (sudo usermod -aG disk $USER, then log in "
                     "again).\n",
                     Printable(path).c_str());
    }
}
