/*
 * Wraps one open descriptor on a block device or a disk-image file, with positioned reads and
 * writes, an exclusive lock and cache control. If the device node is not accessible, Open falls
 * back to a descriptor brokered by UDisks2. If the path does not exist, it tries a partition
 * inside an image, which shifts every read and write by windowStart and limits it to the
 * partition's size. Lock needs a successful open, and Close releases the lock before closing
 * descriptors. Every failure goes through Fail, which leaves the reason in lastError and errno.
 */
#include "platform/block_device.h"

#include "platform/partition_table.h"

#include "platform/fd_io.h"
#include "platform/loop_backing.h"
#include "platform/mounts.h"
#include "platform/udisks.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Returns false when the file is missing or does not start with a number.
bool ReadSysfsNumber(const std::string& file, uint64_t& value) {
    std::ifstream in(file);
    return static_cast<bool>(in >> value);
}

} // namespace

bool IsDeviceMounted(uint64_t deviceNumber) {
    return !MountsOfDevice(deviceNumber, "").empty();
}

BlockDevice::~BlockDevice() {
    Close();
}

BlockDevice::BlockDevice(BlockDevice&& other) noexcept {
    *this = std::move(other);
}

// The source ends with all descriptors at -1 and unlocked, so its Close or destructor releases
// nothing the new owner holds.
BlockDevice& BlockDevice::operator=(BlockDevice&& other) noexcept {
    if (this != &other) {
        Close();
        fd = other.fd;
        exclusiveFd = other.exclusiveFd;
        backingLockFd = other.backingLockFd;
        directFd = other.directFd;
        blockDevice = other.blockDevice;
        brokered = other.brokered;
        udisksResult = std::move(other.udisksResult);
        locked = other.locked;
        cacheDropped = other.cacheDropped;
        size = other.size;
        windowStart = other.windowStart;
        imagePath = std::move(other.imagePath);
        lastError = other.lastError;
        path = std::move(other.path);
        other.fd = other.exclusiveFd = other.backingLockFd = other.directFd = -1;
        other.locked = false;
    }
    return *this;
}

bool BlockDevice::Fail(int error) {
    // An error of 0 becomes EIO, so a failure always carries a nonzero code. Returning false lets
    // callers write return Fail(...).
    lastError = error ? error : EIO;
    errno = lastError;
    return false;
}

bool BlockDevice::Open(const std::string& devicePath) {
    return OpenWithFlags(devicePath, O_RDWR);
}

bool BlockDevice::OpenReadOnly(const std::string& devicePath) {
    return OpenWithFlags(devicePath, O_RDONLY);
}

bool BlockDevice::OpenWithFlags(const std::string& devicePath, int flags) {
    // Closes first: reopening discards the previous descriptor, lock and window.
    Close();
    // O_NONBLOCK only for the open itself, so a FIFO can never hang us.
    int handle = ::open(devicePath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A path that does not exist is tried as a partition inside an image file.
    if (handle < 0 && errno == ENOENT)
        return OpenPartitionOfImage(devicePath, flags);
    brokered = false;
    udisksResult = UdisksResult{};
    if (handle < 0 && (errno == EACCES || errno == EPERM)) {
        // errno is saved before the UDisks2 attempt, which can overwrite it. A busy answer is
        // reported as EBUSY, anything else as the original access error.
        const int error = errno;
        if (!OpenThroughUdisks(devicePath, flags, handle))
            return Fail(udisksResult.status == UdisksStatus::Busy ? EBUSY : error);
    }
    if (handle < 0)
        return Fail(errno);
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        int error = errno;
        ::close(handle);
        return Fail(error);
    }
    // Only regular files and block devices are accepted: a directory gives EISDIR, anything else,
    // such as a FIFO, gives ENOTBLK.
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        ::close(handle);
        return Fail(S_ISDIR(info.st_mode) ? EISDIR : ENOTBLK);
    }
    int current = fcntl(handle, F_GETFL);
    if (current >= 0)
        fcntl(handle, F_SETFL, current & ~O_NONBLOCK);
    blockDevice = S_ISBLK(info.st_mode);
    size = static_cast<uint64_t>(info.st_size);
    // For a block device st_size is not its capacity, so the size comes from BLKGETSIZE64.
    if (blockDevice && ioctl(handle, BLKGETSIZE64, &size) != 0) {
        const int error = errno;
        ::close(handle);
        return Fail(error);
    }
    fd = handle;
    path = devicePath;
    cacheDropped = true;
    lastError = 0;
    return true;
}

bool BlockDevice::OpenThroughUdisks(const std::string& devicePath, int flags, int& handle) {
    handle = -1;
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return false; // only devices: an image file's permissions are the user's own
    // UDisks2 opens the device for us where polkit allows it. O_EXCL already here, since the
    // descriptor cannot be reopened exclusively later: Lock() relies on it.
    udisksResult = UdisksOpenDevice(devicePath, (flags & O_ACCMODE) == O_RDWR, true, handle);
    // brokered marks a descriptor that cannot be reopened by its path; Lock and ReadUncached
    // branch on it.
    brokered = udisksResult.Ok();
    return brokered;
}

bool BlockDevice::OpenPartitionOfImage(const std::string& devicePath, int flags) {
    std::string image;
    unsigned number = 0;
    if (!SplitPartitionPath(devicePath, image, number) || !OpenWithFlags(image, flags))
        return Fail(ENOENT);
    // A disk's partitions have devices of their own (/dev/sdb2): only an image is windowed.
    if (blockDevice) {
        Close();
        return Fail(ENOENT);
    }
    for (const PartitionEntry& entry : ReadPartitionTable(fd, size)) {
        if (entry.number == number) {
            // The window is set in kImageSectorSize units: windowStart and size become firstSector
            // and sectorCount times that size. Later reads and writes add windowStart.
            windowStart = entry.firstSector * kImageSectorSize;
            size = entry.sectorCount * kImageSectorSize;
            imagePath = image;
            path = devicePath;
            return true;
        }
    }
    // If no entry has that number, the image is closed again and ENXIO is reported.
    Close();
    return Fail(ENXIO);
}

void BlockDevice::Close() {
    // Unlock runs first because it closes the exclusive and backing-lock descriptors or releases
    // the flock on fd, which must still be open.
    if (locked)
        Unlock();
    if (exclusiveFd >= 0)
        ::close(exclusiveFd);
    if (directFd >= 0)
        ::close(directFd);
    if (fd >= 0)
        ::close(fd);
    fd = exclusiveFd = directFd = -1;
    windowStart = 0;
    imagePath.clear();
    locked = false;
    blockDevice = false;
    brokered = false;
}

bool BlockDevice::Lock() {
    if (fd < 0)
        return Fail(EBADF);
    // Locking twice succeeds without making a second claim.
    if (locked)
        return true;
    // Block devices are claimed by an O_EXCL open held in exclusiveFd; image files by a
    // non-blocking flock on fd.
    if (blockDevice) {
        struct stat info {};
        if (fstat(fd, &info) != 0)
            return Fail(errno);
        if (IsDeviceMounted(info.st_rdev))
            return Fail(EBUSY);
        // The kernel refuses an O_EXCL open of a block device while it is mounted or
        // claimed by another exclusive opener; holding it keeps others out. A descriptor from
        // UDisks2 was opened with O_EXCL and holds the claim itself.
        int handle = -1;
        if (!brokered) {
            handle = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
            if (handle < 0)
                return Fail(errno);
        }
        // A loop device and its image file are one volume: hold the image's lock too, so
        // that nobody writes the image meanwhile.
        if (!LockLoopBackingFile(info.st_rdev, backingLockFd)) {
            int error = errno;
            if (handle >= 0)
                ::close(handle);
            return Fail(error);
        }
        // exclusiveFd is set only after every step has succeeded, so a failure leaves nothing
        // held. For a brokered descriptor it stays -1.
        exclusiveFd = handle;
    } else {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
        // After the flock, so that a loop device locked through us meanwhile is seen either
        // by its held backing lock or here.
        const std::string& file = imagePath.empty() ? path : imagePath;
        // For a windowed partition the image file is checked, not the partition path. If the file
        // is busy, the flock is released again before failing.
        if (IsFileHeldThroughLoop(file) || !MountsOfFile(file).empty()) {
            flock(fd, LOCK_UN);
            return Fail(EBUSY);
        }
    }
    locked = true;
    return true;
}

bool BlockDevice::Unlock() {
    if (fd < 0)
        return Fail(EBADF);
    // Unlocking a device that is not locked fails with ENOLCK.
    if (!locked)
        return Fail(ENOLCK);
    if (blockDevice) {
        if (backingLockFd >= 0)
            ::close(backingLockFd);
        if (exclusiveFd >= 0)
            ::close(exclusiveFd);
        exclusiveFd = backingLockFd = -1;
    } else if (flock(fd, LOCK_UN) != 0) {
        return Fail(errno);
    }
    locked = false;
    return true;
}

bool BlockDevice::Flush() {
    if (fd < 0)
        return Fail(EBADF);
    // EINVAL and EROFS are tolerated, so a descriptor that does not support syncing still flushes
    // successfully.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return Fail(errno);
    return true;
}

bool BlockDevice::Dismount() {
    if (!Flush())
        return false;
    cacheDropped = true;
    // BLKFLSBUF drops the device's buffer cache. Without privilege the dismount still succeeds,
    // but cacheDropped turns false and lastError keeps the reason.
    if (blockDevice && ioctl(fd, BLKFLSBUF, 0) != 0) {
        if (errno != EACCES && errno != EPERM)
            return Fail(errno);
        cacheDropped = false;
        lastError = errno;
    }
    return true;
}

bool BlockDevice::GetSectorSize(uint32_t& bytesPerSector) {
    if (fd < 0)
        return Fail(EBADF);
    if (!blockDevice) {
        // Image files are always treated as having 512-byte sectors.
        bytesPerSector = 512;
        return true;
    }
    int logical = 0;
    if (ioctl(fd, BLKSSZGET, &logical) != 0)
        return Fail(errno);
    if (logical <= 0)
        return Fail(EINVAL);
    bytesPerSector = static_cast<uint32_t>(logical);
    return true;
}

bool BlockDevice::GetSize(uint64_t& bytes) {
    if (fd < 0)
        return Fail(EBADF);
    bytes = size;
    return true;
}

bool BlockDevice::GetPartitionInfo(PartitionInfo& info) {
    info = PartitionInfo{};
    if (fd < 0 || !blockDevice)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                      std::to_string(minor(st.st_rdev));
    uint64_t number = 0, start = 0, sectors = 0;
    if (!ReadSysfsNumber(sys + "/partition", number) || !ReadSysfsNumber(sys + "/start", start) ||
        !ReadSysfsNumber(sys + "/size", sectors))
        return false; // a whole disk or a device without a partition record
    uint32_t sectorSize = 512;
    if (!GetSectorSize(sectorSize))
        sectorSize = 512;
    info.partitionNumber = static_cast<uint32_t>(number);
    // sysfs counts start and size in 512-byte units whatever the sector size. Start 2048 gives
    // offset 1048576, and with 4096-byte sectors, 256 hidden sectors.
    info.startingOffset = static_cast<int64_t>(start * 512); // sysfs counts 512-byte units
    info.partitionLength = static_cast<int64_t>(sectors * 512);
    info.hiddenSectors = static_cast<uint32_t>(start * 512 / sectorSize);
    info.recognizedPartition = 1;

    // The partition type and boot flag come from the disk's partition table.
    dev_t disk = 0;
    // If the whole disk or its table cannot be probed, type and boot flag keep their reset values
    // and the call still succeeds.
    if (blkid_devno_to_wholedisk(st.st_rdev, nullptr, 0, &disk) == 0) {
        char* diskPath = blkid_devno_to_devname(disk);
        if (diskPath) {
            if (blkid_probe probe = blkid_new_probe_from_filename(diskPath)) {
                if (blkid_partlist list = blkid_probe_get_partitions(probe)) {
                    if (blkid_partition part =
                            blkid_partlist_devno_to_partition(list, st.st_rdev)) {
                        info.partitionType = static_cast<uint8_t>(blkid_partition_get_type(part));
                        info.bootIndicator = (blkid_partition_get_flags(part) & 0x80) ? 0x80 : 0;
                    }
                }
                // The partition list and partition belong to the probe and are freed with it; the
                // malloc'ed disk name is freed separately.
                blkid_free_probe(probe);
            }
            std::free(diskPath);
        }
    }
    return true;
}

bool BlockDevice::ReadAt(uint64_t offset, void* destination, size_t length) {
    if (fd < 0)
        return Fail(EBADF);
    // Only image files are bound-checked here; the kernel bounds reads on a block device.
    if (!blockDevice && offset + length > size)
        return Fail(EIO);
    if (!ReadFully(fd, windowStart + offset, destination, length))
        return Fail(errno);
    return true;
}

bool BlockDevice::WriteAt(uint64_t offset, const void* source, size_t length) {
    if (fd < 0)
        return Fail(EBADF);
    // Keeps offset + length within a signed 64-bit file offset; for example, offset INT64_MAX with
    // any length above 0 is rejected.
    if (offset > static_cast<uint64_t>(INT64_MAX) - length)
        return Fail(EINVAL);
    // Never grow an image file: a write must lie inside it (the size seen at open).
    if (!blockDevice && offset + length > size)
        return Fail(ENOSPC);
    if (!WriteFully(fd, windowStart + offset, source, length))
        return Fail(errno);
    return true;
}

bool BlockDevice::ReadUncached(uint64_t offset, void* destination, size_t length) {
    if (fd < 0)
        return Fail(EBADF);
    // Image files are read through the page cache.
    if (!blockDevice)
        return ReadAt(offset, destination, length);
    if (brokered)
        return ReadUncachedThroughOwnDescriptor(offset, destination, length);
    // The O_DIRECT descriptor is opened once and kept until Close. No windowStart is added,
    // because only image files are windowed.
    if (directFd < 0) {
        directFd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (directFd < 0) {
            // No direct I/O here: drop the cached copy instead (needs privileges), then read.
            if (fsync(fd) == 0 && ioctl(fd, BLKFLSBUF, 0) == 0)
                return ReadAt(offset, destination, length);
            return Fail(errno);
        }
    }
    return ReadDirect(directFd, offset, destination, length);
}

bool BlockDevice::ReadUncachedThroughOwnDescriptor(uint64_t offset, void* destination,
                                                   size_t length) {
    // A descriptor from UDisks2 cannot be reopened by its path (the node's permissions are
    // why it came from UDisks2): O_DIRECT goes on it for these reads, and off again.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
        return Fail(errno);
    const bool read = ReadDirect(fd, offset, destination, length);
    // lastError is saved before the flags are restored, since that step can fail and overwrite it;
    // a failed read is reported with the saved code.
    const int error = lastError;
    if (fcntl(fd, F_SETFL, flags) != 0)
        return Fail(errno);
    return read || Fail(error);
}

bool BlockDevice::ReadDirect(int directHandle, uint64_t offset, void* destination, size_t length) {
    // O_DIRECT wants an aligned buffer: bounce through one, a megabyte at a time.
    constexpr size_t kAlign = 4096, kChunk = 1 << 20;
    // Example: a length of 5000 rounds up to an 8192-byte buffer; 3 MiB is capped at 1 MiB and
    // takes three passes.
    const size_t bounceBytes = std::min((length + kAlign - 1) / kAlign * kAlign, kChunk);
    void* raw = nullptr;
    if (posix_memalign(&raw, kAlign, bounceBytes) != 0)
        return Fail(ENOMEM);
    std::unique_ptr<void, decltype(&std::free)> bounce(raw, &std::free);
    auto* out = static_cast<uint8_t*>(destination);
    while (length > 0) {
        const size_t chunk = std::min(length, bounceBytes);
        if (!ReadFully(directHandle, offset, bounce.get(), chunk))
            return Fail(errno);
        std::memcpy(out, bounce.get(), chunk);
        out += chunk;
        offset += chunk;
        length -= chunk;
    }
    return true;
}

bool BlockDevice::ReadSectors(uint64_t firstSector, uint32_t count, uint32_t sectorSize,
                              void* destination) {
    // The division check stops firstSector * sectorSize from wrapping. With 512-byte sectors,
    // sector 4 is offset 2048.
    if (sectorSize == 0 || firstSector > UINT64_MAX / sectorSize)
        return Fail(EINVAL);
    return ReadAt(firstSector * sectorSize, destination, static_cast<size_t>(count) * sectorSize);
}

bool BlockDevice::WriteSectors(uint64_t firstSector, uint32_t count, uint32_t sectorSize,
                               const void* source) {
    // Writes get the same overflow check, then WriteAt applies its own limits.
    if (sectorSize == 0 || firstSector > UINT64_MAX / sectorSize)
        return Fail(EINVAL);
    return WriteAt(firstSector * sectorSize, source, static_cast<size_t>(count) * sectorSize);
}
