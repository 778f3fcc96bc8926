// The disk dialog's first-sector tools: save the first 512 bytes of a device (or image) to a
// dump file, and put them back. Both refuse a device whose sector size is not known, and
// report every failure, short reads and writes included.
#pragma once

#include "platform/ui_services.h"

#include <cstdint>
#include <string>

struct MbrOutcome {
    bool done = false;
    MessageIcon icon = MessageIcon::Error;
    std::string text; // empty when nothing is to be shown (the user said No)
};

// Reads the first sector, then writes its first 512 bytes to a temporary file beside the dump
// and renames it over the dump, so a failure never harms an earlier dump.
MbrOutcome BackupMbr(const std::string& devicePath, uint32_t bytesPerSector,
                     const std::string& dumpPath);

// The device as a question about it names it: "/dev/sdb (SanDisk Ultra, 14.9 GB)"; the model
// and the size are left out when they are not known.
std::string DeviceText(const std::string& devicePath, const std::string& model, uint64_t sizeBytes);

// The question asked before sectors [start, end) of a device are overwritten from a dump.
std::string SectorRestoreQuestion(const std::string& deviceText, uint32_t bytesPerSector,
                                  int64_t start, int64_t end, const std::string& dumpPath);

// Puts the first 512 bytes of the dump over the start of the first sector (the rest of a larger
// sector keeps its content), after the warning box 61238, which names the device by
// deviceText, is answered Yes. The disk is taken for
// exclusive use first (refused while one of its volumes is mounted); afterwards the kernel is
// asked to read the partition table again.
MbrOutcome RestoreMbr(const std::string& devicePath, const std::string& deviceText,
                      uint32_t bytesPerSector, const std::string& dumpPath);
