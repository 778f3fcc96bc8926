#include "tasks/disk_backup.h"

#include "engine/volume_recovery.h"
#include "platform/fd_io.h"
#include "platform/same_storage.h"
#include "platform/ui_services.h"
#include "resources/strings.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void ShowError(uint32_t id) {
    GetUiServices().ShowMessage(LoadString(id), MessageIcon::Error, MessageButtons::Ok);
}

// sectors x bytesPerSector as a file offset; false when negative or beyond the offset range.
bool SectorOffset(int64_t sectors, int bytesPerSector, uint64_t& offset) {
    if (sectors < 0 || bytesPerSector <= 0 ||
        sectors > std::numeric_limits<off_t>::max() / bytesPerSector)
        return false;
    offset = static_cast<uint64_t>(sectors) * static_cast<uint64_t>(bytesPerSector);
    return true;
}

// Size of a regular file or a block device; false for anything else.
bool SizeOf(int fd, uint64_t& size) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    if (S_ISREG(info.st_mode)) {
        size = static_cast<uint64_t>(info.st_size);
        return true;
    }
    return S_ISBLK(info.st_mode) && ioctl(fd, BLKGETSIZE64, &size) == 0;
}

// Creates a file that no one else has opened (O_EXCL) beside path: ".NAME.XXXXXX" in its
// folder, so that a rename can put it in place. mode goes through the umask.
int CreateTempBeside(const std::string& path, mode_t mode, std::string& tempPath) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "." + name + ".";
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[random() % (sizeof kLetters - 1)];
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            tempPath = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in the folder of path durable.
bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

} // namespace

DiskBackup::DiskBackup(bool backup_, const std::string& devicePath_,
                       const std::string& displayName_, const std::string& filePath_,
                       int bytesPerSector_, int64_t startSector_, int64_t endSector_)
    : bytesPerSector(bytesPerSector_), startSector(startSector_), endSector(endSector_),
      devicePath(devicePath_), filePath(filePath_), displayName(displayName_),
      chunkBuffer(bytesPerSector_ > 0
                      ? static_cast<size_t>(kChunkSectors) * static_cast<size_t>(bytesPerSector_)
                      : 0),
      backup(backup_) {}

DiskBackup::~DiskBackup() {
    Abort();
}

uint32_t DiskBackup::TickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    uint32_t tick =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // 0 means "no attempt yet".
    return tick == 0 ? 1 : tick;
}

int DiskBackup::Step() {
    switch (state) {
    case New:
        Start();
        break;
    case Running:
        if (currentSector >= endSector) {
            // The last copy is complete only once it has reached the device or the dump
            // (fsync) and both ends are closed.
            result = 0;
            state = CloseEnds(true) ? Done : Failed;
        } else if (!CopyChunk()) {
            Abort();
        }
        break;
    case Progress:
        state = Running;
        break;
    case Done:
        break;
    default:
        Abort();
        break;
    }
    return state;
}

void DiskBackup::Start() {
    currentSector = startSector;
    doneSectors = 0;
    state = bytesPerSector > 0 && OpenEnds() ? Progress : Failed;
}

bool DiskBackup::OpenEnds() {
    locked = false;
    lastLockTry = 0;
    // Copying a disk onto itself destroys what is still to be read: refused before anything
    // is opened for writing.
    if (SharesStorage(devicePath, filePath)) {
        ShowError(backup ? IDS_CANT_CREATE_BACKUP : IDS_CANT_OPEN_BACKUP);
        Report(FormatText("the dump file %s is the disk %s itself", filePath.c_str(),
                          devicePath.c_str()));
        return false;
    }
    // A roll-back of a cut-off save, run after the restore, would write the journal's tables
    // over the restored bytes: the journal is dealt with first.
    std::string journal;
    if (!backup && HasPendingJournal(devicePath, "", &journal)) {
        ShowError(IDS_CANT_OPEN_DISK);
        Report(FormatText("a save of %s was cut off and its undo journal %s is still there; a "
                          "roll-back after the restore would write over the restored bytes. Roll "
                          "the save back (ravelin-cli recover %s) or drop the journal (ravelin-cli "
                          "recover %s --discard) first",
                          devicePath.c_str(), journal.c_str(), devicePath.c_str(),
                          devicePath.c_str()));
        return false;
    }
    const bool deviceOpen = OpenDevice();
    const int deviceError = errno;
    bool fileOpen = false;
    if (backup) {
        // Only a device that opened is worth a new dump.
        fileOpen = deviceOpen && CreateDump();
    } else {
        fileHandle = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
        fileOpen = fileHandle >= 0;
    }
    const int fileError = errno;
    if (!deviceOpen) {
        ShowError(IDS_CANT_OPEN_DISK);
        Report(FormatText("can't open %s: %s", devicePath.c_str(), std::strerror(deviceError)));
    }
    if (!fileOpen && (deviceOpen || !backup)) {
        ShowError(IDS_CANT_CREATE_BACKUP);
        Report(FormatText("can't %s %s: %s", backup ? "create the dump file" : "open",
                          filePath.c_str(), std::strerror(fileError)));
    }
    return deviceOpen && fileOpen && (backup || DumpCoversRange());
}

bool DiskBackup::OpenDevice() {
    // A backup only reads: a write-protected card or a read-only image can be backed up.
    if (backup)
        return diskHandle.OpenReadOnly(devicePath);
    if (!diskHandle.Open(devicePath))
        return false;
    // A read-only block device opens for writing but refuses every write.
    int readOnly = 0;
    if (diskHandle.IsBlockDevice() && ioctl(diskHandle.Descriptor(), BLKROGET, &readOnly) == 0 &&
        readOnly) {
        diskHandle.Close();
        errno = EROFS;
        return false;
    }
    return true;
}

bool DiskBackup::CreateDump() {
    // Through a symbolic link, the file it names is the one replaced.
    dumpTarget = filePath;
    char resolved[PATH_MAX];
    if (realpath(filePath.c_str(), resolved))
        dumpTarget = resolved;
    struct stat existing {};
    const bool exists = ::stat(dumpTarget.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or another special file cannot be replaced: it is written in place.
        fileHandle = ::open(dumpTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        return fileHandle >= 0;
    }
    // A dump the user may not write is not replaced either.
    if (exists && ::access(dumpTarget.c_str(), W_OK) != 0)
        return false;
    fileHandle = CreateTempBeside(dumpTarget, exists ? 0600 : 0666, tempPath);
    if (fileHandle < 0)
        return false;
    if (exists) {
        // The new dump keeps the old one's permissions and, where we may, its owner.
        ::fchmod(fileHandle, existing.st_mode & 07777);
        [[maybe_unused]] int owner = ::fchown(fileHandle, existing.st_uid, existing.st_gid);
    }
    return true;
}

bool DiskBackup::DumpCoversRange() {
    uint64_t size = 0;
    uint64_t needed = 0;
    // Other files, and ranges without a valid size, are left to the copy's own checks.
    if (!SizeOf(fileHandle, size) ||
        !SectorOffset(endSector - startSector, bytesPerSector, needed) || size >= needed)
        return true;
    ShowError(IDS_CANT_OPEN_BACKUP);
    Report(FormatText("the dump file %s holds %llu bytes, the %lld sectors of the range need %llu",
                      filePath.c_str(), static_cast<unsigned long long>(size),
                      static_cast<long long>(endSector - startSector),
                      static_cast<unsigned long long>(needed)));
    return false;
}

void DiskBackup::Report(const std::string& cause) {
    if (failureReport)
        failureReport(cause);
}

bool DiskBackup::IsReady(int) {
    if (state == New || state == Failed || state == Done || locked)
        return true;
    const uint32_t now = TickCount();
    if (lastLockTry == 0 || now - lastLockTry > kLockRetryMs) {
        lastLockTry = now;
        locked = diskHandle.IsOpen() && diskHandle.Lock();
    }
    return locked;
}

bool DiskBackup::CopyChunk() {
    const int64_t n =
        endSector - currentSector < kChunkSectors ? endSector - currentSector : kChunkSectors;
    uint64_t deviceOffset = 0;
    uint64_t deviceEnd = 0;
    uint64_t fileOffset = 0;
    uint64_t fileEnd = 0;
    // Both ends of both transfers must be valid offsets.
    if (!SectorOffset(currentSector, bytesPerSector, deviceOffset) ||
        !SectorOffset(currentSector + n, bytesPerSector, deviceEnd) ||
        !SectorOffset(doneSectors, bytesPerSector, fileOffset) ||
        !SectorOffset(doneSectors + n, bytesPerSector, fileEnd)) {
        ShowError(IDS_SEEK_ERROR_BACKUP);
        return false;
    }
    std::memset(chunkBuffer.data(), 0, chunkBuffer.size());
    const size_t length = static_cast<size_t>(n) * static_cast<size_t>(bytesPerSector);
    if (backup ? !diskHandle.ReadAt(deviceOffset, chunkBuffer.data(), length)
               : !ReadFully(fileHandle, fileOffset, chunkBuffer.data(), length)) {
        Report(FormatText("can't read %s at byte %llu: %s",
                          (backup ? devicePath : filePath).c_str(),
                          static_cast<unsigned long long>(backup ? deviceOffset : fileOffset),
                          std::strerror(backup ? diskHandle.LastError() : errno)));
        return false;
    }
    if (backup ? !WriteFully(fileHandle, fileOffset, chunkBuffer.data(), length)
               : !diskHandle.WriteAt(deviceOffset, chunkBuffer.data(), length)) {
        Report(FormatText("can't write %s at byte %llu: %s",
                          (backup ? filePath : devicePath).c_str(),
                          static_cast<unsigned long long>(backup ? fileOffset : deviceOffset),
                          std::strerror(backup ? errno : diskHandle.LastError())));
        return false;
    }
    currentSector += n;
    doneSectors += n;
    if (doneSectors % kProgressSectors == 0)
        state = Progress;
    return true;
}

bool DiskBackup::CloseEnds(bool commit) {
    bool ok = true;
    if (diskHandle.IsOpen()) {
        // What a restore wrote must be on the device when the task says it is done.
        if (!backup && ::fsync(diskHandle.Descriptor()) != 0) {
            Report(FormatText("can't flush %s: %s", devicePath.c_str(), std::strerror(errno)));
            ok = false;
        }
        if (locked) {
            if (!diskHandle.Unlock())
                ok = false;
            locked = false;
        }
        diskHandle.Close();
    }
    return CloseDump(commit && ok) && ok;
}

bool DiskBackup::CloseDump(bool commit) {
    bool ok = true;
    if (fileHandle >= 0) {
        // A complete backup is on the disk before it replaces the old dump.
        if (backup && commit && ::fsync(fileHandle) != 0) {
            Report(FormatText("can't flush %s: %s", filePath.c_str(), std::strerror(errno)));
            ok = false;
        }
        if (::close(fileHandle) != 0)
            ok = false;
        fileHandle = -1;
    }
    if (tempPath.empty())
        return ok;
    const bool renamed = commit && ok && ::rename(tempPath.c_str(), dumpTarget.c_str()) == 0;
    if (commit && ok && !renamed) {
        Report(FormatText("can't put the new dump in place of %s: %s", dumpTarget.c_str(),
                          std::strerror(errno)));
        ok = false;
    } else if (renamed && !SyncFolderOf(dumpTarget)) {
        Report(FormatText("can't flush the folder of %s: %s", dumpTarget.c_str(),
                          std::strerror(errno)));
        ok = false;
    }
    // An unfinished dump is no dump.
    if (!renamed)
        ::unlink(tempPath.c_str());
    tempPath.clear();
    return ok;
}

void DiskBackup::Abort() {
    result = 1;
    state = CloseEnds(false) ? Done : Failed;
}

int DiskBackup::GetProgress() {
    const int64_t total = endSector - startSector;
    if (!locked) {
        return 0;
    }
    return total > 0 ? static_cast<int>(doneSectors * 10000 / total) : 10000;
}

std::string DiskBackup::Text() const {
    const char* kind = LoadString(backup ? IDS_KIND_BACKUP : IDS_KIND_RESTORE);
    if (locked) {
        const int64_t total = endSector - startSector;
        // An empty range is complete from the start.
        const double percent =
            total > 0 ? static_cast<double>(doneSectors) * 100.0 / static_cast<double>(total)
                      : 100.0;
        return FormatText("%s %s - %.2f%%", kind, displayName.c_str(), percent);
    }
    return FormatText("%s %s - %s", kind, displayName.c_str(), LoadString(IDS_WAITING_FOR_LOCK));
}

bool DiskBackup::GetText(char* buffer, unsigned* length) {
    return CopyTaskText(Text(), buffer, length);
}
