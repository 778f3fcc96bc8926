// Which folders hold an order (or names) in memory that their table on the disk does not have
// yet. Each folder's entries and their slot counts are recorded when its table is known to be
// on the disk (at open, after a save); a folder is unsaved when its entries no longer stand as
// recorded or its table bytes differ from the saved ones (a rename, a removed long name).
#pragma once

#include <QString>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class DirEntry;
class Directory;
class FolderTreeItems;

class UnsavedChanges {
public:
    void Clear() { saved.clear(); }
    // Records start (and, when recursive, every folder below it) as it stands on the disk.
    void Record(Directory* start, bool recursive);
    void Record(const std::vector<Directory*>& folders);
    bool IsUnsaved(const Directory& folder) const;
    // The unsaved folders among start (unless belowOnly) and every folder below it, in
    // preorder.
    std::vector<Directory*> UnsavedFolders(Directory* start, bool belowOnly = false) const;

    // Marks the tree items of start and every folder below it: an unsaved folder's label is
    // in italics with a trailing " *".
    void MarkTree(FolderTreeItems& items, Directory* start) const;
    // The label of a folder's tree item.
    static QString MarkedLabel(const Directory& folder, bool unsaved);

private:
    using Layout = std::vector<std::pair<const DirEntry*, uint32_t>>;
    static Layout LayoutOf(const Directory& folder);
    std::unordered_map<const Directory*, Layout> saved;
};
