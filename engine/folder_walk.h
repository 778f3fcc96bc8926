// The one walk over a folder tree: an explicit stack, so folder depth is limited only by
// memory, never by the call stack.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/directory.h"

enum class WalkOrder {
    Preorder,      // each folder before its sub-folders, sub-folders in list order
    LastChildFirst // the same, but of the sub-folders of one folder the last one comes first
};

// Calls visit(folder) for start and, when recursive, every folder below it. A folder's
// sub-folders are looked up after visit returns, so visit may fill them in (the tree walk of
// the open sequence parses each table there). visit returns false to stop the walk; then
// ForEachFolder returns false.
template <typename Visit>
bool ForEachFolder(Directory* start, bool recursive, WalkOrder order, Visit&& visit) {
    std::vector<Directory*> stack{start};
    while (!stack.empty()) {
        Directory* folder = stack.back();
        stack.pop_back();
        if (!visit(folder))
            return false;
        if (!recursive)
            break;
        const size_t mark = stack.size();
        for (const auto& child : folder->children)
            if (child->kind == EntryKind::Folder)
                stack.push_back(static_cast<Directory*>(child.get()));
        if (order == WalkOrder::Preorder)
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    return true;
}

// start and (recursive) every folder below it, in preorder.
inline std::vector<Directory*> CollectFolders(Directory* start, bool recursive) {
    std::vector<Directory*> folders;
    ForEachFolder(start, recursive, WalkOrder::Preorder, [&](Directory* folder) {
        folders.push_back(folder);
        return true;
    });
    return folders;
}
