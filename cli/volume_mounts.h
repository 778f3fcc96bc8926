// Mounted volumes around a ravelin-cli command. A mounted device or image is refused (the
// kernel, and the file system's own cache, would fight over its tables); with --unmount it is
// unmounted before the command and mounted again after it, through UDisks2 (or, as root where
// UDisks2 is absent, with umount2 and mount and the source, type and options mountinfo gave).
// With --eject the drive is powered off after a command that succeeded.
#pragma once

#include <string>

// Before the command opens PATH (as the user gave it, "IMAGE@N" too). A folder where a block
// device is mounted names that device: path becomes the device. A mounted volume is refused
// without --unmount (one line naming the mount point and the way out) and unmounted with it.
// False (the reason on stderr) when the command must not run.
bool PrepareVolume(std::string& path);

// The refusal of a mounted volume: "PATH is mounted at POINT: add --unmount ...".
void PrintMountedRefusal(const std::string& path, const std::string& mountPoint);

// After the command, with its exit status: powers the drive off (--eject, status 0), or
// mounts again what PrepareVolume unmounted, and says where or why not. Returns the status
// for the program: a failed power-off turns success into failure; a failed mount does not (the
// command's work is done and sound), it is reported.
int FinishVolume(int status);
