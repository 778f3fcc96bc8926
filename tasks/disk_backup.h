// The sector backup and restore task: copies a range of sectors of a disk device (a block
// device or an image file) into a dump file, or a dump file back onto the device, at most 128
// sectors per step, once it holds the device's exclusive lock. A backup reads the device
// read-only and writes a temporary file beside the dump, which replaces the dump only once the
// copy is complete and flushed: a failed or aborted backup leaves the last good dump as it was.
#pragma once

#include "platform/block_device.h"
#include "tasks/task.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DiskBackup : public Task {
public:
    static constexpr int64_t kChunkSectors = 128;
    static constexpr int64_t kProgressSectors = 81920;
    static constexpr uint32_t kLockRetryMs = 15000;

    // The dump holds sectors startSector (included) to endSector (excluded), in order, from
    // its first byte on.
    DiskBackup(bool backup, const std::string& devicePath, const std::string& displayName,
               const std::string& filePath, int bytesPerSector, int64_t startSector,
               int64_t endSector);
    ~DiskBackup() override;
    DiskBackup(const DiskBackup&) = delete;
    DiskBackup& operator=(const DiskBackup&) = delete;

    int Step() override;
    int GetState() override { return state; }
    void Abort() override;
    int GetKind() override { return backup ? kTaskKindBackup : kTaskKindRestore; }
    bool GetText(char* buffer, unsigned* length) override;
    // Hundredths of a percent of the range copied (0 while waiting for the lock).
    int GetProgress() override;
    int GetResult() override { return result; }
    bool IsReady(int reserved) override;
    bool EndStep() override { return true; }
    bool SetSuspended(bool value) override {
        suspended = value;
        return true;
    }
    bool IsSuspended() override { return suspended; }

    // The task text: kind, name, then the percentage or the waiting message.
    std::string Text() const;

    // Receives the cause of every failure in one line (what failed, on which file, the system
    // text), on the worker thread. The error boxes stay as they are; a copy error has none.
    void SetFailureReport(std::function<void(const std::string&)> report) {
        failureReport = std::move(report);
    }

private:
    void Start();
    bool OpenEnds();
    bool OpenDevice();
    bool CreateDump();
    bool DumpCoversRange();
    bool CopyChunk();
    // Releases both ends; commit: the copy is complete, so a backup's temporary file becomes
    // the dump (otherwise it is removed).
    bool CloseEnds(bool commit);
    bool CloseDump(bool commit);
    void Report(const std::string& cause);
    static uint32_t TickCount();

    int result = 0;
    int bytesPerSector;
    int64_t startSector;
    int64_t endSector;
    int64_t currentSector = 0;
    int64_t doneSectors = 0;
    std::string devicePath;
    std::string filePath;
    std::string displayName;
    std::vector<uint8_t> chunkBuffer;
    BlockDevice diskHandle;
    int fileHandle = -1;
    std::string tempPath;   // a backup's temporary file while it is written
    std::string dumpTarget; // what the temporary file replaces (symbolic links resolved)
    std::function<void(const std::string&)> failureReport;
    bool locked = false;
    uint32_t lastLockTry = 0;
    bool suspended = false;
    bool backup;
    int state = New;
};
