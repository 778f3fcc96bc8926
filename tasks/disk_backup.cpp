#include "tasks/disk_backup.h"

#include "platform/fd_io.h"
#include "platform/ui_services.h"
#include "resources/strings.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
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
            state = CloseEnds() ? Done : Failed;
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
    bool deviceOpen = diskHandle.Open(devicePath);
    if (backup)
        fileHandle = ::open(filePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    else
        fileHandle = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (!deviceOpen)
        ShowError(IDS_CANT_OPEN_DISK);
    if (fileHandle < 0)
        ShowError(IDS_CANT_CREATE_BACKUP);
    return deviceOpen && fileHandle >= 0;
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
    if (backup) {
        if (!diskHandle.ReadAt(deviceOffset, chunkBuffer.data(), length) ||
            !WriteFully(fileHandle, fileOffset, chunkBuffer.data(), length))
            return false;
    } else {
        if (!ReadFully(fileHandle, fileOffset, chunkBuffer.data(), length) ||
            !diskHandle.WriteAt(deviceOffset, chunkBuffer.data(), length))
            return false;
    }
    currentSector += n;
    doneSectors += n;
    if (doneSectors % kProgressSectors == 0)
        state = Progress;
    return true;
}

bool DiskBackup::CloseEnds() {
    bool ok = true;
    if (diskHandle.IsOpen()) {
        // What a restore wrote must be on the device when the task says it is done.
        if (!backup && ::fsync(diskHandle.Descriptor()) != 0)
            ok = false;
        if (locked) {
            if (!diskHandle.Unlock())
                ok = false;
            locked = false;
        }
        diskHandle.Close();
    }
    if (fileHandle >= 0) {
        if (backup && ::fsync(fileHandle) != 0)
            ok = false;
        if (::close(fileHandle) != 0)
            ok = false;
        fileHandle = -1;
    }
    return ok;
}

void DiskBackup::Abort() {
    result = 1;
    state = CloseEnds() ? Done : Failed;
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
