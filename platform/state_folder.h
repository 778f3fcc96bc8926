// Folders this program keeps its own state in, outside any volume it opens.
#pragma once

#include <string>

// Where undo journals of unfinished saves live: $XDG_STATE_HOME/ravelin/journals, or
// ~/.local/state/ravelin/journals when XDG_STATE_HOME is unset or not absolute.
std::string JournalFolder();
// Creates path and its missing parents (mode 0700 for new folders). False with errno set.
bool MakeFolders(const std::string& path);
// Flushes a folder's entries (a created, renamed or removed file in it) to its disk.
bool SyncFolder(const std::string& path);
