// The folder tree's items and the folders they show. The view holds the mapping both ways:
// each item carries its Directory* (CRavelinView::kFolderRole) and this table finds a folder's
// item.
#pragma once

#include <QIcon>
#include <QList>

#include <unordered_map>

class Directory;
class QTreeWidget;
class QTreeWidgetItem;

class FolderTreeItems {
public:
    explicit FolderTreeItems(QTreeWidget& tree) : tree(tree) {}

    void SetImages(const QList<QIcon>& treeImages) { images = treeImages; }

    // Inserts an item for the folder under parent (null: at the top level) after the item
    // after (null: at the end), then the folder's sub-folders below it, recursively, in entry
    // order. False when an item could not be made (what was made stays).
    bool InsertTreeItems(Directory& folder, QTreeWidgetItem* parent, QTreeWidgetItem* after);
    // Deletes the items of the folder's direct sub-folders with everything under them.
    void DeleteChildTreeItems(Directory& folder);
    // Inserts the folder's sub-folders again under its item, in entry order.
    bool InsertChildTreeItems(Directory& folder);
    // Deletes every item of the tree.
    void Clear();

    // The folder's item; null when it is not shown.
    QTreeWidgetItem* ItemOf(const Directory* folder) const;
    // The folder an item shows; null for none.
    static Directory* FolderOf(const QTreeWidgetItem* item);
    // The text of a folder's item: its long name, or its short name when that is empty.
    static QString Label(const Directory& folder);

private:
    QTreeWidgetItem* NewItem(Directory& folder, QTreeWidgetItem* parent, QTreeWidgetItem* after);
    void Forget(QTreeWidgetItem* item);

    QTreeWidget& tree;
    QList<QIcon> images;
    std::unordered_map<const Directory*, QTreeWidgetItem*> items;
};
