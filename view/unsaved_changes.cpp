/*
 * Tracks, for each folder, the entry pointers and their slot counts as they stood when last
 * recorded, and compares the folder against that record to decide whether it is unsaved. Record
 * fills the map, and IsUnsaved reads it together with the folder's own TableChanged.
 * UnsavedFolders and MarkTree apply that test to a whole subtree from CollectFolders.
 */
#include "view/unsaved_changes.h"

#include "engine/folder_walk.h"
#include "view/folder_tree_items.h"

#include <QTreeWidgetItem>

UnsavedChanges::Layout UnsavedChanges::LayoutOf(const Directory& folder) {
    Layout layout;
    layout.reserve(folder.children.size());
    for (const auto& child : folder.children) {
        layout.emplace_back(child.get(), child->SlotCount());
    }
    return layout;
}

void UnsavedChanges::Record(Directory* start, bool recursive) {
    Record(CollectFolders(start, recursive));
}

void UnsavedChanges::Record(const std::vector<Directory*>& folders) {
    for (Directory* folder : folders) {
        // Recording again replaces the folder's earlier layout.
        saved[folder] = LayoutOf(*folder);
    }
}

bool UnsavedChanges::IsUnsaved(const Directory& folder) const {
    const auto found = saved.find(&folder);
    if (found == saved.end()) {
        return false; // not from the open volume
    }
    const Layout& layout = found->second;
    // A different entry count, a different entry at any position, or a changed slot count each
    // mark the folder unsaved before the table is consulted.
    if (layout.size() != folder.children.size()) {
        return true;
    }
    for (size_t i = 0; i < layout.size(); ++i) {
        const DirEntry* child = folder.children[i].get();
        if (layout[i].first != child || layout[i].second != child->SlotCount()) {
            return true;
        }
    }
    return folder.TableChanged();
}

std::vector<Directory*> UnsavedChanges::UnsavedFolders(Directory* start, bool belowOnly) const {
    std::vector<Directory*> unsaved;
    if (!start) {
        return unsaved;
    }
    for (Directory* folder : CollectFolders(start, true)) {
        // With belowOnly, only start itself is excluded; its descendants are still tested.
        if ((!belowOnly || folder != start) && IsUnsaved(*folder)) {
            unsaved.push_back(folder);
        }
    }
    return unsaved;
}

QString UnsavedChanges::MarkedLabel(const Directory& folder, bool unsaved) {
    const QString label = FolderTreeItems::Label(folder);
    return unsaved ? label + " *" : label;
}

void UnsavedChanges::MarkTree(FolderTreeItems& items, Directory* start) const {
    if (!start) {
        return;
    }
    for (Directory* folder : CollectFolders(start, true)) {
        QTreeWidgetItem* item = items.ItemOf(folder);
        if (!item) {
            continue;
        }
        const bool unsaved = IsUnsaved(*folder);
        const QString label = MarkedLabel(*folder, unsaved);
        // Labels are compared first, so an item whose mark has not changed is not rewritten and
        // its font is left alone.
        if (item->text(0) != label) {
            item->setText(0, label);
            QFont font = item->font(0);
            font.setItalic(unsaved);
            item->setFont(0, font);
        }
    }
}
