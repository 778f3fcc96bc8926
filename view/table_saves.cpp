#include "view/table_saves.h"

#include "engine/drive.h"
#include "resources/strings.h"

namespace {

// The entries no longer fit the table (they cannot grow by a sort, so this is a guard):
// writing a table cut short would lose entries.
std::string RebuildRefusal(const Directory& folder) {
    const char* cause = "The entries no longer fit the directory table; nothing was written.";
    if (folder.HasFlag(DirEntry::Root)) {
        return FormatString(IDS_CANT_SAVE_ROOT, cause);
    }
    return FormatString(IDS_CANT_SAVE_DIR, folder.longName.c_str(), cause);
}

} // namespace

bool SaveFolderTables(Drive& drive, Directory* folder, bool recursive, std::string& error) {
    if (!drive.IsOpen() || !folder) {
        return false;
    }
    if (!folder->RebuildTable(recursive)) {
        error = RebuildRefusal(*folder);
        return false;
    }
    const bool saved = recursive ? drive.SaveDirectoryTree(folder) : drive.SaveDirectory(folder);
    if (!saved) {
        error = drive.GetErrorText();
    }
    return saved;
}

bool SaveTablesOf(Drive& drive, const std::vector<Directory*>& folders, std::string& error) {
    if (!drive.IsOpen()) {
        return false;
    }
    for (Directory* folder : folders) {
        if (!folder->RebuildTable(false)) {
            error = RebuildRefusal(*folder);
            return false;
        }
    }
    if (!drive.SaveTables(folders)) {
        error = drive.GetErrorText();
        return false;
    }
    return true;
}
