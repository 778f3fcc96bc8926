/*
 * Keeps a map from each Directory to its item in the tree widget, and builds or removes the items
 * of a folder subtree. Each item stores its Directory pointer in kFolderRole, so FolderOf goes
 * from item to folder and ItemOf from folder to item. NewItem adds map entries; Forget and Clear
 * remove them, and Forget runs before an item is deleted so no map entry points to a deleted item.
 */
#include "view/folder_tree_items.h"

#include "engine/directory.h"
#include "view/ravelin_view.h"

#include <QTreeWidget>

#include <vector>

QString FolderTreeItems::Label(const Directory& folder) {
    // The long name is preferred; the short name is used when it is empty.
    return QString::fromStdString(folder.longName.empty() ? folder.shortName : folder.longName);
}

Directory* FolderTreeItems::FolderOf(const QTreeWidgetItem* item) {
    if (!item) {
        return nullptr;
    }
    return reinterpret_cast<Directory*>(item->data(0, CRavelinView::kFolderRole).value<quintptr>());
}

QTreeWidgetItem* FolderTreeItems::ItemOf(const Directory* folder) const {
    const auto found = items.find(folder);
    return found == items.end() ? nullptr : found->second;
}

QTreeWidgetItem* FolderTreeItems::NewItem(Directory& folder, QTreeWidgetItem* parent,
                                          QTreeWidgetItem* after) {
    QTreeWidgetItem* item = nullptr;
    if (parent) {
        item = after ? new QTreeWidgetItem(parent, after) : new QTreeWidgetItem(parent);
    } else {
        item = after ? new QTreeWidgetItem(&tree, after) : new QTreeWidgetItem(&tree);
    }
    item->setText(0, Label(folder));
    item->setData(0, CRavelinView::kFolderRole,
                  QVariant::fromValue(reinterpret_cast<quintptr>(&folder)));
    // With fewer than two images the item gets no icon.
    if (images.size() >= 2) {
        // Image 0 as the normal and image 1 as the selected image.
        QIcon icon = images[0];
        icon.addPixmap(images[1].pixmap(16, 16), QIcon::Selected);
        item->setIcon(0, icon);
    }
    // A folder that is already mapped is re-pointed to the new item.
    items[&folder] = item;
    return item;
}

bool FolderTreeItems::InsertTreeItems(Directory& folder, QTreeWidgetItem* parent,
                                      QTreeWidgetItem* after) {
    // Depth first with an explicit stack: a deeply nested volume cannot exhaust the call stack.
    struct Pending {
        Directory* folder;
        QTreeWidgetItem* parent;
    };
    QTreeWidgetItem* top = NewItem(folder, parent, after);
    // Popping from the back while pushing each batch reversed processes the first child folder
    // first.
    std::vector<Pending> stack{{&folder, top}};
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        // Children are appended in entry order; their own sub-folders come afterwards.
        std::vector<Pending> below;
        for (const std::unique_ptr<DirEntry>& child : current.folder->children) {
            if (child->IsFolder()) {
                auto* sub = static_cast<Directory*>(child.get());
                // All sub-folder items of one folder are created before any of their own children,
                // so siblings keep entry order.
                below.push_back({sub, NewItem(*sub, current.parent, nullptr)});
            }
        }
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    return true;
}

void FolderTreeItems::Forget(QTreeWidgetItem* item) {
    std::vector<QTreeWidgetItem*> stack{item};
    while (!stack.empty()) {
        QTreeWidgetItem* current = stack.back();
        stack.pop_back();
        // The folder read from the item is the key; an item without a stored folder gives a null
        // key.
        items.erase(FolderOf(current));
        for (int i = 0; i < current->childCount(); ++i) {
            stack.push_back(current->child(i));
        }
    }
}

void FolderTreeItems::DeleteChildTreeItems(Directory& folder) {
    for (const std::unique_ptr<DirEntry>& child : folder.children) {
        if (!child->IsFolder()) {
            continue;
        }
        if (QTreeWidgetItem* item = ItemOf(static_cast<Directory*>(child.get()))) {
            Forget(item);
            // Deleting an item deletes its children too, which is why Forget walks the whole
            // subtree first.
            delete item;
        }
    }
}

bool FolderTreeItems::InsertChildTreeItems(Directory& folder) {
    QTreeWidgetItem* item = ItemOf(&folder);
    if (!item) {
        return false;
    }
    for (const std::unique_ptr<DirEntry>& child : folder.children) {
        // The new items are appended after the folder item's existing children.
        if (child->IsFolder() &&
            !InsertTreeItems(*static_cast<Directory*>(child.get()), item, nullptr)) {
            return false;
        }
    }
    return true;
}

void FolderTreeItems::Clear() {
    // The map is cleared together with the tree, so no entry outlives its item.
    items.clear();
    tree.clear();
}
