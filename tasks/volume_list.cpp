/*
 * Lists block devices through libudev and keeps only those with a size and a known file system,
 * grouped under their whole disk. For each partition or whole-disk device it fills a VolumeInfo
 * with size, file-system type, label, version, partition number and mount point, then finds or
 * creates the DiskInfo of its parent disk and appends the volume there, so a disk without such a
 * volume is left out. Kind, model and sector size come from sysfs attributes; mount points come
 * from /proc/self/mountinfo, matched by device number.
 */
#include "tasks/volume_list.h"

#include <blkid/blkid.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// One deleter with an overload per libudev type lets UdevPtr own any of the three, dropping its
// reference when it goes out of scope.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string Text(const char* value) {
    return value ? value : "";
}

// A missing attribute reads as 0, and so does text that strtoull cannot read.
uint64_t SysNumber(udev_device* device, const char* attribute) {
    const char* value = udev_device_get_sysattr_value(device, attribute);
    return value ? std::strtoull(value, nullptr, 10) : 0;
}

// A sysfs text attribute without its padding blanks.
std::string SysText(udev_device* device, const char* attribute) {
    std::string text = Text(udev_device_get_sysattr_value(device, attribute));
    // Example: "  X1 \n" becomes "X1"; an attribute that is absent or all blanks becomes empty.
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// What the user knows the disk by: its vendor and model, or a loop device's backing file.
std::string ModelOf(udev_device* disk) {
    const std::string backing = SysText(disk, "loop/backing_file");
    if (!backing.empty()) {
        return backing;
    }
    const std::string vendor = SysText(disk, "device/vendor");
    const std::string model = SysText(disk, "device/model");
    // Vendor "VEND" with model "VEND X1" gives "VEND X1", with model "X1" also gives "VEND X1",
    // and with no model gives "VEND".
    if (vendor.empty() || model.starts_with(vendor)) {
        return model;
    }
    return model.empty() ? vendor : vendor + " " + model;
}

DiskKind KindOf(udev_device* disk) {
    const std::string name = Text(udev_device_get_sysname(disk));
    // Name prefixes are tested first, so a loop or memory device is never reported as CD-ROM or
    // removable.
    if (name.starts_with("loop")) {
        return DiskKind::Loop;
    }
    if (name.starts_with("ram") || name.starts_with("zram")) {
        return DiskKind::Memory;
    }
    if (name.starts_with("sr") || udev_device_get_property_value(disk, "ID_CDROM")) {
        return DiskKind::CdRom;
    }
    return SysNumber(disk, "removable") != 0 ? DiskKind::Removable : DiskKind::Fixed;
}

// The file-system type and label: the udev database's, else libblkid's probe (which needs
// read access to the device). False when neither knows of a file system.
bool ProbeFileSystem(udev_device* device, VolumeInfo& volume) {
    const char* usage = udev_device_get_property_value(device, "ID_FS_USAGE");
    const char* type = udev_device_get_property_value(device, "ID_FS_TYPE");
    // A type from the udev database is taken as is; the volume is then kept unless ID_FS_USAGE
    // names something other than "filesystem".
    if (type && *type) {
        volume.fsType = type;
        volume.label = Text(udev_device_get_property_value(device, "ID_FS_LABEL"));
        volume.fsVersion = Text(udev_device_get_property_value(device, "ID_FS_VERSION"));
        return !usage || std::strcmp(usage, "filesystem") == 0;
    }
    blkid_probe probe = blkid_new_probe_from_filename(volume.devicePath.c_str());
    if (!probe) {
        return false;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL |
                                                 BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
    bool found = false;
    // blkid_do_safeprobe returns 0 only for one unambiguous result; nothing found, an ambiguous
    // probe or an error all leave found false.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "USAGE", &value, nullptr) == 0 && value &&
            std::strcmp(value, "filesystem") != 0) {
            found = false;
        } else if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) {
            volume.fsType = value;
            found = true;
            if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value) {
                volume.label = value;
            }
            if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0 && value) {
                volume.fsVersion = value;
            }
        }
    }
    blkid_free_probe(probe);
    return found;
}

// The pointer points into disks and stays valid only until the next push_back, so ListDisks uses
// it at once.
DiskInfo* FindDisk(std::vector<DiskInfo>& disks, const std::string& sysName) {
    for (DiskInfo& disk : disks) {
        if (disk.sysName == sysName) {
            return &disk;
        }
    }
    return nullptr;
}

DiskInfo MakeDisk(udev_device* disk) {
    DiskInfo info;
    info.devicePath = Text(udev_device_get_devnode(disk));
    info.sysName = Text(udev_device_get_sysname(disk));
    info.kind = KindOf(disk);
    info.model = ModelOf(disk);
    info.bytesPerSector = static_cast<uint32_t>(SysNumber(disk, "queue/logical_block_size"));
    // sysfs counts sizes in 512-byte units whatever the sector size.
    info.sizeBytes = SysNumber(disk, "size") * 512;
    return info;
}

} // namespace

std::vector<DiskInfo> ListDisks() {
    std::vector<DiskInfo> disks;
    UdevPtr<udev> context(udev_new());
    if (!context) {
        return disks;
    }
    UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) {
        return disks;
    }
    udev_enumerate_add_match_subsystem(enumeration.get(), "block");
    udev_enumerate_scan_devices(enumeration.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // Devices without a device node are skipped: there is nothing to probe or mount.
        if (!device || !udev_device_get_devnode(device.get())) {
            continue;
        }
        const std::string devType = Text(udev_device_get_devtype(device.get()));
        // A whole disk is its own parent, so an unpartitioned disk holding a file system lists
        // itself as one volume. A partition's parent belongs to device and is freed with it, so it
        // is used only within this iteration.
        udev_device* disk =
            devType == "disk"
                ? device.get()
                : udev_device_get_parent_with_subsystem_devtype(device.get(), "block", "disk");
        if (!disk || (devType != "disk" && devType != "partition")) {
            continue;
        }
        VolumeInfo volume;
        volume.devicePath = Text(udev_device_get_devnode(device.get()));
        volume.sizeBytes = SysNumber(device.get(), "size") * 512;
        // Empty drives (card readers without a card, unused loop devices) have no size.
        if (volume.sizeBytes == 0 || !ProbeFileSystem(device.get(), volume)) {
            continue;
        }
        if (devType == "partition") {
            volume.partitionNumber = static_cast<int32_t>(SysNumber(device.get(), "partition"));
        }
        volume.mountPoint = MountPointOf(volume.devicePath);
        const std::string diskName = Text(udev_device_get_sysname(disk));
        // Disks are added in the order their first volume is met.
        DiskInfo* owner = FindDisk(disks, diskName);
        if (!owner) {
            disks.push_back(MakeDisk(disk));
            owner = &disks.back();
        }
        owner->volumes.push_back(std::move(volume));
    }
    return disks;
}

std::string MountPointOf(const std::string& devicePath) {
    struct stat status {};
    // Only a block device node is looked up; mountinfo is then searched for its major:minor pair,
    // such as "8:1".
    if (devicePath.empty() || stat(devicePath.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        return {};
    }
    std::ifstream mountInfo("/proc/self/mountinfo");
    std::string line;
    const std::string wanted =
        std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    while (std::getline(mountInfo, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint;
        // The third field is major:minor and the fifth the mount point; the first matching line
        // wins, so a device mounted twice reports the mount point listed first.
        fields >> id >> parent >> number >> root >> mountPoint;
        if (number != wanted) {
            continue;
        }
        // mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
        std::string decoded;
        for (size_t i = 0; i < mountPoint.size(); ++i) {
            // Example: "/media/my\040disk" becomes "/media/my disk"; a backslash with fewer than
            // three characters after it is kept as written.
            if (mountPoint[i] == '\\' && i + 3 < mountPoint.size()) {
                decoded +=
                    static_cast<char>(std::strtol(mountPoint.substr(i + 1, 3).c_str(), nullptr, 8));
                i += 3;
            } else {
                decoded += mountPoint[i];
            }
        }
        return decoded;
    }
    return {};
}
