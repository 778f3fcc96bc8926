/*
 * Saves and restores the first 512 bytes of a disk or image through BlockDevice. Each result is an
 * MbrOutcome whose icon and text the caller shows. Backup and restore both check the sector size
 * first and read one whole sector from the device. The backup writes that sector's first 512 bytes
 * to a temporary file renamed over the dump. The restore lays the dump's first 512 bytes over the
 * sector it read, takes the disk for exclusive use, asks for confirmation and writes the whole
 * sector back. The helpers also build the device label and the warning for sector-range restores.
 */
#include "tasks/mbr_tools.h"

#include "engine/utilities.h"
#include "platform/block_device.h"
#include "resources/strings.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// A dump always holds this many bytes, whatever the device's sector size.
constexpr size_t kMbrBytes = 512;

MbrOutcome Failure(const std::string& text) {
    return {false, MessageIcon::Error, text};
}

// The message for the string id, followed by the system text for the error number.
MbrOutcome FailureWithCause(uint32_t id, int error) {
    return Failure(std::string(LoadString(id)) + "\n\nCause: " + GetSystemErrorText(error));
}

// Accepts only whole multiples of 512: 512 and 4096 pass, 0 and 520 fail. A sector buffer
// therefore always holds the 512 bytes copied into or out of it.
bool SectorSizeKnown(uint32_t bytesPerSector) {
    return bytesPerSector >= kMbrBytes && bytesPerSector % kMbrBytes == 0;
}

const char kUnknownSectorSize[] =
    "The sector size of this disk is not known: its first sector cannot be saved or restored.";

// True when path names the device itself (or another block device): a dump must be a file.
bool IsDeviceFile(const std::string& path, const std::string& devicePath) {
    struct stat dump {};
    struct stat device {};
    // A dump path that does not exist yet is accepted, since the backup will create it.
    if (stat(path.c_str(), &dump) != 0) {
        return false;
    }
    if (S_ISBLK(dump.st_mode)) {
        return true;
    }
    // The same device and inode mean the dump is the very file being read, as when a disk image is
    // chosen as its own dump.
    return stat(devicePath.c_str(), &device) == 0 && dump.st_dev == device.st_dev &&
           dump.st_ino == device.st_ino;
}

// Retries after EINTR and continues after partial writes. A write returning 0 is reported as EIO,
// so a false result always leaves an errno for the caller.
bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Writes the bytes to a new temporary file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const uint8_t* bytes, size_t length) {
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the trailing XXXXXX in place with a unique suffix. The temporary file
    // therefore sits in the dump's directory, and the rename stays within one filesystem.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp creates the file with mode 0600, so fchmod widens it to 0644; fsync makes the bytes
    // durable before the rename exposes them. errno is saved at once because close may overwrite
    // it.
    bool ok = WriteAll(fd, bytes, length) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    const int error = errno;
    // close runs even after a failed step, so the descriptor is always released; a failed close
    // also fails the call.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    // The temporary file is removed on every failure path, and errno is put back afterwards so
    // that unlink cannot replace the cause the caller reports.
    const int cause = ok ? errno : error;
    unlink(temporary.c_str());
    errno = cause;
    return false;
}

// Exactly count bytes from the start of a file; false (errno EIO for a short file) otherwise.
bool ReadFileStart(int fd, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        // pread at offset done ignores the file position. End of file gives 0, turned into EIO: a
        // 300-byte dump reads 300 bytes and then 0.
        const ssize_t got = pread(fd, bytes + done, count - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

// Reads a whole sector of bytesPerSector bytes but keeps only its first 512: for a 4096-byte
// sector the dump is still 512 bytes.
MbrOutcome BackupMbr(const std::string& devicePath, uint32_t bytesPerSector,
                     const std::string& dumpPath) {
    if (!SectorSizeKnown(bytesPerSector)) {
        return Failure(kUnknownSectorSize);
    }
    // This check runs before the device is opened, so a block device, or the device file itself,
    // is never renamed over.
    if (IsDeviceFile(dumpPath, devicePath)) {
        return Failure(std::string(LoadString(IDS_CANT_CREATE_BACKUP)) +
                       "\n\nThe dump file cannot be a disk device.");
    }
    BlockDevice device;
    if (!device.OpenReadOnly(devicePath)) {
        return FailureWithCause(IDS_CANT_OPEN_DISK, device.LastError());
    }
    std::vector<uint8_t> sector(bytesPerSector);
    if (!device.ReadAt(0, sector.data(), sector.size())) {
        return Failure("Can't read the first sector of the disk, the backup file is unchanged."
                       "\n\nCause: " +
                       GetSystemErrorText(device.LastError()));
    }
    if (!ReplaceFile(dumpPath, sector.data(), kMbrBytes)) {
        return FailureWithCause(IDS_CANT_CREATE_BACKUP, errno);
    }
    return {true, MessageIcon::Information, LoadString(IDS_MBR_BACKUP_DONE)};
}

// With model "M" and size 0 the result is "/dev/sdb (M)". With no model and size 0 the path stands
// alone.
std::string DeviceText(const std::string& devicePath, const std::string& model,
                       uint64_t sizeBytes) {
    std::string detail = model;
    if (sizeBytes != 0) {
        detail += (detail.empty() ? "" : ", ") + FormatByteSize(static_cast<double>(sizeBytes));
    }
    return detail.empty() ? devicePath : devicePath + " (" + detail + ")";
}

// The end is exclusive: start 0 and end 1 give "sector 0", while start 0 and end 2048 give
// "sectors 0 to 2047". For 512-byte sectors the size shown is FormatByteSize of 1,048,576 bytes.
std::string SectorRestoreQuestion(const std::string& deviceText, uint32_t bytesPerSector,
                                  int64_t start, int64_t end, const std::string& dumpPath) {
    const int64_t count = end - start;
    const std::string range =
        count == 1 ? FormatText("sector %lld", static_cast<long long>(start))
                   : FormatText("sectors %lld to %lld", static_cast<long long>(start),
                                static_cast<long long>(end - 1));
    const std::string bytes =
        FormatByteSize(static_cast<double>(count) * static_cast<double>(bytesPerSector));
    return "WARNING: This will overwrite " + range + " (" + bytes + ") of\n" + deviceText +
           "\nwith the content of " + dumpPath +
           ".\n\nWhat these sectors hold now is lost. Are you sure you want to restore them?";
}

// Every read and check happens before Lock and the question, so an unreadable device or a short
// dump fails with nothing written. Open is used here rather than OpenReadOnly, because this path
// writes.
MbrOutcome RestoreMbr(const std::string& devicePath, const std::string& deviceText,
                      uint32_t bytesPerSector, const std::string& dumpPath) {
    if (!SectorSizeKnown(bytesPerSector)) {
        return Failure(kUnknownSectorSize);
    }
    BlockDevice device;
    if (!device.Open(devicePath)) {
        return FailureWithCause(IDS_CANT_OPEN_DISK, device.LastError());
    }
    const int file = open(dumpPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return FailureWithCause(IDS_CANT_OPEN_BACKUP, errno);
    }
    std::vector<uint8_t> sector(bytesPerSector);
    // The device sector is read first so that, in a sector larger than 512 bytes, the bytes past
    // 512 keep their content. Its error is captured before other calls. The dump is read only
    // after a good device read, and it is closed before either result is judged.
    const bool deviceRead = device.ReadAt(0, sector.data(), sector.size());
    const int deviceError = device.LastError();
    const bool fileRead = deviceRead && ReadFileStart(file, sector.data(), kMbrBytes);
    close(file);
    if (!deviceRead) {
        return Failure("Can't read the first sector of the disk, nothing was written.\n\nCause: " +
                       GetSystemErrorText(deviceError));
    }
    if (!fileRead) {
        return Failure("The backup file holds fewer than 512 bytes, nothing was written.");
    }
    // The disk is locked before the question, so the user is asked only when the write can
    // actually go ahead.
    if (!device.Lock()) {
        return Failure("Can't get exclusive use of the disk: one of its volumes is mounted or "
                       "in use. Nothing was written.\n\nCause: " +
                       GetSystemErrorText(device.LastError()));
    }
    const std::string warning =
        FormatString(IDS_CONFIRM_MBR_RESTORE, deviceText.c_str(), dumpPath.c_str());
    if (GetUiServices().ShowMessage(warning, MessageIcon::Warning, MessageButtons::YesNo) !=
        AnswerYes) {
        // Not done, with empty text, so the dialog shows nothing.
        return {false, MessageIcon::Information, ""};
    }
    // The whole sector is written, then Dismount runs; a failure of either is reported with the
    // device's last error.
    if (!device.WriteAt(0, sector.data(), sector.size()) || !device.Dismount()) {
        return FailureWithCause(IDS_MBR_RESTORE_FAILED, device.LastError());
    }
    std::string text = LoadString(IDS_MBR_RESTORE_DONE);
    device.Unlock();
    // The partition table re-read is requested only for a real block device, not for an image
    // file. Its failure only appends a notice, because the sector has already been written.
    if (device.IsBlockDevice() && ioctl(device.Descriptor(), BLKRRPART) != 0) {
        const int error = errno;
        // A disk without partition support (a loop device without partition scanning) has no
        // table to re-read.
        if (error != EINVAL) {
            text += "\n\nThe system could not read the new partition table yet (" +
                    GetSystemErrorText(error) +
                    "); unplug and plug the disk in again, or restart, before using it.";
        }
    }
    return {true, MessageIcon::Information, text};
}
