// The save of a new order: rebuild each table, keep those that changed, save them as one.
#include "engine/drive.h"

bool Drive::RebuildTables(const std::vector<Directory*>& folders,
                          std::vector<Directory*>& changed) {
    changed.clear();
    for (Directory* folder : folders) {
        // The entries cannot grow by a sort, so this is a guard: a table cut short would lose
        // entries. Like any refusal before the first write, it closes nothing.
        if (!folder->RebuildTable(false)) {
            failedFolder = nullptr;
            errorText = SaveErrorText(
                folder, "The entries no longer fit the directory table; nothing was written.");
            return false;
        }
        if (folder->TableChanged())
            changed.push_back(folder);
    }
    return true;
}

bool Drive::SaveSorted(const std::vector<Directory*>& folders, std::vector<Directory*>* changed) {
    std::vector<Directory*> rebuilt;
    if (!RebuildTables(folders, rebuilt))
        return false;
    if (changed)
        *changed = rebuilt;
    return SaveTables(rebuilt);
}
