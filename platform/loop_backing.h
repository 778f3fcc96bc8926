// Loop devices and the image files behind them, as sysfs shows them. A loop device and its
// backing file are one volume under two names: locking or writing one must account for the
// other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The backing file of a loop device, or of a partition of one (loopNpM), by device number;
// empty when the device is no loop device or has no backing file.
std::string LoopBackingFile(uint64_t deviceNumber);

// Takes flock(LOCK_EX | LOCK_NB) on the backing file of a loop device (or of a partition of
// one) and gives the descriptor that holds it in lockFd (-1 when the device is no loop device
// or its backing file cannot be opened). False (errno EBUSY) when the file is locked elsewhere.
bool LockLoopBackingFile(uint64_t deviceNumber, int& lockFd);

// True when a loop device over this file, or a partition of one, is mounted or held by an
// exclusive opener (an O_EXCL open of it is refused).
bool IsFileHeldThroughLoop(const std::string& path);

// A loop device over a file, or a partition of one: its kernel name ("loop0", "loop0p1") and
// device number.
struct LoopOverFile {
    std::string name;
    uint64_t deviceNumber = 0;
};
// The loop devices over the file at path and their partitions (the whole device first).
std::vector<LoopOverFile> LoopDevicesOver(const std::string& path);
