// The desktop's disk service, UDisks2, over the system bus (sd-bus from libsystemd): how a
// program that is neither root nor in the disk group opens a device, unmounts it, mounts it
// again and powers its drive off, with polkit deciding (and asking for a password where the
// system's policy wants one). No Qt: the engine's open path, ravelin-cli and the desktop
// program all use it.
//
// Every call connects to the system bus, does its work and disconnects, so any thread may call
// any function. A device is named by its path (/dev/sdb1, a /dev/disk/by-* link); UDisks2's
// object for it is the one whose Block.DeviceNumber is the device's st_rdev.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class UdisksStatus {
    Ok,
    NoBus,              // no system bus to connect to
    NoService,          // the system bus runs, but no UDisks2 on it
    NotFound,           // UDisks2 has no object for the device (not a block device, too new)
    NotAuthorized,      // polkit said no
    NeedsAuthorization, // polkit would ask for a password, but asking was not allowed
    Dismissed,          // the password prompt was dismissed (or no agent could ask)
    Busy,               // the device or volume is in use (files open on it)
    NotMounted,         // Unmount: nothing is mounted there
    AlreadyMounted,     // Mount: it already is
    Failed,             // anything else; the result's message says what
};

struct UdisksResult {
    UdisksStatus status = UdisksStatus::Ok;
    std::string errorName; // the D-Bus error name ("org.freedesktop.UDisks2.Error.NotAuthorized")
    std::string message;   // UDisks2's (or the bus library's) own text
    bool Ok() const { return status == UdisksStatus::Ok; }
};

// One line for a person, without the device's name: what happened and, where there is one,
// what to do. "UDisks2 refused: polkit does not allow this user to open the device." The
// texts are plain English sentences without a final newline, fit for a message box or stderr.
std::string DescribeUdisksResult(const UdisksResult& result);

// Whether polkit may ask the user (a password prompt through the desktop's or a terminal's
// agent). Process-wide; true by default. beforeAsking, when given, runs once before the first
// call that may ask (ravelin-cli starts its terminal agent there).
void SetUdisksInteraction(bool allowed, std::function<void()> beforeAsking = {});
bool UdisksInteractionAllowed();

// UDisks2's object path of the block device at devicePath.
UdisksResult FindUdisksBlock(const std::string& devicePath, std::string& objectPath);

// Block.OpenDevice: a descriptor of the device, opened by UDisks2 with mode "rw" (readWrite)
// or "r", and O_EXCL when exclusive (refused with Busy while it is mounted or held
// exclusively elsewhere). fd (close-on-exec) is the caller's to close; -1 on failure.
UdisksResult UdisksOpenDevice(const std::string& devicePath, bool readWrite, bool exclusive,
                              int& fd);

// Filesystem.Unmount of the volume on devicePath (wherever it is mounted, whoever mounted it).
UdisksResult UdisksUnmount(const std::string& devicePath);
// Filesystem.Mount as UDisks2 mounts a plugged-in stick (/media/USER/LABEL); mountPoint gets
// where it went.
UdisksResult UdisksMount(const std::string& devicePath, std::string& mountPoint);
// Drive.PowerOff of the drive that holds devicePath: the stick can be pulled out.
UdisksResult UdisksPowerOff(const std::string& devicePath);
// Filesystem.MountPoints: where UDisks2 sees the volume mounted (empty: not mounted).
UdisksResult UdisksMountPoints(const std::string& devicePath, std::vector<std::string>& points);
