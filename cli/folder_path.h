// Opening a volume and finding folder paths inside it, for the command-line program.
#pragma once

#include <string>
#include <vector>

#include "engine/drive.h"
#include "engine/folder_walk.h"

// Finds the folder below root named by path: components separated by '/' or '\', each
// matching a sub-folder's long or short name without regard to ASCII letter case. An empty
// path (or only separators) is root itself. nullptr when a component is not found; then
// missing (when given) receives the first component that did not match.
Directory* FindFolder(Directory* root, const std::string& path, std::string* missing = nullptr);

// The full path of a folder as a Linux user reads it: the device or image path, a colon, and
// the long names from the root down, each followed by '/', e.g. "demo.img:/MUSIC/ROCK/";
// control characters escaped (Printable).
std::string GetFolderPath(const DirEntry* entry);

// A name as ravelin-cli shows it: a folder's trailing '\' as '/', control characters escaped.
std::string ShownEntryName(const std::string& name);

// An analysis text with the engine's folder separators ('\', which no FAT name may hold) as
// '/', the way ravelin-cli prints paths.
std::string WithSlashes(std::string text);

// Opens the volume at path (a device or image path without a trailing separator; with
// --partition N, partition N of the image), the chosen disk text being that path + "/".
// False after the engine's error text and what to do next went to stderr.
bool OpenVolume(Drive& drive, const std::string& path, DriveAccess access);

// Closes the volume (Drive::CloseDisk) and leaves its folder tree to the process exit: the
// program ends right after the command, and freeing a tree entry by entry took longer than
// sorting it. The tree stays reachable, so leak checkers do not report it.
void CloseVolume(Drive& drive);

// Says that a save of the volume at path was cut off and how to roll it back (stderr).
void PrintPendingJournalNote(const std::string& path, const std::string& journal);

// FindFolder from the volume's root; nullptr after "Folder ... not found" went to stderr.
Directory* FindFolderOrReport(Drive& drive, const std::string& path);
