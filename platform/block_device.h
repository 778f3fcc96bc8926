// Access to a block device or a disk image file: open without creating, whole-sector
// transfers at 64-bit offsets, an exclusive lock, dismount (flush), geometry and the
// partition record. Every failure keeps errno (LastError) for the "Cause: %s" texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/udisks.h"

// The partition record of a volume (the 32-byte layout of the Windows partition record).
struct PartitionInfo {
    int64_t startingOffset = 0;  // bytes from the start of the disk
    int64_t partitionLength = 0; // bytes
    uint32_t hiddenSectors = 0;
    uint32_t partitionNumber = 0;
    uint8_t partitionType = 0;
    uint8_t bootIndicator = 0;
    uint8_t recognizedPartition = 0;
    uint8_t rewritePartition = 0;
    uint8_t reserved[4] = {};
};
static_assert(sizeof(PartitionInfo) == 32);

class BlockDevice {
public:
    BlockDevice() = default;
    ~BlockDevice(); // unlocks and closes
    BlockDevice(const BlockDevice&) = delete;
    BlockDevice& operator=(const BlockDevice&) = delete;
    BlockDevice(BlockDevice&& other) noexcept;
    BlockDevice& operator=(BlockDevice&& other) noexcept;

    // Opens a block device or a regular file for reading and writing, never creating it.
    // Anything else (a directory, a FIFO, a character device) is refused (EISDIR, ENOTBLK).
    // "IMAGE@N", when no file has that name, is partition N of the whole-disk image IMAGE:
    // offsets and the size are those of the partition (ENXIO when the image has no such
    // partition); locking and flushing act on the image.
    //
    // A block device the user may not open (EACCES, EPERM) is asked of UDisks2 instead
    // (Block.OpenDevice, with O_EXCL; polkit decides and may ask for a password, see
    // SetUdisksInteraction). Its descriptor then serves like our own: Lock() keeps its O_EXCL
    // claim (held until Close(), even after Unlock()) and takes the loop backing-file lock,
    // and ReadUncached() turns O_DIRECT on it for its reads. When UDisks2 cannot help,
    // LastError() is the open's own error (EBUSY when UDisks2 found the device busy) and
    // UdisksOutcome() says why.
    bool Open(const std::string& path);
    // Opens for reading only (backup of a device the user may only read).
    bool OpenReadOnly(const std::string& path);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    bool IsBlockDevice() const { return blockDevice; }
    const std::string& Path() const { return path; }
    // The descriptor came from UDisks2.
    bool IsThroughUdisks() const { return brokered; }
    // The UDisks2 open of the last Open(): Ok when none was tried (or it worked).
    const UdisksResult& UdisksOutcome() const { return udisksResult; }
    int Descriptor() const { return fd; }

    // Exclusive use. Block device: refused (EBUSY) while it is mounted (listed in
    // /proc/self/mountinfo) or held open exclusively elsewhere (O_EXCL reopen, kept while
    // locked); a loop device also takes the flock of its backing file, refused (EBUSY) while
    // that is locked. Image file: flock(LOCK_EX | LOCK_NB), refused (EBUSY) while a loop
    // device over the file (or a partition of it) is mounted or held exclusively, or a FUSE
    // daemon serves the file itself. One attempt, no wait.
    bool Lock();
    bool Unlock();
    bool IsLocked() const { return locked; }
    // Makes the kernel forget its cached view: fsync and, on a block device, BLKFLSBUF. A
    // BLKFLSBUF that needs privileges the process lacks (EACCES, EPERM) does not fail the
    // dismount, since everything was written; CacheDropped() then says false and LastError()
    // keeps the cause.
    bool Dismount();
    bool CacheDropped() const { return cacheDropped; }
    // Writes what was written so far through to the device (fsync).
    bool Flush();

    // Logical sector size: BLKSSZGET on a block device, 512 for an image file.
    bool GetSectorSize(uint32_t& bytesPerSector);
    // Size in bytes (BLKGETSIZE64 or the file size), read once at open.
    bool GetSize(uint64_t& bytes);
    // The partition record from sysfs (start, size, partition number) and libblkid
    // (partition type, boot flag). False for an image file or a whole disk.
    bool GetPartitionInfo(PartitionInfo& info);

    // Transfers exactly length bytes at a byte offset; a short transfer is a failure (EIO).
    bool ReadAt(uint64_t offset, void* destination, size_t length);
    bool WriteAt(uint64_t offset, const void* source, size_t length);
    // Reads what the device itself holds, not the kernel's cached copy: through an O_DIRECT
    // descriptor on a block device (offset and length whole logical sectors), normally from an
    // image file. For checking that written bytes really reached the device.
    bool ReadUncached(uint64_t offset, void* destination, size_t length);
    // Whole sectors of sectorSize bytes at a 64-bit sector number.
    bool ReadSectors(uint64_t firstSector, uint32_t count, uint32_t sectorSize, void* destination);
    bool WriteSectors(uint64_t firstSector, uint32_t count, uint32_t sectorSize,
                      const void* source);

    // errno of the last failure of this object (0 after success of Open).
    int LastError() const { return lastError; }

private:
    bool OpenWithFlags(const std::string& path, int flags);
    bool OpenPartitionOfImage(const std::string& path, int flags);
    bool OpenThroughUdisks(const std::string& path, int flags, int& handle);
    bool ReadUncachedThroughOwnDescriptor(uint64_t offset, void* destination, size_t length);
    bool ReadDirect(int directHandle, uint64_t offset, void* destination, size_t length);
    bool Fail(int error);

    int fd = -1;
    int exclusiveFd = -1;
    int backingLockFd = -1; // flock of a loop device's backing file
    int directFd = -1;      // O_DIRECT reads of a block device, opened on first use
    bool blockDevice = false;
    bool brokered = false; // fd came from UDisks2, opened with O_EXCL
    UdisksResult udisksResult;
    bool locked = false;
    bool cacheDropped = true;
    uint64_t size = 0;        // bytes, read at open
    uint64_t windowStart = 0; // a partition of an image: its offset in the image
    std::string imagePath;    // and the image file itself
    int lastError = 0;
    std::string path;
};

// True when the block device with this device number is mounted, whatever the file system
// (FUSE mounts included; platform/mounts.h).
bool IsDeviceMounted(uint64_t deviceNumber);
