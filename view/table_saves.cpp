#include "view/table_saves.h"

#include "engine/drive.h"
#include "engine/folder_walk.h"

bool SaveFolderTables(Drive& drive, Directory* folder, bool recursive, std::string& error) {
    if (!drive.IsOpen() || !folder) {
        return false;
    }
    if (drive.SaveSorted(CollectFolders(folder, recursive))) {
        return true;
    }
    // A recursive save that failed at a table below the root closes the volume (which keeps
    // the message unless the close itself fails); one that failed at the root, or a refusal of
    // the whole volume, leaves it open.
    const Directory* failed = drive.FailedFolder();
    if (recursive && failed && failed != drive.Root()) {
        drive.CloseDisk();
    }
    error = drive.GetErrorText();
    return false;
}

bool SaveTablesOf(Drive& drive, const std::vector<Directory*>& folders, std::string& error) {
    if (!drive.IsOpen()) {
        return false;
    }
    if (!drive.SaveSorted(folders)) {
        error = drive.GetErrorText();
        return false;
    }
    return true;
}
