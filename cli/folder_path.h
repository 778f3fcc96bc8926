// Folder paths inside an opened volume, for the command-line program.
#pragma once

#include <string>

class Directory;
class DirEntry;

// Finds the folder below root named by path: components separated by '/' or '\', each
// matching a sub-folder's long or short name without regard to ASCII letter case. An empty
// path (or only separators) is root itself. nullptr when a component is not found; then
// missing (when given) receives the first component that did not match.
Directory* FindFolder(Directory* root, const std::string& path, std::string* missing = nullptr);

// The full path of an entry: its ancestors' long names from the root (the chosen disk text)
// down, then its own, e.g. "demo.img/MUSIC\ROCK\".
std::string GetFolderPath(const DirEntry* entry);
